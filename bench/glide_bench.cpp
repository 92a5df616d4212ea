// A race-like frame replayed through our rasterizer and, side by side, through Mesa's
// llvmpipe (OSMesa, one thread, fixed-function GL with the nearest equivalent state).
// The frame: a sky band, textured fogged terrain in perspective, scenery walls and
// translucent particles: a few thousand triangles, about three times the screen in pixels.
// After the runs it prints the ratio of the two.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include "glide.h"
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

enum Pass { OPAQUE_TERRAIN, TRANSLUCENT };

struct Batch {
    Pass pass;
    int texture;  // 0 terrain, 1 particle
    std::vector<Vtx> vertices;  // triangles
};

struct Stream {
    std::vector<Batch> batches;
    size_t triangles = 0;
};

constexpr int TEX_SIZE = 256;

std::vector<uint16_t> terrain_texels, particle_texels;  // RGB565, ARGB4444

void make_textures()
{
    terrain_texels.resize(TEX_SIZE * TEX_SIZE);
    for (int y = 0; y < TEX_SIZE; y++)
        for (int x = 0; x < TEX_SIZE; x++) {
            // Smooth: a texel coordinate off by rounding changes a pixel by rounding only.
            double a = x * (2 * M_PI / 64), c = y * (2 * M_PI / 128);
            int n = (int)std::lround(8 + 7 * std::sin(a) * std::cos(c));
            int r = 14 + n / 2, g = 36 + n, b = 10 + n / 2;
            terrain_texels[y * TEX_SIZE + x] = (uint16_t)((r << 11) | (g << 5) | b);
        }
    particle_texels.resize(64 * 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            float d = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
            int a = d >= 1.0f ? 0 : (int)(15 * (1.0f - d));
            particle_texels[y * 64 + x] = (uint16_t)((a << 12) | 0xFFF);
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

Stream record_frame()
{
    os_srand(1234);
    Stream stream;
    // Terrain: a 40 x 40 grid of 4-unit cells, bumpy, from z 2 to 162, drawn front to back
    // in bands of one texture like the game's runs.
    Batch terrain{OPAQUE_TERRAIN, 0, {}};
    auto height = [](float x, float z) { return 1.5f * std::sin(x * 0.15f) * std::cos(z * 0.1f); };
    for (int gz = 0; gz < 40; gz++)
        for (int gx = -20; gx < 20; gx++) {
            float x0 = gx * 4.0f, z0 = 2.0f + gz * 4.0f;
            Vtx v[4];
            const float corners[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
            bool visible = true;
            for (int i = 0; i < 4; i++) {
                float x = x0 + corners[i][0], z = z0 + corners[i][1];
                uint32_t shade = 0xFF000000u | (uint32_t)(0xC0 + os_rand() % 64) * 0x010101u;
                visible &= project(x, height(x, z), z, corners[i][0] * 64.0f, corners[i][1] * 64.0f, shade, &v[i]);
            }
            if (visible)
                add_quad(terrain, v);
        }
    // Scenery: overlapping textured walls at several depths (the ~3x overdraw).
    for (int wall = 0; wall < 12; wall++) {
        float z = 20.0f + wall * 9.0f, x = -40.0f + (float)(os_rand() % 80);
        for (int seg = 0; seg < 8; seg++) {
            Vtx v[4];
            float xs = x + seg * 5.0f;
            bool ok = project(xs, 0, z, 0, 256, 0xFFFFFFFF, &v[3]) & project(xs + 5, 0, z, 256, 256, 0xFFFFFFFF, &v[2]) &
                      project(xs + 5, 8, z, 256, 0, 0xFFFFFFFF, &v[1]) & project(xs, 8, z, 0, 0, 0xFFFFFFFF, &v[0]);
            if (ok)
                add_quad(terrain, v);
        }
    }
    stream.batches.push_back(terrain);
    // Translucent particles: snow spray, back to front.
    Batch particles{TRANSLUCENT, 1, {}};
    for (int i = 0; i < 700; i++) {
        float z = 60.0f - i * 0.06f, x = (float)(os_rand() % 400) / 10.0f - 20.0f, y = (float)(os_rand() % 100) / 10.0f;
        float size = 0.4f + (float)(os_rand() % 100) / 90.0f;
        uint32_t alpha = 0x60 + (uint32_t)(os_rand() % 0x80);
        Vtx v[4];
        bool ok = project(x - size, y + size, z, 0, 0, alpha << 24 | 0xFFFFFF, &v[0]) &
                  project(x + size, y + size, z, 256, 0, alpha << 24 | 0xFFFFFF, &v[1]) &
                  project(x + size, y - size, z, 256, 256, alpha << 24 | 0xFFFFFF, &v[2]) &
                  project(x - size, y - size, z, 0, 256, alpha << 24 | 0xFFFFFF, &v[3]);
        if (ok)
            add_quad(particles, v);
    }
    stream.batches.push_back(particles);
    for (const Batch &b : stream.batches)
        stream.triangles += b.vertices.size() / 3;
    return stream;
}

const Stream &frame()
{
    static const Stream stream = [] {
        make_textures();
        return record_frame();
    }();
    return stream;
}

// ---- ours

void glide_setup()
{
    grGlideInit();
    grVertexLayout(GR_PARAM_XY, 0, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_Q, 8, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_ST0, 12, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_PARGB, 20, GR_PARAM_ENABLE);
    GrTexInfo terrain = {8, 8, 0, GR_TEXFMT_RGB_565, terrain_texels.data()};
    grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &terrain);
    GrTexInfo particle = {6, 6, 0, GR_TEXFMT_ARGB_4444, particle_texels.data()};
    grTexDownloadMipMap(GR_TMU0, 0x20000, GR_MIPMAPLEVELMASK_BOTH, &particle);
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
    GrFog_t table[64];
    for (int i = 0; i < 64; i++) {
        double w = std::ldexp(1.0, 3 + i / 4) / (8 - i % 4);
        table[i] = (GrFog_t)std::min(255.0, 255.0 * w / 160.0);
    }
    grFogTable(table);
    grFogColorValue(0x00BBC1C5);
    grFogMode(1);
}

void glide_frame(const Stream &stream)
{
    static std::vector<const void *> pointers;
    grDepthMask(FXTRUE);  // the clear leaves the depth buffer alone while depth writes are off
    grBufferClear(0xFF4270B5, 0, GR_WDEPTHVALUE_FARTHEST);
    for (const Batch &b : stream.batches) {
        GrTexInfo info = b.texture == 0 ? GrTexInfo{8, 8, 0, GR_TEXFMT_RGB_565, nullptr}
                                        : GrTexInfo{6, 6, 0, GR_TEXFMT_ARGB_4444, nullptr};
        grTexSource(GR_TMU0, b.texture == 0 ? 0 : 0x20000, GR_MIPMAPLEVELMASK_BOTH, &info);
        if (b.pass == OPAQUE_TERRAIN) {
            grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                           GR_COMBINE_OTHER_TEXTURE, FXFALSE);
            grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
            grDepthMask(FXTRUE);
        } else {
            grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                           GR_COMBINE_OTHER_TEXTURE, FXFALSE);
            grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
            grDepthMask(FXFALSE);
        }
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
    GLuint textures[2];
    std::vector<std::vector<GlVertex>> batches;
};

GlState gl;

bool gl_setup(const Stream &stream)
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
    glGenTextures(2, gl.textures);
    glBindTexture(GL_TEXTURE_2D, gl.textures[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, TEX_SIZE, TEX_SIZE, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                 terrain_texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, gl.textures[1]);
    // ARGB4444: blue in the low bits, alpha in the high ones.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, particle_texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0.0f);
    glFogf(GL_FOG_END, 160.0f);
    const float fog_color[4] = {0xBB / 255.0f, 0xC1 / 255.0f, 0xC5 / 255.0f, 1.0f};
    glFogfv(GL_FOG_COLOR, fog_color);
    glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
    glClearColor(0x42 / 255.0f, 0x70 / 255.0f, 0xB5 / 255.0f, 1.0f);
    for (const Batch &b : stream.batches) {
        std::vector<GlVertex> out;
        for (const Vtx &v : b.vertices) {
            float w = 1.0f / v.q;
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

void gl_frame(const Stream &stream)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (size_t i = 0; i < stream.batches.size(); i++) {
        const Batch &b = stream.batches[i];
        const std::vector<GlVertex> &v = gl.batches[i];
        glBindTexture(GL_TEXTURE_2D, gl.textures[b.texture]);
        if (b.pass == OPAQUE_TERRAIN) {
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
        } else {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        }
        glVertexPointer(4, GL_FLOAT, sizeof(GlVertex), &v[0].x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(GlVertex), &v[0].s);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GlVertex), v[0].rgba);
        glFogCoordPointer(GL_FLOAT, sizeof(GlVertex), &v[0].fog);
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)v.size());
    }
    glFinish();
}

