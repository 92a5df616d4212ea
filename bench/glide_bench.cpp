// A race-like frame replayed through our rasterizer and, side by side, through Mesa's
// llvmpipe (OSMesa, fixed-function GL with the same state). The frame's passes, each timed
// alone and all together as one frame:
//   terrain    textured fogged terrain in perspective and scenery walls (opaque, depth LESS)
//   track      the track preset (texture x iterated, texture alpha, alpha test GREATER 0xFE,
//              blended) and the deferred-track preset (reference 10, no depth writes), table fog
//   models     skinned-model-like objects of small triangles, many under 16 pixels
//   particles  translucent snow spray, blended by source alpha, no depth writes
//   hud        sprites and text: point-sampled, clamped, blended, no depth and no fog
// llvmpipe takes its thread count from LP_NUM_THREADS (0: everything on the calling thread), and
// ours as many drawing threads (0 or 1: the calling thread draws); the times are real time. After the runs each pass is drawn once through both and the
// pixels that differ are counted, then the ratios printed.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include "glide.h"
#include "glide/grhost.h"
#include "os/osrand.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Vtx {
    float x, y, q, s, t;
    uint32_t argb;
};

// The draw states of the batches.
enum State { TERRAIN, TRACK, TRACK_DEFERRED, MODEL, PARTICLE, HUD };
enum Texture { T_TERRAIN, T_PARTICLE, T_TRACK, T_HUD, TEXTURE_COUNT };

struct Batch {
    State state;
    Texture texture;
    std::vector<Vtx> vertices;  // triangles
};

const char *const PASS_NAMES[] = {"terrain", "track", "models", "particles", "hud"};
constexpr int PASS_COUNT = 5;
constexpr int WHOLE_FRAME = -1;

int pass_of(State s)
{
    switch (s) {
    case TERRAIN: return 0;
    case TRACK:
    case TRACK_DEFERRED: return 1;
    case MODEL: return 2;
    case PARTICLE: return 3;
    default: return 4;
    }
}

struct TextureData {
    int lod, format;  // square, 2^lod texels
    std::vector<uint16_t> texels;
};

TextureData textures[TEXTURE_COUNT];
constexpr uint32_t TEXTURE_ADDRESS[TEXTURE_COUNT] = {0, 0x20000, 0x22000, 0x2A000};

void make_textures()
{
    TextureData &terrain = textures[T_TERRAIN];
    terrain = {8, GR_TEXFMT_RGB_565, std::vector<uint16_t>(256 * 256)};
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            // Smooth: a texel coordinate off by rounding changes a pixel by rounding only.
            double a = x * (2 * M_PI / 64), c = y * (2 * M_PI / 128);
            int n = (int)std::lround(8 + 7 * std::sin(a) * std::cos(c));
            int r = 14 + n / 2, g = 36 + n, b = 10 + n / 2;
            terrain.texels[y * 256 + x] = (uint16_t)((r << 11) | (g << 5) | b);
        }
    TextureData &particle = textures[T_PARTICLE];
    particle = {6, GR_TEXFMT_ARGB_4444, std::vector<uint16_t>(64 * 64)};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            float d = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
            int a = d >= 1.0f ? 0 : (int)(15 * (1.0f - d));
            particle.texels[y * 64 + x] = (uint16_t)((a << 12) | 0xFFF);
        }
    // Track: opaque surface with cut-out holes (alpha 0) in blocks, smooth shades.
    TextureData &track = textures[T_TRACK];
    track = {6, GR_TEXFMT_ARGB_4444, std::vector<uint16_t>(64 * 64)};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int a = ((x / 8) + (y / 16)) % 5 == 0 ? 0 : 15;
            int shade = 10 + (int)std::lround(3 * std::sin(y * (2 * M_PI / 64)));
            track.texels[y * 64 + x] = (uint16_t)((a << 12) | (shade << 8) | (shade << 4) | 15);
        }
    // HUD: glyph-like cells of opaque strokes on transparent ground.
    TextureData &hud = textures[T_HUD];
    hud = {6, GR_TEXFMT_ARGB_4444, std::vector<uint16_t>(64 * 64)};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            bool stroke = (x % 8 == 2) || (y % 16 == 3) || ((x + y) % 11 == 0);
            hud.texels[y * 64 + x] = stroke ? 0xFFFF : 0x0000;
        }
}

