// glidedemo: a spinning textured, fogged, blended scene through the rasterizer and the
// presenter. In a window when there is a display; `--headless --frames N --shots DIR`
// renders N frames and writes each as DIR/frame_NNNN.png.
#include "glide.h"
#include "glide/grpresent.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Vtx {
    float x, y, q, s, t;
    uint32_t argb;
};

struct Point {
    float x, y, z;
};

// Camera at the origin looking down +z after the scene is turned by `angle` about y.
bool project(Point p, float angle, float s, float t, uint32_t argb, Vtx *v)
{
    float c = std::cos(angle), sn = std::sin(angle);
    float x = p.x * c - p.z * sn, z = p.x * sn + p.z * c + 30.0f, y = p.y - 4.0f;
    if (z < 1.0f)
        return false;
    float q = 1.0f / z;
    *v = {320.0f + x * 400.0f * q, 240.0f - y * 400.0f * q, q, s * q, t * q, argb};
    return v->x > -1000 && v->x < 1640 && v->y > -1000 && v->y < 1480;
}

void draw_quad(const Point p[4], float angle, float size, uint32_t argb)
{
    static const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Vtx v[4];
    for (int i = 0; i < 4; i++)
        if (!project(p[i], angle, st[i][0] * size, st[i][1] * size, argb, &v[i]))
            return;
    const void *fan[4] = {&v[0], &v[1], &v[2], &v[3]};
    grDrawVertexArray(GR_TRIANGLE_FAN, 4, (void *)fan);
}

void make_texture()
{
    static uint16_t texels[64 * 64];
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            bool check = ((x / 8) + (y / 8)) & 1;
            int r = check ? 28 : 8, g = 20 + (y >> 1), b = check ? 10 : 24;
            texels[y * 64 + x] = (uint16_t)((r << 11) | (g << 5) | b);
        }
    GrTexInfo info = {6, 6, 0, GR_TEXFMT_RGB_565, texels};
    grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
}

void set_fog()
{
    GrFog_t table[64];
    for (int i = 0; i < 64; i++) {
        double w = std::ldexp(1.0, 3 + i / 4) / (8 - i % 4);
        table[i] = (GrFog_t)(255.0 * (1.0 - std::exp(-w / 60.0)));
    }
    grFogTable(table);
    grFogColorValue(0x00B0C0D0);
    grFogMode(1);
}

void draw_frame(int frame)
{
    float angle = (float)frame * 0.02f;
    grDepthMask(FXTRUE);  // the clear only clears depth while depth writes are on
    grBufferClear(0xFFB0C0D0, 0, GR_WDEPTHVALUE_FARTHEST);
    // Opaque ground: texture times vertex colour.
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
    for (int gz = -10; gz < 10; gz++)
        for (int gx = -10; gx < 10; gx++) {
            Point p[4] = {{gx * 8.0f, 0, gz * 8.0f + 8},
                          {gx * 8.0f + 8, 0, gz * 8.0f + 8},
                          {gx * 8.0f + 8, 0, gz * 8.0f},
                          {gx * 8.0f, 0, gz * 8.0f}};
            draw_quad(p, angle, 256.0f, 0xFFFFFFFF);
        }
    // Translucent spinning panels.
    grAlphaCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_NONE, FXFALSE);
    grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
    grDepthMask(FXFALSE);
    for (int i = 0; i < 6; i++) {
        float a = angle * 3.0f + (float)i * 1.047f;
        float cx = std::cos(a) * 10.0f, cz = std::sin(a) * 10.0f;
        Point p[4] = {{cx - 3, 9, cz}, {cx + 3, 9, cz}, {cx + 3, 1, cz}, {cx - 3, 1, cz}};
        draw_quad(p, angle, 256.0f, 0x90FFFFFF & (0xFF000000 | (0x40FF40u << (i % 3) * 4)));
    }
    grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_CONSTANT,
                   GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    grBufferSwap(1);
}

}  // namespace

int main(int argc, char **argv)
{
    GrPresentOptions options;
    int frames = -1;
    std::string shots;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--headless"))
            options.headless = true;
        else if (!strcmp(argv[i], "--fullscreen"))
            options.fullscreen = true;
        else if (!strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--shots") && i + 1 < argc)
            shots = argv[++i];
        else {
            fprintf(stderr, "usage: glidedemo [--headless] [--fullscreen] [--frames N] [--shots DIR]\n");
            return 2;
        }
    }
    grGlideInit();
    grSstSelect(0);
    if (!grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2, 1))
        return 1;
    options.title = "glidedemo";
    grpresent_open(options);
    if (grpresent_is_headless() && frames < 0)
        frames = 60;
    grVertexLayout(GR_PARAM_XY, 0, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_Q, 8, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_ST0, 12, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_PARGB, 20, GR_PARAM_ENABLE);
    grCullMode(GR_CULL_DISABLE);
    make_texture();
    set_fog();
    for (int frame = 0; frames < 0 || frame < frames; frame++) {
        draw_frame(frame);
        if (grpresent_quit_requested())
            break;
        if (!shots.empty()) {
            char name[32];
            snprintf(name, sizeof name, "/frame_%04d.png", frame);
            if (!grpresent_write_png(shots + name))
                return 1;
        }
    }
    grpresent_close();
    grSstWinClose(1);
    grGlideShutdown();
    return 0;
}