void BM_OurRasterizer(benchmark::State &state)
{
    const Stream &stream = frame();
    glide_setup();
    for (auto _ : state)
        glide_frame(stream);
    state.counters["triangles"] = (double)stream.triangles;
}
BENCHMARK(BM_OurRasterizer)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Llvmpipe(benchmark::State &state)
{
    const Stream &stream = frame();
    if (!gl.context && !gl_setup(stream)) {
        state.SkipWithError("OSMesa context not available");
        return;
    }
    for (auto _ : state)
        gl_frame(stream);
    state.counters["triangles"] = (double)stream.triangles;
}
BENCHMARK(BM_Llvmpipe)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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

// Remembers each benchmark's time per frame so that main can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration)
                seconds[run.benchmark_name().substr(0, run.benchmark_name().find('/'))] = run.real_accumulated_time / (double)run.iterations;
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    setenv("LP_NUM_THREADS", "1", 1);  // llvmpipe on one thread, like ours
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.seconds["BM_OurRasterizer"], theirs = reporter.seconds["BM_Llvmpipe"];
    const Stream &stream = frame();
    double area = 0;
    for (const Batch &b : stream.batches)
        for (size_t i = 0; i + 2 < b.vertices.size(); i += 3) {
            const Vtx &p = b.vertices[i], &q = b.vertices[i + 1], &r = b.vertices[i + 2];
            area += std::fabs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) / 2;
        }
    printf("frame: %zu triangles, %.1f screens of pixels\n", stream.triangles, area / (640.0 * 480.0));
    if (gl.context || gl_setup(stream)) {
        glide_setup();
        glide_frame(stream);
        gl_frame(stream);
        printf("differing pixels: %d of %d\n", differing_pixels(), 640 * 480);
    }
    if (ours > 0 && theirs > 0)
        printf("ours %.3f ms, llvmpipe (1 thread) %.3f ms: llvmpipe / ours = %.2f\n", ours * 1e3, theirs * 1e3,
               theirs / ours);
    if (gl.context)
        OSMesaDestroyContext(gl.context);
    return 0;
}