// Screen vertex of a world point; camera at height 6 looking along +z.
bool project(float x, float y, float z, float s, float t, uint32_t argb, Vtx *v)
{
    if (z < 1.0f)
        return false;
    float q = 1.0f / z;
    // On the 1/16 pixel grid, where both rasterizers put the vertex at the same place.
    auto snap = [](float p) { return std::round(p * 16.0f) / 16.0f; };
    *v = {snap(320.0f + x * 500.0f * q), snap(200.0f - (y - 6.0f) * 500.0f * q), q, s * q, t * q, argb};
    return v->x >= 0 && v->x < 640 && v->y >= 0 && v->y < 480;
}

void add_quad(Batch &b, const Vtx (&v)[4])
{
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i : order)
        b.vertices.push_back(v[i]);
}

float terrain_height(float x, float z) { return 1.5f * std::sin(x * 0.15f) * std::cos(z * 0.1f); }

Batch terrain_batch()
{
    // A 40 x 40 grid of 4-unit cells, bumpy, from z 2 to 162, drawn front to back.
    Batch terrain{TERRAIN, T_TERRAIN, {}};
    for (int gz = 0; gz < 40; gz++)
        for (int gx = -20; gx < 20; gx++) {
            float x0 = gx * 4.0f, z0 = 2.0f + gz * 4.0f;
            Vtx v[4];
            const float corners[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
            bool visible = true;
            for (int i = 0; i < 4; i++) {
                float x = x0 + corners[i][0], z = z0 + corners[i][1];
                uint32_t shade = 0xFF000000u | (uint32_t)(0xC0 + os_rand() % 64) * 0x010101u;
                visible &= project(x, terrain_height(x, z), z, corners[i][0] * 64.0f, corners[i][1] * 64.0f, shade, &v[i]);
            }
            if (visible)
                add_quad(terrain, v);
        }
    // Scenery: overlapping textured walls at several depths (the overdraw).
    for (int wall = 0; wall < 12; wall++) {
        float z = 20.0f + wall * 9.0f, x = -40.0f + (float)(os_rand() % 80);
        for (int seg = 0; seg < 8; seg++) {
            Vtx v[4];
            float xs = x + seg * 5.0f;
            bool ok = project(xs, 0, z, 0, 256, 0xFFFFFFFF, &v[3]) && project(xs + 5, 0, z, 256, 256, 0xFFFFFFFF, &v[2]) &&
                      project(xs + 5, 8, z, 256, 0, 0xFFFFFFFF, &v[1]) && project(xs, 8, z, 0, 0, 0xFFFFFFFF, &v[0]);
            if (ok)
                add_quad(terrain, v);
        }
    }
    return terrain;
}

// The road: a ribbon above the terrain, bending, in segments; the deferred preset draws the
// banks beside it (standing, cut out, no depth writes).
void track_batches(std::vector<Batch> &out)
{
    Batch road{TRACK, T_TRACK, {}}, banks{TRACK_DEFERRED, T_TRACK, {}};
    for (int seg = 0; seg < 60; seg++) {
        float z0 = 3.0f + seg * 2.5f, z1 = z0 + 2.5f;
        float c0 = 8.0f * std::sin(z0 * 0.03f), c1 = 8.0f * std::sin(z1 * 0.03f);
        uint32_t shade = 0xFF000000u | (uint32_t)(0xD0 + os_rand() % 48) * 0x010101u;
        Vtx v[4];
        if (project(c0 - 6, 2.0f, z0, 0, seg * 64.0f, shade, &v[0]) && project(c0 + 6, 2.0f, z0, 256, seg * 64.0f, shade, &v[1]) &&
            project(c1 + 6, 2.0f, z1, 256, seg * 64.0f + 64, shade, &v[2]) && project(c1 - 6, 2.0f, z1, 0, seg * 64.0f + 64, shade, &v[3]))
            add_quad(road, v);
        for (float side : {-7.0f, 7.0f}) {
            float x0 = c0 + side, x1 = c1 + side;
            if (project(x0, 3.5f, z0, 0, 0, shade, &v[0]) && project(x1, 3.5f, z1, 256, 0, shade, &v[1]) &&
                project(x1, 2.0f, z1, 256, 128, shade, &v[2]) && project(x0, 2.0f, z0, 0, 128, shade, &v[3]))
                add_quad(banks, v);
        }
    }
    out.push_back(road);
    out.push_back(banks);
}

// Objects of small triangles: low spheres of 8 x 6 facets, far enough to be a few pixels each.
Batch model_batch()
{
    Batch models{MODEL, T_TERRAIN, {}};
    for (int m = 0; m < 60; m++) {
        float cx = (float)(os_rand() % 60) - 30.0f, cz = 12.0f + (float)(os_rand() % 100), cy = 3.0f + (float)(os_rand() % 30) / 10.0f;
        uint32_t tint = 0xFF000000u | (uint32_t)(0x80 + os_rand() % 128) << 16 | 0x8080u;
        auto point = [&](int i, int j, Vtx *v) {
            float a = (float)i * (float)(2 * M_PI / 8), b = (float)j * (float)(M_PI / 6) - (float)(M_PI / 2);
            return project(cx + std::cos(b) * std::cos(a), cy + std::sin(b), cz - std::cos(b) * std::sin(a), i * 32.0f,
                           j * 40.0f, tint, v);
        };
        for (int j = 0; j < 6; j++)
            for (int i = 0; i < 8; i++) {
                Vtx v[4];
                if (point(i, j, &v[0]) && point(i + 1, j, &v[1]) && point(i + 1, j + 1, &v[2]) && point(i, j + 1, &v[3]))
                    add_quad(models, v);
            }
    }
    return models;
}

Batch particle_batch()
{
    Batch particles{PARTICLE, T_PARTICLE, {}};
    for (int i = 0; i < 700; i++) {
        float z = 60.0f - i * 0.06f, x = (float)(os_rand() % 400) / 10.0f - 20.0f, y = (float)(os_rand() % 100) / 10.0f;
        float size = 0.4f + (float)(os_rand() % 100) / 90.0f;
        uint32_t alpha = 0x60 + (uint32_t)(os_rand() % 0x80);
        Vtx v[4];
        bool ok = project(x - size, y + size, z, 0, 0, alpha << 24 | 0xFFFFFF, &v[0]) &&
                  project(x + size, y + size, z, 256, 0, alpha << 24 | 0xFFFFFF, &v[1]) &&
                  project(x + size, y - size, z, 256, 256, alpha << 24 | 0xFFFFFF, &v[2]) &&
                  project(x - size, y - size, z, 0, 256, alpha << 24 | 0xFFFFFF, &v[3]);
        if (ok)
            add_quad(particles, v);
    }
    return particles;
}

// Screen-space rectangles at w = 1: panels and a few lines of 8 x 16 characters.
Batch hud_batch()
{
    Batch hud{HUD, T_HUD, {}};
    // Texel coordinates a little off the texel edges, where a pixel centre would sit on one.
    auto rect = [&](float x, float y, float w, float h, float s0, float t0, float s1, float t1, uint32_t argb) {
        s0 += 0.5f, t0 += 0.5f, s1 += 0.5f, t1 += 0.5f;
        Vtx v[4] = {{x, y, 1, s0, t0, argb}, {x + w, y, 1, s1, t0, argb}, {x + w, y + h, 1, s1, t1, argb}, {x, y + h, 1, s0, t1, argb}};
        add_quad(hud, v);
    };
    for (int i = 0; i < 6; i++)
        rect(16.0f + i * 100.0f, 16, 96, 48, 0, 0, 256, 128, 0xC0FFFFFF);
    for (int line = 0; line < 6; line++)
        for (int c = 0; c < 40; c++) {
            int glyph = (c * 7 + line * 3) % 32;
            float s = (float)(glyph % 8) * 32.0f, t = (float)(glyph / 8) * 64.0f;
            rect(160.0f + c * 8.0f, 380.0f + line * 16.0f, 8, 16, s, t, s + 32, t + 64, 0xFFFFE080);
        }
    return hud;
}

std::vector<Batch> record_frame()
{
    os_srand(1234);
    std::vector<Batch> frame;
    frame.push_back(terrain_batch());
    track_batches(frame);
    frame.push_back(model_batch());
    frame.push_back(particle_batch());
    frame.push_back(hud_batch());
    return frame;
}

const std::vector<Batch> &frame()
{
    static const std::vector<Batch> batches = [] {
        make_textures();
        return record_frame();
    }();
    return batches;
}

bool in_pass(const Batch &b, int pass) { return pass == WHOLE_FRAME || pass_of(b.state) == pass; }

// ---- ours

GrTexInfo tex_info(Texture t, void *data)
{
    return {textures[t].lod, textures[t].lod, 0, textures[t].format, data};
}

// LP_NUM_THREADS drawing threads, at least one; unset, the rasterizer's default.
int our_threads()
{
    const char *threads = getenv("LP_NUM_THREADS");
    return threads ? std::max(1, atoi(threads)) : 0;
}

void glide_setup()
{
    grGlideInit();
    if (our_threads())
        grhost_draw_threads(our_threads());
    grVertexLayout(GR_PARAM_XY, 0, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_Q, 8, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_ST0, 12, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_PARGB, 20, GR_PARAM_ENABLE);
    for (int t = 0; t < TEXTURE_COUNT; t++) {
        GrTexInfo info = tex_info((Texture)t, textures[t].texels.data());
        grTexDownloadMipMap(GR_TMU0, TEXTURE_ADDRESS[t], GR_MIPMAPLEVELMASK_BOTH, &info);
    }
    GrFog_t table[64];
    for (int i = 0; i < 64; i++) {
        double w = std::ldexp(1.0, 3 + i / 4) / (8 - i % 4);
        table[i] = (GrFog_t)std::min(255.0, 255.0 * w / 160.0);
    }
    grFogTable(table);
    grFogColorValue(0x00BBC1C5);
    grConstantColorValue(0xFFFFFFFF);
}

void glide_state(State s)
{
    // Every preset modulates the texture by the iterated colour; the track's alpha is the
    // texture's (factor one), the others' texture x iterated.
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    bool track = s == TRACK || s == TRACK_DEFERRED;
    if (track)
        grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_CONSTANT,
                       GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    else
        grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                       GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    bool opaque = s == TERRAIN || s == MODEL;
    if (opaque)
        grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
    else
        grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
    grAlphaTestFunction(track ? GR_CMP_GREATER : GR_CMP_ALWAYS);
    grAlphaTestReferenceValue(s == TRACK ? 0xFE : 10);
    grDepthBufferMode(s == HUD ? GR_DEPTHBUFFER_DISABLE : GR_DEPTHBUFFER_WBUFFER);
    grDepthBufferFunction(GR_CMP_LESS);
    grDepthMask(s == TERRAIN || s == TRACK || s == MODEL ? FXTRUE : FXFALSE);
    grFogMode(s == HUD ? GR_FOG_DISABLE : 1);
    int filter = s == HUD ? GR_TEXTUREFILTER_POINT_SAMPLED : GR_TEXTUREFILTER_BILINEAR;
    grTexFilterMode(GR_TMU0, filter, filter);
    int clamp = s == HUD ? GR_TEXTURECLAMP_CLAMP : GR_TEXTURECLAMP_WRAP;
    grTexClampMode(GR_TMU0, clamp, clamp);
}

void glide_frame(const std::vector<Batch> &batches, int pass)
{
    static std::vector<const void *> pointers;
    grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
    grDepthMask(FXTRUE);  // the clear leaves the depth buffer alone while depth writes are off
    grBufferClear(0xFF4270B5, 0, GR_WDEPTHVALUE_FARTHEST);
    for (const Batch &b : batches) {
        if (!in_pass(b, pass))
            continue;
        GrTexInfo info = tex_info(b.texture, nullptr);
        grTexSource(GR_TMU0, TEXTURE_ADDRESS[b.texture], GR_MIPMAPLEVELMASK_BOTH, &info);
        glide_state(b.state);
        pointers.clear();
        for (const Vtx &v : b.vertices)
            pointers.push_back(&v);
        grDrawVertexArray(GR_TRIANGLES, (FxU32)pointers.size(), pointers.data());
    }
    grBufferSwap(0);
}

// ---- llvmpipe

struct GlVertex {
    float x, y, z, w;  // clip coordinates: perspective-correct like ours
    float s, t;
    uint8_t rgba[4];
    float fog;
};

struct GlState {
    OSMesaContext context = nullptr;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(640 * 480 * 4);
    GLuint textures[TEXTURE_COUNT];
    std::vector<std::vector<GlVertex>> batches;
};

GlState gl;

bool gl_setup(const std::vector<Batch> &batches)
{
    gl.context = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
    if (!gl.context || !OSMesaMakeCurrent(gl.context, gl.buffer.data(), GL_UNSIGNED_BYTE, 640, 480))
        return false;
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 640, 480, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glGenTextures(TEXTURE_COUNT, gl.textures);
    for (int t = 0; t < TEXTURE_COUNT; t++) {
        const TextureData &d = textures[t];
        int size = 1 << d.lod;
        glBindTexture(GL_TEXTURE_2D, gl.textures[t]);
        if (d.format == GR_TEXFMT_RGB_565)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, d.texels.data());
        else  // ARGB4444: blue in the low bits, alpha in the high ones
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV,
                         d.texels.data());
        GLint filter = t == T_HUD ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        GLint wrap = t == T_HUD ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0.0f);
    glFogf(GL_FOG_END, 160.0f);
    const float fog_color[4] = {0xBB / 255.0f, 0xC1 / 255.0f, 0xC5 / 255.0f, 1.0f};
    glFogfv(GL_FOG_COLOR, fog_color);
    glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
    glClearColor(0x42 / 255.0f, 0x70 / 255.0f, 0xB5 / 255.0f, 1.0f);
    for (const Batch &b : batches) {
        std::vector<GlVertex> out;
        for (const Vtx &v : b.vertices) {
            float w = 1.0f / v.q;
            // The track's alpha is the texture's alone: its vertices' alpha is 255.
            // Depth 1 - 2 / w after the projection, which negates z: nearer is smaller, as ours.
            out.push_back({v.x * w, v.y * w, 2.0f - w, w, v.s * w / 256.0f, v.t * w / 256.0f,
                           {(uint8_t)(v.argb >> 16), (uint8_t)(v.argb >> 8), (uint8_t)v.argb, (uint8_t)(v.argb >> 24)},
                           w});
        }
        gl.batches.push_back(std::move(out));
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_FOG_COORD_ARRAY);
    return true;
}

void gl_state(State s)
{
    bool opaque = s == TERRAIN || s == MODEL, track = s == TRACK || s == TRACK_DEFERRED;
    if (opaque) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (track) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, (s == TRACK ? 0xFE : 10) / 255.0f);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    if (s == HUD) {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_FOG);
    } else {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_FOG);
    }
    glDepthMask(s == TERRAIN || s == TRACK || s == MODEL ? GL_TRUE : GL_FALSE);
}

void gl_frame(const std::vector<Batch> &batches, int pass)
{
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (size_t i = 0; i < batches.size(); i++) {
        const Batch &b = batches[i];
        if (!in_pass(b, pass))
            continue;
        const std::vector<GlVertex> &v = gl.batches[i];
        glBindTexture(GL_TEXTURE_2D, gl.textures[b.texture]);
        gl_state(b.state);
        glVertexPointer(4, GL_FLOAT, sizeof(GlVertex), &v[0].x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(GlVertex), &v[0].s);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GlVertex), v[0].rgba);
        glFogCoordPointer(GL_FLOAT, sizeof(GlVertex), &v[0].fog);
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)v.size());
    }
    glFinish();
}

size_t triangles(int pass)
{
    size_t n = 0;
    for (const Batch &b : frame())
        if (in_pass(b, pass))
            n += b.vertices.size() / 3;
    return n;
}

void BM_Ours(benchmark::State &state, int pass)
{
    const std::vector<Batch> &batches = frame();
    glide_setup();
    for (auto _ : state)
        glide_frame(batches, pass);
    state.counters["triangles"] = (double)triangles(pass);
}

void BM_Llvmpipe(benchmark::State &state, int pass)
{
    const std::vector<Batch> &batches = frame();
    if (!gl.context && !gl_setup(batches)) {
        state.SkipWithError("OSMesa context not available");
        return;
    }
    for (auto _ : state)
        gl_frame(batches, pass);
    state.counters["triangles"] = (double)triangles(pass);
}

// Pixels of the two frames whose channels differ by more than rounding: both must draw the
// same picture for the times to compare.
int differing_pixels()
{
    const int TOLERANCE = 2;  // steps: ours stores every blend of stacked particles in RGB565
    std::vector<uint16_t> ours(640 * 480);
    grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 0, 0, 640, 480, 640 * 2, ours.data());
    int differing = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            uint16_t p = ours[y * 640 + x];
            const uint8_t *t = &gl.buffer[((479 - y) * 640 + x) * 4];  // OSMesa's rows run upwards
            int mine[3] = {p >> 11, (p >> 5) & 63, p & 31}, theirs[3] = {t[0] >> 3, t[1] >> 2, t[2] >> 3};
            for (int c = 0; c < 3; c++)
                if (std::abs(mine[c] - theirs[c]) > TOLERANCE) {
                    differing++;
                    break;
                }
        }
    return differing;
}

// Remembers each benchmark's real time per frame by its registered name ("ours/terrain"; the
// full name adds "/real_time") so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration)
                seconds[run.run_name.function_name] = run.real_accumulated_time / (double)run.iterations;
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string pass_name(int pass) { return pass == WHOLE_FRAME ? "frame" : PASS_NAMES[pass]; }

}  // namespace

int main(int argc, char **argv)
{
    for (int pass = 0; pass < PASS_COUNT; pass++)
        benchmark::RegisterBenchmark(("ours/" + pass_name(pass)).c_str(), BM_Ours, pass)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ours/frame", BM_Ours, WHOLE_FRAME)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int pass = 0; pass < PASS_COUNT; pass++)
        benchmark::RegisterBenchmark(("llvmpipe/" + pass_name(pass)).c_str(), BM_Llvmpipe, pass)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("llvmpipe/frame", BM_Llvmpipe, WHOLE_FRAME)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char *threads = getenv("LP_NUM_THREADS");
    printf("llvmpipe threads: LP_NUM_THREADS=%s; ours: %s\n", threads ? threads : "(unset: the machine's default)",
           our_threads() ? std::to_string(our_threads()).c_str() : "the default");
    const std::vector<Batch> &batches = frame();
    bool compared = gl.context || gl_setup(batches);
    glide_setup();
    for (int pass = WHOLE_FRAME; pass < PASS_COUNT; pass++) {
        std::string name = pass_name(pass);
        double ours = reporter.seconds["ours/" + name], theirs = reporter.seconds["llvmpipe/" + name];
        printf("%-9s %5zu triangles", name.c_str(), triangles(pass));
        if (compared) {
            glide_frame(batches, pass);
            gl_frame(batches, pass);
            printf(", differing pixels %4d of %d", differing_pixels(), 640 * 480);
        }
        if (ours > 0 && theirs > 0)
            printf(", ours %.3f ms, llvmpipe %.3f ms: llvmpipe / ours = %.2f", ours * 1e3, theirs * 1e3, theirs / ours);
        printf("\n");
    }
    if (gl.context)
        OSMesaDestroyContext(gl.context);
    return 0;
}
