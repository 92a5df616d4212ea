// Rasterizer tests. Most render a small scene into the top-left corner and compare it with a
// golden PNG exactly; on a mismatch the actual image is written next to the test program.
// GLIDE_GOLDEN_UPDATE=1 rewrites the goldens.
#include "glide.h"
#include "glide/grhost.h"
#include "grinternal.h"
#include "os/osclock.h"
#include "os/ospng.h"
#include "os/osrand.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The game's vertex: x, y, q, s/w, t/w, then a packed colour or a float alpha.
struct Vtx {
    float x, y, q, s, t;
    uint32_t argb;
};

void game_layout()
{
    grVertexLayout(GR_PARAM_XY, 0, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_Q, 8, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_ST0, 12, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_PARGB, 20, GR_PARAM_ENABLE);
}

// A vertex at depth w with texture coordinates s, t (0..256 across the texture).
Vtx vtx(float x, float y, float w, float s, float t, uint32_t argb = 0xFFFFFFFF)
{
    return {x, y, 1.0f / w, s / w, t / w, argb};
}

void quad(const Vtx &a, const Vtx &b, const Vtx &c, const Vtx &d)
{
    const void *fan[4] = {&a, &b, &c, &d};
    grDrawVertexArray(GR_TRIANGLE_FAN, 4, (void *)fan);
}

// A quad over the pixel rectangle, texture 0..s_max across, at depth w, corner colours.
void rect(float x0, float y0, float x1, float y1, float w = 1.0f, float s_max = 256.0f,
          const uint32_t colors[4] = nullptr)
{
    static const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const uint32_t *c = colors ? colors : white;
    quad(vtx(x0, y0, w, 0, 0, c[0]), vtx(x1, y0, w, s_max, 0, c[1]), vtx(x1, y1, w, s_max, s_max, c[2]),
         vtx(x0, y1, w, 0, s_max, c[3]));
}

// ---- textures

uint32_t pattern(int x, int y, int w, int h)
{
    bool check = ((x * 8 / w) + (y * 8 / h)) & 1;
    uint32_t r = (uint32_t)(x * 255 / std::max(1, w - 1)), g = (uint32_t)(y * 255 / std::max(1, h - 1));
    uint32_t a = check ? 0xFF : 0x60;
    return (a << 24) | (r << 16) | (g << 8) | (check ? 0xE0u : 0x20u);
}

uint16_t encode16(int format, uint32_t c)
{
    uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    switch (format) {
    case GR_TEXFMT_RGB_565: return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    case GR_TEXFMT_ARGB_1555: return (uint16_t)(((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    case GR_TEXFMT_ARGB_4444: return (uint16_t)(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
    case GR_TEXFMT_ARGB_8332: return (uint16_t)((a << 8) | ((r >> 5) << 5) | ((g >> 5) << 2) | (b >> 6));
    default: return (uint16_t)((a << 8) | r);  // alpha-intensity 88
    }
}

uint8_t encode8(int format, uint32_t c)
{
    uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    switch (format) {
    case GR_TEXFMT_RGB_332: return (uint8_t)(((r >> 5) << 5) | ((g >> 5) << 2) | (b >> 6));
    case GR_TEXFMT_ALPHA_8: return (uint8_t)a;
    case GR_TEXFMT_INTENSITY_8: return (uint8_t)r;
    case GR_TEXFMT_ALPHA_INTENSITY_44: return (uint8_t)(((a >> 4) << 4) | (r >> 4));
    default: return (uint8_t)((r >> 4) | ((g >> 4) << 4));  // palette index
    }
}

// The texture's texel bytes for the pattern (or a flat colour), level `lod` only.
std::vector<uint8_t> texels(int format, int lod, int aspect, const std::function<uint32_t(int, int, int, int)> &f)
{
    int w = 1 << lod, h = 1 << lod;
    if (aspect >= 0)
        h >>= aspect;
    else
        w >>= -aspect;
    std::vector<uint8_t> bytes;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t c = f(x, y, w, h);
            if (format >= GR_TEXFMT_ARGB_8332) {
                uint16_t v = encode16(format, c);
                bytes.push_back((uint8_t)v);
                bytes.push_back((uint8_t)(v >> 8));
            } else {
                bytes.push_back(encode8(format, c));
            }
        }
    return bytes;
}

void load_texture(int tmu, uint32_t address, int format, int lod, int aspect,
                  const std::function<uint32_t(int, int, int, int)> &f = pattern)
{
    std::vector<uint8_t> bytes = texels(format, lod, aspect, f);
    GrTexInfo info = {lod, lod, aspect, format, bytes.data()};
    grTexDownloadMipMap(tmu, address, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexSource(tmu, address, GR_MIPMAPLEVELMASK_BOTH, &info);
}

// ---- goldens

constexpr int SCENE_W = 160, SCENE_H = 120;

std::vector<uint8_t> front_region(int w, int h)
{
    std::vector<uint8_t> full(GRHOST_WIDTH * GRHOST_HEIGHT * 3), region;
    grhost_front_rgb(full.data());
    for (int y = 0; y < h; y++)
        region.insert(region.end(), full.begin() + y * GRHOST_WIDTH * 3, full.begin() + (y * GRHOST_WIDTH + w) * 3);
    return region;
}

// Swaps, then compares the top-left w x h of the presented frame with golden/<name>.png.
void expect_golden(const std::string &name, int w = SCENE_W, int h = SCENE_H)
{
    grBufferSwap(0);
    std::vector<uint8_t> actual = front_region(w, h);
    std::string golden = std::string(test_golden_dir) + "/" + name + ".png";
    const char *update = getenv("GLIDE_GOLDEN_UPDATE");
    if (update && *update == '1') {
        ASSERT_TRUE(os_png_write(golden, actual.data(), w, h));
        return;
    }
    std::vector<uint8_t> expected;
    int gw = 0, gh = 0;
    bool loaded = os_png_read(golden, &expected, &gw, &gh);
    if (!loaded || gw != w || gh != h || expected != actual) {
        os_png_write(name + ".actual.png", actual.data(), w, h);
        ADD_FAILURE() << name << ": frame differs from " << golden << " (actual written to " << name
                      << ".actual.png in the test folder)";
    }
}

class Glide : public ::testing::Test {
protected:
    void SetUp() override
    {
        grGlideInit();
        game_layout();
        grBufferClear(0xFF203040, 0, GR_WDEPTHVALUE_FARTHEST);
        grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
    }
};

// ---- combine units

struct CombineCase {
    const char *name;
    int function, factor, local, other;
    int alpha_function, alpha_factor, alpha_local, alpha_other;
    bool blend;
};

TEST_F(Glide, CombineModesOfTheDrawStates)
{
    const CombineCase cases[] = {
        {"combine_texture", 3, 8, 1, 1, 3, 8, 1, 1, false},                  // the default state
        {"combine_texture_x_iterated", 3, 1, 0, 1, 3, 8, 1, 1, false},       // track
        {"combine_texture_x_constant", 3, 1, 1, 1, 3, 1, 1, 1, true},        // constant-colour texture
        {"combine_blend_to_constant", 7, 0xb, 1, 1, 3, 8, 1, 1, false},      // background
        {"combine_alpha_texture_x_iterated", 3, 1, 0, 1, 3, 1, 0, 1, true},  // headlight
        {"combine_iterated", 1, 0, 0, 0, 1, 0, 0, 0, false},                 // plain Gouraud
        {"combine_inverted_texture", 3, 8, 1, 1, 3, 8, 1, 1, false},
    };
    const uint32_t colors[4] = {0xFFFF0000, 0x8000FF00, 0x400000FF, 0xFFFFFFFF};
    for (const CombineCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        load_texture(GR_TMU0, 0, GR_TEXFMT_ARGB_4444, 6, 0);
        grConstantColorValue(0x80FFC040);
        bool invert = std::string(c.name) == "combine_inverted_texture";
        grColorCombine(c.function, c.factor, c.local, c.other, invert);
        grAlphaCombine(c.alpha_function, c.alpha_factor, c.alpha_local, c.alpha_other, FXFALSE);
        if (c.blend)
            grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
        rect(16, 12, 144, 108, 1.0f, 256.0f, colors);
        expect_golden(c.name);
    }
}

TEST_F(Glide, TextureUnitOneFeedsUnitZero)
{
    grVertexLayout(GR_PARAM_ST1, 12, GR_PARAM_ENABLE);  // both units read the same coordinates
    load_texture(GR_TMU0, 0, GR_TEXFMT_RGB_565, 6, 0);
    load_texture(GR_TMU1, 0, GR_TEXFMT_ARGB_4444, 5, 0, [](int x, int y, int, int) {
        return ((x / 4 + y / 4) & 1) ? 0xFFFFFFFFu : 0xFF4080FFu;
    });
    // The game's pass-through: unit 0 scales the other unit by one.
    grTexCombine(GR_TMU0, 3, 8, 3, 8, 0, 0);
    grTexCombine(GR_TMU1, 1, 0, 1, 0, 0, 0);
    rect(8, 12, 76, 108);
    // Modulation: unit 0's texel times unit 1's.
    grTexCombine(GR_TMU0, 3, 1, 3, 1, 0, 0);
    rect(84, 12, 152, 108);
    expect_golden("two_units");
}

// ---- pixel tests and blending

TEST_F(Glide, BlendModes)
{
    struct {
        int src, dst;
    } modes[] = {{GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA},
                 {GR_BLEND_ONE, GR_BLEND_ONE},
                 {GR_BLEND_ZERO, GR_BLEND_SRC_COLOR},
                 {GR_BLEND_DST_COLOR, GR_BLEND_ZERO},
                 {GR_BLEND_ONE_MINUS_DST_COLOR, GR_BLEND_ONE}};
    grDepthBufferFunction(GR_CMP_ALWAYS);
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    grAlphaCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    const uint32_t stripes[4] = {0xFFFF8000, 0xFFFF8000, 0xFF0080FF, 0xFF0080FF};
    rect(0, 0, 160, 120, 1.0f, 256.0f, stripes);
    const uint32_t ramp[4] = {0x00FFFFFF, 0xFF40C040, 0xFF40C040, 0x00FFFFFF};
    for (int i = 0; i < 5; i++) {
        grAlphaBlendFunction(modes[i].src, modes[i].dst, GR_BLEND_ONE, GR_BLEND_ZERO);
        rect(8 + 30.0f * i, 8, 32 + 30.0f * i, 112, 1.0f, 256.0f, ramp);
    }
    expect_golden("blend_modes");
}

TEST_F(Glide, AlphaTestAndChromaKey)
{
    load_texture(GR_TMU0, 0, GR_TEXFMT_ARGB_4444, 5, 0);
    grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_CONSTANT,
                   GR_COMBINE_OTHER_TEXTURE, 0);
    grAlphaTestFunction(GR_CMP_GREATER);
    grAlphaTestReferenceValue(0x80);  // the texture's alpha is 0xFF or 0x66
    rect(8, 8, 76, 112);
    grAlphaTestFunction(GR_CMP_ALWAYS);
    // Chroma key on the texel colour: one colour of a two-colour texture drops out.
    load_texture(GR_TMU0, 0x1000, GR_TEXFMT_RGB_565, 5, 0, [](int x, int y, int, int) {
        return ((x / 4 + y / 4) & 1) ? 0xFF080008u : 0xFFFFE000u;
    });
    grChromakeyMode(GR_CHROMAKEY_ENABLE);
    grChromakeyValue(0xFF080008);
    rect(84, 8, 152, 112);
    expect_golden("alpha_test_chroma_key");
}

TEST_F(Glide, FogFollowsDepth)
{
    GrFog_t table[64];
    for (int i = 0; i < 64; i++)
        table[i] = (GrFog_t)(i * 255 / 63);
    grFogTable(table);
    grFogColorValue(0x00C0C8D0);
    grFogMode(1);
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    // Rows at w from 1 (top) to 50000 (bottom): each row flat, w grows down the quad.
    const uint32_t colors[4] = {0xFF802010, 0xFF802010, 0xFF802010, 0xFF802010};
    for (int row = 0; row < 24; row++) {
        float w = std::pow(50000.0f, row / 23.0f);
        quad(vtx(8, 5.0f * row, w, 0, 0, colors[0]), vtx(152, 5.0f * row, w, 0, 0, colors[1]),
             vtx(152, 5.0f * row + 5, w, 0, 0, colors[2]), vtx(8, 5.0f * row + 5, w, 0, 0, colors[3]));
    }
    expect_golden("fog_gradient");
}

TEST_F(Glide, FogInterpolatesBetweenEntries)
{
    GrFog_t table[64] = {};
    table[4] = 0;    // w = 2
    table[5] = 200;  // w = 16/7
    grFogTable(table);
    grFogColorValue(0x00FFFFFF);
    grFogMode(1);
    grColorCombine(GR_COMBINE_FUNCTION_ZERO, 0, 0, 0, 0);
    float mid = (2.0f + 16.0f / 7.0f) / 2.0f;
    quad(vtx(0, 0, mid, 0, 0), vtx(4, 0, mid, 0, 0), vtx(4, 4, mid, 0, 0), vtx(0, 4, mid, 0, 0));
    uint16_t pixel;
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 1, 1, 1, 1, 2, &pixel));
    EXPECT_EQ(pixel >> 11, 100 >> 3);  // half of 200, of white over black
}

TEST_F(Glide, DepthFunctionMaskAndBias)
{
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    const uint32_t red[4] = {0xFFE02020, 0xFFE02020, 0xFFE02020, 0xFFE02020};
    const uint32_t green[4] = {0xFF20E020, 0xFF20E020, 0xFF20E020, 0xFF20E020};
    const uint32_t blue[4] = {0xFF2020E0, 0xFF2020E0, 0xFF2020E0, 0xFF2020E0};
    // Column 1: far red first, then near green with LESS: green wins where they overlap.
    rect(4, 4, 40, 60, 100.0f, 256.0f, red);
    rect(20, 30, 56, 90, 10.0f, 256.0f, green);
    // Column 2: GREATER keeps the far one.
    rect(60, 4, 96, 60, 10.0f, 256.0f, red);
    grDepthBufferFunction(GR_CMP_GREATER);
    rect(76, 30, 112, 90, 100.0f, 256.0f, green);
    grDepthBufferFunction(GR_CMP_LESS);
    // Column 3: mask off: the near green writes no depth, so the far blue still draws over it.
    grDepthMask(FXFALSE);
    rect(116, 4, 152, 60, 10.0f, 256.0f, green);
    grDepthMask(FXTRUE);
    rect(124, 30, 156, 90, 100.0f, 256.0f, blue);
    // Bottom: equal depths; the second rectangle only passes LESS with a negative bias.
    rect(4, 94, 80, 116, 50.0f, 256.0f, red);
    grDepthBiasLevel(-100);
    rect(40, 100, 120, 112, 50.0f, 256.0f, blue);
    grDepthBiasLevel(0);
    rect(100, 94, 156, 116, 50.0f, 256.0f, red);
    rect(110, 100, 150, 112, 50.0f, 256.0f, green);  // no bias: hidden
    expect_golden("depth");
}

// Each depth function against a rectangle already there, with the second one nearer, at the
// same depth and farther.
TEST_F(Glide, DepthFunctionsCompareWithTheStoredDepth)
{
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    const uint32_t red[4] = {0xFFF80000, 0xFFF80000, 0xFFF80000, 0xFFF80000};
    const uint32_t green[4] = {0xFF00FC00, 0xFF00FC00, 0xFF00FC00, 0xFF00FC00};
    struct Case {
        int function;
        bool nearer, same, farther;  // whether the second rectangle draws
    };
    const Case cases[] = {
        {GR_CMP_NEVER, false, false, false},  {GR_CMP_LESS, true, false, false},
        {GR_CMP_EQUAL, false, true, false},   {GR_CMP_LEQUAL, true, true, false},
        {GR_CMP_GREATER, false, false, true}, {GR_CMP_NOTEQUAL, true, false, true},
        {GR_CMP_GEQUAL, false, true, true},   {GR_CMP_ALWAYS, true, true, true},
    };
    for (const Case &c : cases) {
        const float second[3] = {10.0f, 50.0f, 200.0f};
        const bool drawn[3] = {c.nearer, c.same, c.farther};
        for (int i = 0; i < 3; i++) {
            grBufferClear(0, 0, GR_WDEPTHVALUE_FARTHEST);
            grDepthBufferFunction(GR_CMP_LESS);
            rect(0, 0, 8, 8, 50.0f, 256.0f, red);
            grDepthBufferFunction(c.function);
            rect(0, 0, 8, 8, second[i], 256.0f, green);
            uint16_t pixel = 0;
            ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 4, 4, 1, 1, 2, &pixel));
            EXPECT_EQ(pixel, drawn[i] ? 0x07E0 : 0xF800) << "function " << c.function << ", second at w " << second[i];
        }
    }
}

// The states the game draws most (see fast_kind in grraster.cpp), one per cell: a textured
// quad in perspective, fogged, bilinear, partly behind a wall, with ragged span ends and texels
// and vertices of zero alpha. The last cells take the local colour from the constant or depth.
// A floor has the same w along each row; turned a quarter, w changes along the rows, and a
// camera-facing card of one colour is drawn over it.
void draw_common_states(bool turned)
{
    GrFog_t table[64];
    for (int i = 0; i < 64; i++)
        table[i] = (GrFog_t)std::min(255, i * 9);
    grFogTable(table);
    grFogColorValue(0x00A0B0C0);
    grFogMode(1);
    grConstantColorValue(0x90FFA040);
    load_texture(GR_TMU0, 0, GR_TEXFMT_ARGB_4444, 5, 0, [](int x, int y, int w, int h) {
        return (x + y) % 5 == 0 ? pattern(x, y, w, h) & 0xFFFFFF : pattern(x, y, w, h);
    });
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
    struct Case {
        int color_local, color_factor;  // color: texture x factor
        int alpha_local, alpha_factor;  // alpha: texture x factor
        int blend_dst;                  // GR_BLEND_ZERO: opaque (source factor one)
        bool depth_write;
    };
    std::vector<Case> cases;
    const int blend_dst[3] = {GR_BLEND_ZERO, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE};
    for (int dst : blend_dst)
        for (int alpha_factor : {GR_COMBINE_FACTOR_ONE, GR_COMBINE_FACTOR_LOCAL})
            for (int color_factor : {GR_COMBINE_FACTOR_ONE, GR_COMBINE_FACTOR_LOCAL})
                for (bool depth_write : {false, true})
                    if (dst != GR_BLEND_ZERO || alpha_factor == GR_COMBINE_FACTOR_ONE)
                        cases.push_back({GR_COMBINE_LOCAL_ITERATED, color_factor, GR_COMBINE_LOCAL_ITERATED,
                                         alpha_factor, dst, depth_write});
    cases.push_back({GR_COMBINE_LOCAL_CONSTANT, 1, GR_COMBINE_LOCAL_ITERATED, 1, GR_BLEND_ONE_MINUS_SRC_ALPHA, true});
    cases.push_back({GR_COMBINE_LOCAL_DEPTH, 1, GR_COMBINE_LOCAL_CONSTANT, 1, GR_BLEND_ONE_MINUS_SRC_ALPHA, false});
    cases.push_back({GR_COMBINE_LOCAL_ITERATED, 1, GR_COMBINE_LOCAL_DEPTH, 1, GR_BLEND_ONE, true});
    cases.push_back({GR_COMBINE_LOCAL_CONSTANT, 1, GR_COMBINE_LOCAL_CONSTANT, 1, GR_BLEND_ONE, false});
    cases.push_back({GR_COMBINE_LOCAL_DEPTH, 1, GR_COMBINE_LOCAL_DEPTH, 1, GR_BLEND_ZERO, true});
    const uint32_t wall[4] = {0xFF406080, 0xFF406080, 0xFF806040, 0xFF806040};
    const uint32_t colors[4] = {0x00FF8020, 0xC020FF80, 0xFF8020FF, 0x60FFFFFF};
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        float x = 32.0f * (float)(i % 5), y = 24.0f * (float)(i / 5);
        grColorCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
        grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
        grDepthMask(FXTRUE);
        quad(vtx(x + 2, y + 10, 9, 0, 0, wall[0]), vtx(x + 30, y + 10, 9, 0, 0, wall[1]),
             vtx(x + 30, y + 17, 9, 0, 0, wall[2]), vtx(x + 2, y + 17, 9, 0, 0, wall[3]));
        grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, c.color_factor, c.color_local, GR_COMBINE_OTHER_TEXTURE, 0);
        grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, c.alpha_factor, c.alpha_local, GR_COMBINE_OTHER_TEXTURE, 0);
        grAlphaBlendFunction(c.blend_dst == GR_BLEND_ZERO ? GR_BLEND_ONE : GR_BLEND_SRC_ALPHA, c.blend_dst,
                             GR_BLEND_ONE, GR_BLEND_ZERO);
        grDepthMask(c.depth_write ? FXTRUE : FXFALSE);
        // A floor from w 3 (bottom) to w 40 (top), its sides not on pixel boundaries.
        if (!turned) {
            quad(vtx(x + 9.3f, y + 1.2f, 40, 0, 0, colors[0]), vtx(x + 22.6f, y + 1.2f, 40, 512, 0, colors[1]),
                 vtx(x + 31.4f, y + 23.1f, 3, 512, 512, colors[2]), vtx(x + 0.7f, y + 23.1f, 3, 0, 512, colors[3]));
            continue;
        }
        quad(vtx(x + 0.7f, y + 0.4f, 3, 0, 0, colors[0]), vtx(x + 29.2f, y + 7.3f, 40, 512, 0, colors[1]),
             vtx(x + 29.2f, y + 15.6f, 40, 512, 512, colors[2]), vtx(x + 0.7f, y + 23.1f, 3, 0, 512, colors[3]));
        quad(vtx(x + 12.2f, y + 3.6f, 6, 0, 0, 0xA0C0E0FF), vtx(x + 27.9f, y + 3.6f, 6, 256, 0, 0xA0C0E0FF),
             vtx(x + 27.9f, y + 19.3f, 6, 256, 256, 0xA0C0E0FF), vtx(x + 12.2f, y + 19.3f, 6, 0, 256, 0xA0C0E0FF));
    }
}

TEST_F(Glide, CommonDrawStatesInPerspective)
{
    draw_common_states(false);
    expect_golden("common_draw_states");
    grDepthMask(FXTRUE);  // the clear leaves the depth buffer alone while depth writes are off
    grBufferClear(0xFF203040, 0, GR_WDEPTHVALUE_FARTHEST);
    draw_common_states(true);
    expect_golden("common_draw_states_turned");
}

// A span's last pixels are drawn in place, reading the pixels after them, except at the frame's
// right edge where the buffers may end: a fogged, blended floor against the bottom-right corner
// must come out as it does at the top left (same shape one whole number of pixels away).
TEST_F(Glide, CommonDrawStatesAtTheFramesEdge)
{
    grFogMode(1);
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
    load_texture(GR_TMU0, 0, GR_TEXFMT_ARGB_4444, 5, 0);
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_TEXTURE, 0);
    grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_TEXTURE, 0);
    constexpr int W = 32, H = 24;
    auto floor = [](float x, float y) {  // vertices on 1/16 pixel, so that the move is exact
        quad(vtx(x + 9.3125f, y + 1.1875f, 40, 0, 0, 0x80FF8020), vtx(x + 22.625f, y + 1.1875f, 40, 512, 0),
             vtx(x + 32.0f, y + 24.0f, 3, 512, 512, 0xFF8020FF), vtx(x + 0.6875f, y + 24.0f, 3, 0, 512));
    };
    for (bool blend : {false, true}) {
        SCOPED_TRACE(blend ? "blended" : "opaque");
        grAlphaBlendFunction(blend ? GR_BLEND_SRC_ALPHA : GR_BLEND_ONE,
                             blend ? GR_BLEND_ONE_MINUS_SRC_ALPHA : GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
        floor(0, 0);
        floor(GRHOST_WIDTH - W, GRHOST_HEIGHT - H);
        std::vector<uint16_t> near(W * H), edge(W * H);
        ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, W, H, W * 2, near.data()));
        ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, GRHOST_WIDTH - W, GRHOST_HEIGHT - H, W, H, W * 2, edge.data()));
        EXPECT_EQ(near, edge);
        EXPECT_NE(near, std::vector<uint16_t>(W * H, near[0]));  // something was drawn
    }
}

// ---- textures

// ---- the quad path against the reference path

// One draw state of the set the quad path draws (and a few around it that it leaves to the
// reference path), by index: every combination of the states below.
struct QuadState {
    int fog, depth, mask, blend, alpha_test, chromakey, cc, ac, filter, clamp;
};

constexpr int QUAD_STATE_COUNTS[10] = {2, 5, 2, 4, 3, 2, 7, 6, 2, 2};

QuadState quad_state(int index)
{
    int v[10];
    for (int i = 0; i < 10; i++) {
        v[i] = index % QUAD_STATE_COUNTS[i];
        index /= QUAD_STATE_COUNTS[i];
    }
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
}

int quad_state_total()
{
    int n = 1;
    for (int c : QUAD_STATE_COUNTS)
        n *= c;
    return n;
}

constexpr uint32_t CHROMA_KEY = 0x00FF00FF;
constexpr float CLEAR_W = 4.0f;  // the depth buffer's value before each draw, as a w

void set_quad_state(const QuadState &q, int alpha_ref, uint32_t constant)
{
    grFogMode(q.fog ? GR_FOG_WITH_TABLE_ON_FOGCOORD_EXT : GR_FOG_DISABLE);  // mode 1, as the presets
    const int depth_functions[5] = {GR_CMP_LESS, GR_CMP_LEQUAL, GR_CMP_ALWAYS, GR_CMP_GREATER, GR_CMP_LESS};
    grDepthBufferMode(q.depth == 4 ? GR_DEPTHBUFFER_DISABLE : GR_DEPTHBUFFER_WBUFFER);
    grDepthBufferFunction(depth_functions[q.depth]);
    grDepthMask(q.mask ? FXTRUE : FXFALSE);
    const int blends[4][2] = {{GR_BLEND_ONE, GR_BLEND_ZERO},
                              {GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA},
                              {GR_BLEND_SRC_ALPHA, GR_BLEND_ONE},
                              {GR_BLEND_ONE, GR_BLEND_ONE}};
    grAlphaBlendFunction(blends[q.blend][0], blends[q.blend][1], GR_BLEND_ONE, GR_BLEND_ZERO);
    const int alpha_functions[3] = {GR_CMP_ALWAYS, GR_CMP_GREATER, GR_CMP_GEQUAL};
    grAlphaTestFunction(alpha_functions[q.alpha_test]);
    grAlphaTestReferenceValue((GrAlpha_t)alpha_ref);
    grChromakeyMode(q.chromakey ? GR_CHROMAKEY_ENABLE : GR_CHROMAKEY_DISABLE);
    grChromakeyValue(CHROMA_KEY);
    grConstantColorValue(constant);
    // Texture, texture x iterated, texture x constant, texture x depth; then the colour's local
    // alone and the texture moved toward the constant or the iterated colour by the alpha local
    // (the sky's); the alpha's local alone, constant or iterated. Colour 6 is untextured: the
    // iterated colour, and the alpha's local alone (iterated below alpha 4).
    const int locals[6] = {GR_COMBINE_LOCAL_ITERATED, GR_COMBINE_LOCAL_ITERATED, GR_COMBINE_LOCAL_CONSTANT,
                           GR_COMBINE_LOCAL_DEPTH,    GR_COMBINE_LOCAL_CONSTANT, GR_COMBINE_LOCAL_ITERATED};
    auto local_alone = [](int local) { return std::array<int, 3>{GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, local}; };
    std::array<int, 3> cc = q.cc == 3 || q.cc == 6 ? local_alone(GR_COMBINE_LOCAL_ITERATED)
                            : q.cc >= 4 ? std::array<int, 3>{GR_COMBINE_FUNCTION_BLEND, GR_COMBINE_FACTOR_ONE_MINUS_LOCAL_ALPHA, locals[q.cc]}
                                        : std::array<int, 3>{GR_COMBINE_FUNCTION_SCALE_OTHER,
                                                             q.cc == 0 ? GR_COMBINE_FACTOR_ONE : GR_COMBINE_FACTOR_LOCAL, locals[q.cc]};
    std::array<int, 3> ac = q.ac >= 4 ? local_alone(locals[q.ac])
                            : q.cc == 6 ? local_alone(GR_COMBINE_LOCAL_ITERATED)
                                        : std::array<int, 3>{GR_COMBINE_FUNCTION_SCALE_OTHER,
                                                             q.ac == 0 ? GR_COMBINE_FACTOR_ONE : GR_COMBINE_FACTOR_LOCAL, locals[q.ac]};
    grColorCombine(cc[0], cc[1], cc[2], GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    grAlphaCombine(ac[0], ac[1], ac[2], GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    const int filter = q.filter ? GR_TEXTUREFILTER_BILINEAR : GR_TEXTUREFILTER_POINT_SAMPLED;
    grTexFilterMode(GR_TMU0, filter, filter);
    const int clamp = q.clamp ? GR_TEXTURECLAMP_CLAMP : GR_TEXTURECLAMP_WRAP;
    grTexClampMode(GR_TMU0, clamp, clamp);
}

// A random triangle near (x, y): some camera-facing (one q), some of one colour, some at the
// depth the buffer holds, some reaching past the frame's right edge.
void random_triangle(float x, float y)
{
    auto r = [](int n) { return os_rand() % n; };
    bool flat_q = r(3) == 0, flat_color = r(3) == 0, at_clear = r(4) == 0;
    float far = r(3) == 0 ? (float)(1 << r(15)) : 1.0f;  // every fog entry, not only the near ones
    Vtx v[3];
    uint32_t color = (uint32_t)os_rand() * 2654435761u;
    for (Vtx &p : v) {
        float w = at_clear ? CLEAR_W : far * (flat_q ? 2.0f + (float)r(5) : 1.5f + (float)r(100) / 20.0f);
        if (flat_q && &p != v)
            w = 1.0f / v[0].q;
        uint32_t argb = flat_color ? color : (uint32_t)os_rand() * 2654435761u ^ (uint32_t)os_rand();
        p = vtx(x + (float)r(640) / 16.0f, y + (float)r(480) / 16.0f, w, (float)(r(1200) - 300), (float)(r(1200) - 300),
                argb);
    }
    grDrawTriangle(&v[0], &v[1], &v[2]);
}

// A picture drawn a texel a pixel at w 1 near (x, y), as pages and sprites are: its rows read
// runs of the 16-texel rows, or reach past a row's end, or start left of the texture.
void random_picture(float x, float y)
{
    auto r = [](int n) { return os_rand() % n; };
    float left = x + (float)r(480) / 16.0f, top = y + (float)r(640) / 16.0f;
    float right = left + (float)(1 + r(20)), bottom = top + (float)(1 + r(4));  // a few rows: each is like the others
    float s = (float)(r(24) - 4) * 16.0f, t = (float)r(64) * 4.0f;
    uint32_t color = (uint32_t)os_rand() * 2654435761u;
    auto corner = [&](float px, float py) {
        uint32_t argb = r(2) ? color : (uint32_t)os_rand() * 2654435761u;
        return vtx(px, py, 1.0f, s + 16.0f * (px - left), t + 16.0f * (py - top), argb);
    };
    quad(corner(left, top), corner(right, top), corner(right, bottom), corner(left, bottom));
}

// The colour and depth of the scene's region after the draws of one state.
std::vector<uint16_t> draw_random_scene(const QuadState &q, unsigned seed, bool quads)
{
    gr_raster_use_quads(quads);
    grDepthMask(FXTRUE);
    for (int x : {0, 560}) {  // only where the triangles reach
        grClipWindow(x, 0, x + 80, 90);
        grBufferClear(0xFF405060, 0, (FxU32)(2 << 12));  // w = 4: exponent 2, mantissa 0
    }
    grClipWindow(0, 0, GR_WIDTH, 90);
    os_srand(seed);
    set_quad_state(q, os_rand() % 256, (uint32_t)os_rand() * 2654435761u);
    for (int i = 0; i < 2; i++)
        random_triangle(0, 0);
    random_triangle(604, 40);  // ragged ends at the frame's right edge
    random_picture(0, 0);
    random_picture(604, 40);
    gr_raster_use_quads(true);
    gr_draw_finish();
    // Copied row by row with memcpy and into the vector at once: this file is built unoptimised,
    // where a push or a fill per pixel was most of the test's time.
    constexpr int ROWS = 90, COLOUR_RUN = 40, DEPTH_RUN = 64;
    uint16_t region[ROWS * (2 * COLOUR_RUN + DEPTH_RUN)];
    uint16_t *out = region;
    auto copy_run = [&out](const uint16_t *from, int n) {
        std::memcpy(out, from, sizeof *out * (size_t)n);
        out += n;
    };
    for (int y = 0; y < ROWS; y++)
        for (int x : {0, 600})
            copy_run(gr_render_target() + y * GR_WIDTH + x, COLOUR_RUN);
    for (int y = 0; y < ROWS; y++)
        copy_run(gr_buffers.depth.data() + y * GR_WIDTH, DEPTH_RUN);
    return std::vector<uint16_t>(region, out);
}

// Every state combination draws random triangles through the quad path and through the
// reference path: the colour and depth must be the same bit for bit.
TEST_F(Glide, QuadPathDrawsLikeTheReferencePath)
{
    // Texels of every alpha, some exactly the chroma key, in ARGB4444.
    load_texture(GR_TMU0, 0, GR_TEXFMT_ARGB_4444, 4, 0, [](int x, int y, int, int) {
        uint32_t n = (uint32_t)(x * 7 + y * 13) * 2654435761u;
        return (x + y) % 5 == 0 ? 0xFF000000u | CHROMA_KEY : n;
    });
    GrFog_t table[64];
    for (int i = 0; i < 64; i++)
        table[i] = (GrFog_t)std::min(255, i * 5);
    grFogTable(table);
    grFogColorValue(0x00A0B0C0);
    // A new set of triangles each run; GLIDE_QUAD_SEED=N repeats the run whose first seed was N.
    const char *given = getenv("GLIDE_QUAD_SEED");
    unsigned base = given ? (unsigned)strtoul(given, nullptr, 10) : (unsigned)getpid() * 100000u;
    // Both widths of the quad path where the processor has both; the widest stays the default.
    for (int lanes : {4, 8}) {
        if (!gr_raster_use_quad_lanes(lanes))
            continue;
        for (int index = 0; index < quad_state_total(); index++) {
            unsigned seed = base + (unsigned)index;
            QuadState q = quad_state(index);
            // States the quad path leaves alone (GREATER, adding one to one) with a few combines
            // only, and the untextured colour with one filter and clamp: the rest say nothing new
            // and the sanitizer build runs the test whole twice.
            bool reference_only = q.depth == 3 || q.blend == 3;
            if ((reference_only && (q.cc > 1 || q.ac > 1)) || (q.cc == 6 && (q.filter || q.clamp)))
                continue;
            grhost_take_slow_states();
            std::vector<uint16_t> quads = draw_random_scene(q, seed, true);
            // The states the game draws with never go one pixel at a time.
            if (!reference_only) {
                ASSERT_EQ(grhost_take_slow_states(), "") << lanes << " lanes, state " << index;
            }
            std::vector<uint16_t> reference = draw_random_scene(q, seed, false);
            if (quads != reference) {
                size_t at = (size_t)(std::mismatch(quads.begin(), quads.end(), reference.begin()).first - quads.begin());
                FAIL() << lanes << " lanes, state " << index << " (fog " << q.fog << ", depth " << q.depth << ", mask "
                       << q.mask << ", blend " << q.blend << ", alpha test " << q.alpha_test << ", chroma key " << q.chromakey << ", colour "
                       << q.cc << ", alpha " << q.ac << ", filter " << q.filter << ", clamp " << q.clamp << "), seed "
                       << seed << " (GLIDE_QUAD_SEED=" << base << "): word " << at << " is " << quads[at] << ", the reference path's " << reference[at];
            }
        }
    }
}

// ---- drawing threads

// A triangle anywhere on the frame, up to its whole height: most touch several bands of rows.
void random_wide_triangle()
{
    auto r = [](int n) { return os_rand() % n; };
    Vtx v[3];
    for (Vtx &p : v)
        p = vtx((float)(r(680 * 16) - 20 * 16) / 16.0f, (float)(r(520 * 16) - 20 * 16) / 16.0f, 1.5f + (float)r(100) / 20.0f,
                (float)(r(1200) - 300), (float)(r(1200) - 300), (uint32_t)os_rand() * 2654435761u ^ (uint32_t)os_rand());
    grDrawTriangle(&v[0], &v[1], &v[2]);
}

// A random rectangle of the frame: x, y, width, height.
std::array<FxU32, 4> random_region()
{
    FxU32 x = (FxU32)(os_rand() % 600), y = (FxU32)(os_rand() % 440);
    return {x, y, 1 + (FxU32)(os_rand() % (640 - x)), 1 + (FxU32)(os_rand() % (480 - y))};
}

// A seeded stream of the calls the drawing threads order with the triangles (states, triangles,
// clears, texture and fog table downloads, LFB writes and reads, buffer choices, swaps, both
// origins), drawn with `threads` drawing threads: what the reads gave, then both colour buffers
// and the depth buffer.
std::vector<uint16_t> draw_random_stream(unsigned seed, int threads)
{
    grGlideInit();
    game_layout();
    grhost_draw_threads(threads);
    os_srand(seed);
    std::vector<uint16_t> seen, image(640 * 480);
    for (uint16_t &p : image)
        p = (uint16_t)os_rand();
    for (int call = 0; call < 400; call++) {
        int kind = os_rand() % 16;
        if (kind == 0) {
            set_quad_state(quad_state(os_rand() % quad_state_total()), os_rand() % 256, (uint32_t)os_rand() * 2654435761u);
        } else if (kind == 1) {
            std::array<FxU32, 4> c = random_region();
            grClipWindow(c[0], c[1], c[0] + c[2], c[1] + c[3]);
            grDepthMask(os_rand() % 2 ? FXTRUE : FXFALSE);
            grBufferClear((uint32_t)os_rand() * 2654435761u, 0, (FxU32)(os_rand() % 0x4000));
            grClipWindow(0, 0, GR_WIDTH, GR_HEIGHT);
        } else if (kind == 2) {
            std::array<FxU32, 4> w = random_region();
            grLfbWriteRegion(os_rand() % 2, w[0], w[1], GR_LFB_SRC_FMT_565, w[2], w[3], FXFALSE, 1280, image.data());
        } else if (kind == 3) {
            std::array<FxU32, 4> w = random_region();
            std::vector<uint16_t> read(w[2] * w[3]);
            grLfbReadRegion(os_rand() % 2, w[0], w[1], w[2], w[3], w[2] * 2, read.data());
            seen.insert(seen.end(), read.begin(), read.end());
        } else if (kind == 4) {
            GrFog_t table[64];
            for (GrFog_t &f : table)
                f = (GrFog_t)os_rand();
            grFogTable(table);
        } else if (kind == 5) {
            int lod = 2 + os_rand() % 4;
            load_texture(GR_TMU0, 0, GR_TEXFMT_ARGB_4444, lod, 0, [](int, int, int, int) { return (uint32_t)os_rand() * 2654435761u; });
        } else if (kind == 6) {
            grRenderBuffer(os_rand() % 2 ? GR_BUFFER_FRONTBUFFER : GR_BUFFER_BACKBUFFER);
            grSstOrigin(os_rand() % 2 ? GR_ORIGIN_LOWER_LEFT : GR_ORIGIN_UPPER_LEFT);
        } else if (kind == 7) {
            grBufferSwap(0);
        } else if (kind == 8) {
            for (int i = 0; i < 300; i++)  // more than the queue holds, now and then
                random_triangle((float)(os_rand() % 600), (float)(os_rand() % 440));
        } else if (kind < 12) {
            random_wide_triangle();
        } else {
            random_triangle((float)(os_rand() % 600), (float)(os_rand() % 440));
        }
    }
    gr_draw_finish();
    for (const auto &c : gr_buffers.color)
        seen.insert(seen.end(), c.begin(), c.end());
    seen.insert(seen.end(), gr_buffers.depth.begin(), gr_buffers.depth.end());
    return seen;
}

// Any count of drawing threads draws every pixel as one thread does, whatever comes between
// the triangles.
TEST_F(Glide, DrawingThreadsDrawTheSamePixels)
{
    // A new stream each run; GLIDE_STREAM_SEED=N repeats the run whose first seed was N.
    const char *given = getenv("GLIDE_STREAM_SEED");
    unsigned base = given ? (unsigned)strtoul(given, nullptr, 10) : (unsigned)getpid() * 1000u;
    for (unsigned seed = base; seed < base + 6; seed++) {
        std::vector<uint16_t> one = draw_random_stream(seed, 1);
        for (int threads : {2, 3, 4}) {
            std::vector<uint16_t> many = draw_random_stream(seed, threads);
            ASSERT_EQ(many.size(), one.size()) << threads << " threads, seed " << seed;
            if (many != one) {
                size_t at = (size_t)(std::mismatch(many.begin(), many.end(), one.begin()).first - many.begin());
                FAIL() << threads << " threads, seed " << seed << " (GLIDE_STREAM_SEED=" << base << "): word " << at
                       << " of " << one.size() << " is " << many[at] << ", one thread's " << one[at];
            }
        }
    }
    grhost_draw_threads(1);
}

// The count the host asks for is the count that draws: the reruns of this program with
// GAME_DRAW_THREADS 2 to 4 draw with that many, not silently with one.
TEST_F(Glide, DrawingThreadCountFollowsTheEnvironment)
{
    const char *given = getenv("GAME_DRAW_THREADS");
    int asked = given ? atoi(given) : 0;
    EXPECT_EQ(gr_draw_threads(), asked >= 1 && asked <= GR_MAX_DRAW_THREADS ? asked : 1)
        << "GAME_DRAW_THREADS=" << (given ? given : "(unset)");
    std::string kept = given ? given : "";
    struct Case {
        const char *value;
        int threads;
    } cases[] = {{"3", 3}, {"1", 1}, {"8", 8}, {"0", 1}, {"9", 1}, {"2x", 1}, {"", 1}};
    for (const Case &c : cases) {
        setenv("GAME_DRAW_THREADS", c.value, 1);
        grGlideInit();
        EXPECT_EQ(gr_draw_threads(), c.threads) << "GAME_DRAW_THREADS=" << c.value;
    }
    if (given)
        setenv("GAME_DRAW_THREADS", kept.c_str(), 1);
    else
        unsetenv("GAME_DRAW_THREADS");
    grGlideInit();
}

// Changing the count with triangles still queued draws every one of them, as one thread does.
TEST_F(Glide, ChangingTheThreadCountDrawsWhatIsQueued)
{
    auto draw = [](int from, int to) {
        grGlideInit();
        game_layout();
        grhost_draw_threads(from);
        os_srand(7);
        for (int i = 0; i < 600; i++) {
            if (i == 300)
                grhost_draw_threads(to);
            random_wide_triangle();
        }
        gr_draw_finish();
        return gr_buffers.color[1 - gr_buffers.front];
    };
    auto one = draw(1, 1);
    for (auto [from, to] : {std::pair{4, 2}, {2, 4}, {3, 1}, {1, 3}, {4, 3}})
        EXPECT_TRUE(draw(from, to) == one) << from << " to " << to << " threads";
    grhost_draw_threads(1);
}

// Ends the program when one of the counters has not moved for a while: a deadlocked test fails
// at once instead of hanging its run until CTest's timeout.
class Watchdog {
public:
    explicit Watchdog(std::vector<const std::atomic<uint64_t> *> counters) : counters_(std::move(counters)), thread_([this] { watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    static constexpr auto STALL = std::chrono::seconds(30);
    std::vector<uint64_t> read() const
    {
        std::vector<uint64_t> now;
        for (const std::atomic<uint64_t> *c : counters_)
            now.push_back(c->load());
        return now;
    }
    void watch()
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (std::vector<uint64_t> seen = read(); !changed_.wait_for(guard, STALL, [&] { return done_; }); seen = read()) {
            std::vector<uint64_t> now = read();
            for (size_t i = 0; i < now.size(); i++)
                if (now[i] == seen[i]) {
                    fprintf(stderr, "watchdog: counter %zu stood at %llu for %lld s: a deadlock\n", i,
                            (unsigned long long)now[i], (long long)STALL.count());
                    std::_Exit(1);
                }
        }
    }
    std::vector<const std::atomic<uint64_t> *> counters_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

// Frame f: the whole screen in one colour of its own, drawn as triangles in bands by every
// thread.
uint32_t frame_color(int f) { return 0xFF000000u | (uint32_t)((f * 37 % 32) << 19 | (f % 64) << 10 | (f / 64 % 32) << 3); }

void draw_frame_of_one_color(int f)
{
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    grDepthBufferMode(GR_DEPTHBUFFER_DISABLE);
    grCullMode(GR_CULL_DISABLE);
    grBufferClear(0xFF000000, 0, GR_WDEPTHVALUE_FARTHEST);
    uint32_t c = frame_color(f);
    for (int y = 0; y < 480; y += 40)
        for (int x = 0; x < 640; x += 40)
            quad(vtx((float)x, (float)y, 1, 0, 0, c), vtx((float)x + 40, (float)y, 1, 0, 0, c),
                 vtx((float)x + 40, (float)y + 40, 1, 0, 0, c), vtx((float)x, (float)y + 40, 1, 0, 0, c));
    grBufferSwap(1);
}

// A second thread (a window's) takes the frames handed over while the game thread draws and
// swaps: it never reaches the drawing queue, each frame it gets is one whole swapped frame, and
// neither thread stalls.
TEST_F(Glide, AnotherThreadTakesWholeFramesWhileTheGameDraws)
{
#ifdef __SANITIZE_THREAD__
    constexpr int FRAMES = 300;  // a frame takes some 60 ms there; its races show in the first few
#else
    constexpr int FRAMES = 1500;
#endif
    for (int threads : {2, 4}) {
        grGlideInit();
        game_layout();
        grhost_draw_threads(threads);
        grhost_hand_over_frames(true);
        std::atomic<uint64_t> drawn{0}, taken{0}, torn{0};
        std::atomic<bool> done{false};
        std::thread taker([&] {
            std::vector<uint8_t> rgb(GRHOST_WIDTH * GRHOST_HEIGHT * 3);
            uint64_t number = 0;
            while (!done) {
                if (!grhost_take_frame(rgb.data(), &number)) {
                    std::this_thread::yield();
                    continue;
                }
                for (size_t i = 3; i < rgb.size(); i += 3)
                    if (memcmp(&rgb[i], &rgb[0], 3) != 0) {
                        torn++;
                        break;
                    }
                taken++;
            }
        });
        {
            Watchdog dog({&drawn, &taken});
            for (int f = 0; f < FRAMES; f++, drawn++)
                draw_frame_of_one_color(f);
            done = true;
            taker.join();
        }
        EXPECT_EQ(torn, 0u) << threads << " threads: frames of more than one colour, of " << taken << " taken";
        EXPECT_GT(taken, 0u) << threads << " threads";
        grhost_hand_over_frames(false);
    }
    grhost_draw_threads(1);
}

// Each swap hands the frame just drawn over: taken on another thread after the swap, frame f
// comes with a number not given before and in frame f's colour (not the one before it).
TEST_F(Glide, EachSwapHandsOverTheFrameJustDrawn)
{
    grGlideInit();
    game_layout();
    grhost_hand_over_frames(true);
    std::vector<uint8_t> rgb(GRHOST_WIDTH * GRHOST_HEIGHT * 3);
    uint64_t number = 0;
    auto take = [&] { return std::async(std::launch::async, [&] { return grhost_take_frame(rgb.data(), &number); }).get(); };
    ASSERT_TRUE(take()) << "the frame shown at the start";
    for (int f = 1; f <= 6; f++) {
        SCOPED_TRACE(f);
        const uint64_t before = number;
        draw_frame_of_one_color(f);
        ASSERT_TRUE(take());
        EXPECT_GT(number, before);
        const uint32_t c = frame_color(f);
        const int r = c >> 19 & 31, g = c >> 10 & 63, b = c >> 3 & 31;
        EXPECT_EQ(int(rgb[0]), (r << 3 | r >> 2));
        EXPECT_EQ(int(rgb[1]), (g << 2 | g >> 4));
        EXPECT_EQ(int(rgb[2]), (b << 3 | b >> 2));
        EXPECT_FALSE(take()) << "frame " << f << " taken twice";
    }
    grhost_hand_over_frames(false);
}

// A window takes its frames as rows of 0x00RRGGBB: every RGB565 value, through two gamma tables
// one after the other on one taking thread (the second must not be shown through the first),
// comes out in the colours the frame taken whole has, pixel for pixel.
TEST_F(Glide, FramesTakenAsRowsHaveTheColoursOfTheFrameTakenWhole)
{
    grGlideInit();
    game_layout();
    std::vector<uint16_t> every(GRHOST_WIDTH * GRHOST_HEIGHT);
    for (size_t i = 0; i < every.size(); i++)
        every[i] = (uint16_t)(i * 40503u);  // odd: each run of 65536 pixels has every value once
    grhost_hand_over_frames(true);
    constexpr int TABLES = 2;
    std::vector<uint8_t> rgb[TABLES];
    std::vector<uint32_t> rows[TABLES];
    std::promise<void> swapped[TABLES], taken[TABLES];
    std::thread taker([&] {
        uint64_t whole = 0, by_rows = 0;
        for (int t = 0; t < TABLES; t++) {
            swapped[t].get_future().wait();
            rgb[t].resize(GRHOST_WIDTH * GRHOST_HEIGHT * 3);
            rows[t].resize(GRHOST_WIDTH * GRHOST_HEIGHT);
            EXPECT_TRUE(grhost_take_frame(rgb[t].data(), &whole));
            EXPECT_TRUE(grhost_take_frame_rows(&by_rows));
            EXPECT_EQ(by_rows, whole);
            for (int y = 0; y < GRHOST_HEIGHT; y++)
                grhost_taken_row(y, &rows[t][(size_t)y * GRHOST_WIDTH]);
            taken[t].set_value();
        }
    });
    std::vector<FxU32> red(256), green(256), blue(256);
    for (int t = 0; t < TABLES; t++) {
        SCOPED_TRACE(t);
        for (int i = 0; i < 256; i++) {
            red[i] = (FxU32)(t ? 255 - i : i * i / 255);
            green[i] = (FxU32)(t ? i / 2 : 255 - i / 3);
            blue[i] = (FxU32)(t ? (i * 7) & 255 : i);
        }
        grLoadGammaTable(256, red.data(), green.data(), blue.data());
        EXPECT_TRUE(grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 0, 0, GR_LFB_SRC_FMT_565, GRHOST_WIDTH, GRHOST_HEIGHT,
                                     FXFALSE, GRHOST_WIDTH * 2, every.data()));
        grBufferSwap(1);
        swapped[t].set_value();
        taken[t].get_future().wait();
        int wrong = 0;
        for (size_t i = 0; i < rows[t].size() && wrong < 5; i++) {
            const uint8_t *c = &rgb[t][3 * i];
            uint32_t whole = (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
            if (rows[t][i] != whole) {
                wrong++;
                ADD_FAILURE() << "pixel " << i << ": rows give " << std::hex << rows[t][i] << ", the whole frame "
                              << whole;
            }
        }
    }
    taker.join();
    grhost_hand_over_frames(false);
}

#ifdef GR_CHECK_OWNER
// Only the thread that draws reaches the drawing queue: another one ends the program at its
// first call rather than deadlock both. A thread that takes the drawing over may draw, and once
// it has ended the first draws again.
TEST_F(Glide, ACallFromAThreadThatDoesNotDrawEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<uint8_t> rgb(GRHOST_WIDTH * GRHOST_HEIGHT * 3);
    EXPECT_DEATH(std::thread([&] { grhost_front_rgb(rgb.data()); }).join(),
                 "glide: gr_draw_finish called from a thread other than the one that draws");
    EXPECT_DEATH(std::thread([] { random_triangle(10, 10); }).join(), "glide: drawing called from a thread");
    EXPECT_DEATH(std::thread([] { grhost_draw_threads(3); }).join(), "glide: grhost_draw_threads called from a thread");
    std::thread([] {
        grhost_draw_on_this_thread();
        draw_frame_of_one_color(1);
    }).join();
    draw_frame_of_one_color(2);
    grhost_front_rgb(rgb.data());
    EXPECT_EQ(rgb[0], (frame_color(2) >> 16 & 0xF8) | (frame_color(2) >> 21 & 7));
}
#endif

// A picture whose first s lies just short of a texel's edge: the sum of its steps pixel by pixel
// rounds onto the next edge, so the second pixel reads two texels on, not one.
TEST_F(Glide, PictureStepsRoundingOntoATexelsEdge)
{
    load_texture(GR_TMU0, 0, GR_TEXFMT_RGB_565, 4, 0);
    const float s = 8.0f - 0x1p-20f;  // the first pixel's s: 16 - 2^-20, one step 16
    std::vector<uint16_t> drawn[2];
    for (bool quads : {false, true}) {
        gr_raster_use_quads(quads);
        grBufferClear(0, 0, GR_WDEPTHVALUE_FARTHEST);
        quad(vtx(0, 0, 1, s, 0), vtx(2, 0, 1, s + 32, 0), vtx(2, 4, 1, s + 32, 64), vtx(0, 4, 1, s, 64));
        drawn[quads].resize(2 * 4);
        ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 2, 4, 4, drawn[quads].data()));
    }
    gr_raster_use_quads(true);
    EXPECT_EQ(drawn[true], drawn[false]);
}

TEST_F(Glide, EveryTextureFormat)
{
    const int formats[] = {GR_TEXFMT_RGB_332,   GR_TEXFMT_ALPHA_8,    GR_TEXFMT_INTENSITY_8,
                           GR_TEXFMT_ALPHA_INTENSITY_44, GR_TEXFMT_P_8, GR_TEXFMT_ARGB_8332,
                           GR_TEXFMT_RGB_565,   GR_TEXFMT_ARGB_1555,  GR_TEXFMT_ARGB_4444,
                           GR_TEXFMT_ALPHA_INTENSITY_88};
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; i++)
        palette[i] = ((i & 15) * 17) << 16 | ((i >> 4) * 17) << 8 | 0x80;
    grTexDownloadTable(GR_TEXTABLE_PALETTE, palette);
    grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
    grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_CONSTANT,
                   GR_COMBINE_OTHER_TEXTURE, 0);
    for (int i = 0; i < 10; i++) {
        uint32_t address = (uint32_t)i * 0x1000;
        load_texture(GR_TMU0, address, formats[i], 4, 0);
        float x = 4 + 31.0f * (i % 5), y = 8 + 56.0f * (i / 5);
        rect(x, y, x + 28, y + 48);
    }
    expect_golden("texture_formats");
}

TEST_F(Glide, FilteringWrappingAndClamping)
{
    load_texture(GR_TMU0, 0, GR_TEXFMT_RGB_565, 3, 0);
    rect(4, 4, 76, 56);  // point, magnified
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
    rect(84, 4, 156, 56);  // bilinear
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
    rect(4, 64, 76, 116, 1.0f, 768.0f);  // wrap: three repeats each way
    grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_CLAMP, GR_TEXTURECLAMP_CLAMP);
    rect(84, 64, 156, 116, 1.0f, 768.0f);  // clamp: the last row and column stretch
    expect_golden("filter_wrap_clamp");
}

TEST_F(Glide, WideTextureAndPerspective)
{
    // 64x16 (aspect 4:1): s runs 0..256 across the 64 texels, t 0..64 down the 16 rows.
    load_texture(GR_TMU0, 0, GR_TEXFMT_RGB_565, 6, 2);
    quad(vtx(8, 8, 1, 0, 0), vtx(152, 8, 1, 256, 0), vtx(152, 40, 1, 256, 64), vtx(8, 40, 1, 0, 64));
    // A floor receding: near edge at w 1, far edge at w 8.
    load_texture(GR_TMU0, 0x1000, GR_TEXFMT_RGB_565, 5, 0);
    quad(vtx(60, 50, 8, 0, 0), vtx(100, 50, 8, 1024, 0), vtx(156, 116, 1, 1024, 1024), vtx(4, 116, 1, 0, 1024));
    expect_golden("wide_texture_receding");
}

TEST_F(Glide, PartialDownloadReplacesRows)
{
    load_texture(GR_TMU0, 0x100, GR_TEXFMT_RGB_565, 5, 0);
    rect(8, 8, 72, 72);
    // Rows 8 .. 23 become stripes, as the background substitution sends them 16 at a time.
    std::vector<uint8_t> rows = texels(GR_TEXFMT_RGB_565, 5, 0, [](int x, int, int, int) {
        return (x & 4) ? 0xFFFFFFFFu : 0xFFFF0000u;
    });
    ASSERT_TRUE(grTexDownloadMipMapLevelPartial(GR_TMU0, 0x100, 5, 5, 0, GR_TEXFMT_RGB_565,
                                                GR_MIPMAPLEVELMASK_BOTH, rows.data(), 8, 23));
    rect(88, 8, 152, 72);
    expect_golden("partial_download");
}

// ---- geometry

// A mipmap whose level lod is one flat colour, distinct per level.
uint32_t level_color(int lod) { return 0xFF000000u | (uint32_t)(lod * 0x1F2B37); }

std::vector<uint8_t> mipmap_bytes(int large, int small, int format)
{
    std::vector<uint8_t> all;
    for (int lod = large; lod >= small; lod--) {
        std::vector<uint8_t> level = texels(format, lod, 0, [&](int, int, int, int) { return level_color(lod); });
        all.insert(all.end(), level.begin(), level.end());
    }
    return all;
}

uint16_t back_pixel(int x, int y)
{
    uint16_t pixel = 0;
    EXPECT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, (FxU32)x, (FxU32)y, 1, 1, 2, &pixel));
    return pixel;
}

uint16_t rgb565(uint32_t c) { return encode16(GR_TEXFMT_RGB_565, c); }

// The level drawn for a 64-texel texture squeezed into squares of several sizes: one level
// down for each halving, the nearest level in between.
TEST_F(Glide, MipmapLevelFollowsTexelsPerPixel)
{
    std::vector<uint8_t> bytes = mipmap_bytes(6, 0, GR_TEXFMT_RGB_565);
    GrTexInfo info = {0, 6, 0, GR_TEXFMT_RGB_565, bytes.data()};
    grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexMipMapMode(GR_TMU0, GR_MIPMAP_NEAREST, FXFALSE);
    struct Case {
        int pixels, level;
    };
    const Case cases[] = {{128, 6}, {64, 6}, {48, 6}, {40, 5}, {32, 5}, {16, 4}, {8, 3}, {4, 2}};
    for (const Case &c : cases) {
        grBufferClear(0, 0, GR_WDEPTHVALUE_FARTHEST);
        rect(0, 0, (float)c.pixels, (float)c.pixels);
        EXPECT_EQ(back_pixel(1, 1), rgb565(level_color(c.level))) << c.pixels << " pixels";
    }
    // A whole level downloaded again shows at once; the others stay.
    std::vector<uint8_t> red = texels(GR_TEXFMT_RGB_565, 5, 0, [](int, int, int, int) { return 0xFFF80000u; });
    ASSERT_TRUE(grTexDownloadMipMapLevel(GR_TMU0, 0, 5, 6, 0, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, red.data()));
    const Case after[] = {{64, 6}, {32, 5}, {16, 4}};
    for (const Case &c : after) {
        grBufferClear(0, 0, GR_WDEPTHVALUE_FARTHEST);
        rect(0, 0, (float)c.pixels, (float)c.pixels);
        EXPECT_EQ(back_pixel(1, 1), c.level == 5 ? 0xF800 : rgb565(level_color(c.level))) << c.pixels << " pixels";
    }
}

// At one texel per pixel the magnifying filter applies: bilinear there blends a checkerboard
// shifted by half a texel into grey, point sampling (the minifying filter) would not.
TEST_F(Glide, OneTexelPerPixelMagnifies)
{
    load_texture(GR_TMU0, 0, GR_TEXFMT_RGB_565, 6, 0,
                 [](int x, int y, int, int) { return ((x + y) & 1) ? 0xFFFFFFFFu : 0xFF000000u; });
    struct Case {
        int min_filter, mag_filter;
        bool grey;
    };
    const Case cases[] = {{GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_BILINEAR, true},
                          {GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_POINT_SAMPLED, false}};
    for (const Case &c : cases) {
        grTexFilterMode(GR_TMU0, c.min_filter, c.mag_filter);
        grBufferClear(0, 0, GR_WDEPTHVALUE_FARTHEST);
        quad(vtx(0, 0, 1, 2, 0), vtx(64, 0, 1, 258, 0), vtx(64, 64, 1, 258, 256), vtx(0, 64, 1, 2, 256));
        uint16_t p = back_pixel(10, 10);
        EXPECT_EQ(p != 0 && p != 0xFFFF, c.grey) << std::hex << p;
    }
}

TEST_F(Glide, ClipsTrianglesReachingPastEveryEdge)
{
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    Vtx a = vtx(-300, 240, 1, 0, 0, 0xFFFF0000), b = vtx(320, -400, 1, 0, 0, 0xFF00FF00),
        c = vtx(1000, 700, 1, 0, 0, 0xFF0000FF);
    grDrawTriangle(&a, &b, &c);
    Vtx d = vtx(-50, 600, 1, 0, 0, 0xFFFFFF00), e = vtx(100, 400, 1, 0, 0, 0xFFFFFF00),
        f = vtx(200, 900, 1, 0, 0, 0xFFFFFF00);
    grDrawTriangle(&d, &e, &f);
    expect_golden("clip_all_edges", 640, 480);
}

TEST_F(Glide, SharedEdgesTouchEachPixelOnce)
{
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
    grBufferClear(0, 0, GR_WDEPTHVALUE_FARTHEST);
    grDepthBufferFunction(GR_CMP_ALWAYS);
    grDepthMask(FXFALSE);
    // A fan of 24 slivers around an off-grid centre, and a strip of skewed quads: every
    // pixel whose centre is inside gets exactly one contribution of 0x10.
    std::vector<Vtx> fan;
    fan.push_back(vtx(80.3f, 60.7f, 1, 0, 0, 0xFF100000));
    for (int i = 0; i <= 24; i++) {
        float angle = (float)i * 6.2831853f / 24.0f;
        fan.push_back(vtx(80.3f + 50.0f * std::cos(angle), 60.7f + 50.0f * std::sin(angle), 1, 0, 0, 0xFF100000));
    }
    std::vector<const void *> pointers;
    for (const Vtx &v : fan)
        pointers.push_back(&v);
    grDrawVertexArray(GR_TRIANGLE_FAN, (FxU32)pointers.size(), pointers.data());
    for (int i = 0; i < 6; i++) {
        float x = 200.0f + 23.37f * i;
        quad(vtx(x, 10.25f, 1, 0, 0, 0xFF100000), vtx(x + 23.37f, 13.6f, 1, 0, 0, 0xFF100000),
             vtx(x + 30.1f, 90.9f, 1, 0, 0, 0xFF100000), vtx(x + 6.73f, 87.1f, 1, 0, 0, 0xFF100000));
    }
    std::vector<uint16_t> pixels(640 * 120);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, 120, 1280, pixels.data()));
    int covered = 0;
    for (uint16_t p : pixels) {
        ASSERT_TRUE(p == 0 || p == (0x10 >> 3) << 11) << "pixel touched twice: " << p;
        covered += p != 0;
    }
    // Nothing missing either: the area of the polygon and the quads, to within their rims.
    double expected = 0.5 * 24 * 50 * 50 * std::sin(6.2831853 / 24) + 6 * (23.37 * 77.3);
    EXPECT_NEAR(covered, expected, 0.03 * expected);
}

TEST_F(Glide, FansAndCulling)
{
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    auto hexagon = [](float cx, float cy, bool clockwise, uint32_t color) {
        std::vector<Vtx> v;
        for (int i = 0; i < 6; i++) {
            float angle = (clockwise ? 1.0f : -1.0f) * (float)i * 6.2831853f / 6.0f;
            v.push_back(vtx(cx + 30.0f * std::cos(angle), cy + 30.0f * std::sin(angle), 1, 0, 0,
                            color | (uint32_t)(i * 40) << 8));
        }
        std::vector<const void *> p;
        for (const Vtx &x : v)
            p.push_back(&x);
        grDrawVertexArray(GR_TRIANGLE_FAN, 6, p.data());
    };
    grCullMode(GR_CULL_DEFAULT_WORD);  // culls negative area: the counter-clockwise one goes
    hexagon(40, 40, true, 0xFFFF0000);
    hexagon(120, 40, false, 0xFFFF0000);
    grCullMode(GR_CULL_POSITIVE);
    hexagon(40, 84, true, 0xFF0000FF);
    hexagon(120, 84, false, 0xFF0000FF);
    expect_golden("fans_and_culling");
}

TEST_F(Glide, VertexFormatWithFloatAlpha)
{
    // The game's format 3: texture coordinates and a float alpha at byte 20.
    grVertexLayout(GR_PARAM_PARGB, 20, GR_PARAM_DISABLE);
    grVertexLayout(GR_PARAM_A, 20, GR_PARAM_ENABLE);
    load_texture(GR_TMU0, 0, GR_TEXFMT_RGB_565, 5, 0);
    grAlphaCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
    struct {
        float x, y, q, s, t, a;
    } v[4] = {{8, 8, 1, 0, 0, 255}, {152, 8, 1, 256, 0, 0}, {152, 112, 1, 256, 256, 0}, {8, 112, 1, 0, 256, 255}};
    const void *p[4] = {&v[0], &v[1], &v[2], &v[3]};
    grDrawVertexArray(GR_TRIANGLE_FAN, 4, (void *)p);
    expect_golden("float_alpha");
}

// ---- lower-left origin

std::vector<uint8_t> presented_frame()
{
    grBufferSwap(0);
    std::vector<uint8_t> rgb(GRHOST_WIDTH * GRHOST_HEIGHT * 3);
    grhost_front_rgb(rgb.data());
    return rgb;
}

// A scene with a clip window, a perspective texture, Gouraud colours and two fans of opposite
// turns of which `cull` drops one, every y given through `y`; coordinates sit on the 1/16 pixel
// grid so that mirroring them is exact.
void origin_scene(float (*y)(float), int cull)
{
    grClipWindow(0, 0, 640, 480);
    grBufferClear(0xFF203040, 0, GR_WDEPTHVALUE_FARTHEST);
    grClipWindow(0, (FxU32)std::min(y(20), y(400)), 640, (FxU32)std::max(y(20), y(400)));
    grBufferClear(0xFF405060, 0, GR_WDEPTHVALUE_FARTHEST);
    load_texture(GR_TMU0, 0, GR_TEXFMT_RGB_565, 5, 0);
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
    quad(vtx(200, y(150), 8, 0, 0), vtx(300, y(150), 8, 1024, 0), vtx(420, y(5), 1, 1024, 1024, 0xFF80FF80),
         vtx(60, y(5), 1, 0, 1024, 0xFFFF8080));
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    grCullMode(cull);
    for (int k = 0; k < 2; k++) {
        std::vector<Vtx> v;
        for (int i = 0; i < 7; i++) {
            float angle = (k ? 1.0f : -1.0f) * (float)i * 6.2831853f / 7.0f;
            float px = std::round((160.0f + 240.0f * k + 90.0f * std::cos(angle)) * 16) / 16;
            float py = std::round((300.0f + 90.0f * std::sin(angle)) * 16) / 16;
            v.push_back(vtx(px, y(py), 1, 0, 0, 0xFF2040FF | (uint32_t)(i * 36) << 16));
        }
        std::vector<const void *> p;
        for (const Vtx &x : v)
            p.push_back(&x);
        grDrawVertexArray(GR_TRIANGLE_FAN, (FxU32)p.size(), p.data());
    }
}

// The same scene with y down and, mirrored, with y up shows the same picture: vertices and the
// clip window follow the origin, the frame stays top row first. Mirroring turns every triangle
// the other way in the caller's y, so the opposite cull mode drops the same fan.
TEST_F(Glide, LowerLeftOriginShowsAMirroredSceneTheSame)
{
    origin_scene([](float y) { return y; }, GR_CULL_NEGATIVE);
    std::vector<uint8_t> down = presented_frame();
    ASSERT_TRUE(
        grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_LOWER_LEFT, 2, 1));
    game_layout();
    origin_scene([](float y) { return 480.0f - y; }, GR_CULL_POSITIVE);
    std::vector<uint8_t> up = presented_frame();
    int differing = 0;
    for (size_t i = 0; i < down.size(); i += 3)
        differing += down[i] != up[i] || down[i + 1] != up[i + 1] || down[i + 2] != up[i + 2];
    EXPECT_EQ(differing, 0);
    // The picture is not trivially the same: one fan is drawn, the clip window left the
    // bottom 80 rows alone.
    auto at = [&](int x, int row) {
        return std::vector<uint8_t>(up.begin() + (row * 640 + x) * 3, up.begin() + (row * 640 + x) * 3 + 3);
    };
    EXPECT_EQ(at(160, 300), at(5, 300));
    EXPECT_NE(at(400, 300), at(5, 300));
    EXPECT_NE(at(5, 470), at(5, 300));
    EXPECT_EQ(at(5, 470), at(5, 10));
}

TEST_F(Glide, LowerLeftOriginPutsYZeroAtTheBottom)
{
    grSstOrigin(GR_ORIGIN_LOWER_LEFT);
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    const uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    rect(0, 0, 16, 8, 1.0f, 256.0f, red);  // the caller's rows 0 .. 7
    // Through the LFB in the same origin: rows 0 .. 7 from the bottom, bottom row first.
    std::vector<uint16_t> region(16 * 10);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 16, 10, 32, region.data()));
    for (int row = 0; row < 10; row++)
        EXPECT_EQ(region[row * 16 + 3], row < 8 ? 0xF800 : 0x2188) << "row " << row;
    // Presented top row first: the rectangle is in the last 8 rows of the picture.
    std::vector<uint8_t> frame = presented_frame();
    for (int row : {0, 471, 472, 479})
        EXPECT_EQ(frame[(row * 640 + 3) * 3], row >= 472 ? 0xFF : 0x21) << "presented row " << row;
}

// The cull mode keeps its meaning in the caller's coordinates: a triangle of positive area
// (b - a) x (c - a) in the caller's y survives GR_CULL_NEGATIVE in either origin.
TEST_F(Glide, CullingSignFollowsTheCallersY)
{
    struct Case {
        int origin, mode;
        bool positive_drawn, negative_drawn;
    } cases[] = {
        {GR_ORIGIN_UPPER_LEFT, GR_CULL_NEGATIVE, true, false}, {GR_ORIGIN_UPPER_LEFT, GR_CULL_POSITIVE, false, true},
        {GR_ORIGIN_LOWER_LEFT, GR_CULL_NEGATIVE, true, false}, {GR_ORIGIN_LOWER_LEFT, GR_CULL_POSITIVE, false, true},
        {GR_ORIGIN_LOWER_LEFT, GR_CULL_DISABLE, true, true},
    };
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, 0, GR_COMBINE_LOCAL_ITERATED, 0, 0);
    Vtx a = vtx(0, 0, 1, 0, 0), b = vtx(40, 0, 1, 0, 0), c = vtx(0, 40, 1, 0, 0);  // area +1600
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << k.origin << ", cull " << k.mode);
        grSstOrigin(k.origin);
        grCullMode(k.mode);
        for (bool positive : {true, false}) {
            grBufferClear(0, 0, GR_WDEPTHVALUE_FARTHEST);
            if (positive)
                grDrawTriangle(&a, &b, &c);
            else
                grDrawTriangle(&a, &c, &b);
            uint16_t pixel = 0;
            ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 5, 5, 1, 1, 2, &pixel));
            EXPECT_EQ(pixel != 0, positive ? k.positive_drawn : k.negative_drawn) << (positive ? "+" : "-");
        }
    }
}

// ---- buffers

TEST_F(Glide, LfbWriteThenReadRoundTrips)
{
    std::vector<uint16_t> image(64 * 32);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = (uint16_t)(i * 2654435761u >> 16);
    ASSERT_TRUE(grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 600, 440, GR_LFB_SRC_FMT_565, 40, 32, FXFALSE, 128,
                                 image.data()));
    std::vector<uint16_t> back(40 * 32);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 600, 440, 40, 32, 80, back.data()));
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 40; x++)
            ASSERT_EQ(back[y * 40 + x], image[y * 64 + x]);
    // After the swap the same pixels are the front buffer's.
    grBufferSwap(1);
    std::vector<uint16_t> front(40 * 32);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 600, 440, 40, 32, 80, front.data()));
    EXPECT_EQ(front, back);
    // With y from the bottom the same region is rows 8 .. 39, its first row the lowest.
    grSstOrigin(GR_ORIGIN_LOWER_LEFT);
    std::vector<uint16_t> up(40 * 32);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 600, 8, 40, 32, 80, up.data()));
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 40; x++)
            ASSERT_EQ(up[y * 40 + x], image[(31 - y) * 64 + x]);
    // A write with y from the bottom reads back the same in that origin.
    ASSERT_TRUE(grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 3, 0, GR_LFB_SRC_FMT_565, 40, 32, FXFALSE, 128,
                                 image.data()));
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 3, 0, 40, 32, 80, up.data()));
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 40; x++)
            ASSERT_EQ(up[y * 40 + x], image[y * 64 + x]);
}

// ARGB1555 pixels land as RGB565: green widened to six bits, alpha dropped.
TEST_F(Glide, LfbWriteOf1555Converts)
{
    struct Case {
        uint16_t argb1555, rgb565;
    };
    const Case cases[] = {{0x7FFF, 0xFFFF}, {0x8000, 0x0000}, {0x7C00, 0xF800}, {0x03E0, 0x07E0},
                          {0x001F, 0x001F}, {0x0020, 0x0040}, {0x8600, 0x0C20}, {0x0200, 0x0420}};
    for (const Case &c : cases) {
        ASSERT_TRUE(grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 7, 9, GR_LFB_SRC_FMT_1555, 1, 1, FXFALSE, 2,
                                     (void *)&c.argb1555));
        EXPECT_EQ(back_pixel(7, 9), c.rgb565) << std::hex << c.argb1555;
    }
}

TEST_F(Glide, GammaAppliesOnlyWhenPresented)
{
    FxI32 entries = 0;
    ASSERT_EQ(grGet(GR_GAMMA_TABLE_ENTRIES, 4, &entries), 4u);
    ASSERT_EQ(entries, 256);
    std::vector<FxU32> red(256), green(256), blue(256);
    for (int i = 0; i < 256; i++) {
        red[i] = (FxU32)(255 - i);
        green[i] = (FxU32)(i / 2);
        blue[i] = (FxU32)i;
    }
    grLoadGammaTable(256, red.data(), green.data(), blue.data());
    grBufferClear(0xFFFFFFFF, 0, GR_WDEPTHVALUE_FARTHEST);
    grBufferSwap(0);
    uint16_t pixel;
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 5, 5, 1, 1, 2, &pixel));
    EXPECT_EQ(pixel, 0xFFFF);
    std::vector<uint8_t> rgb = front_region(1, 1);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{0, 127, 255}));
}

// ---- queries and refused calls

TEST_F(Glide, QueriesTheGameMakes)
{
    float viewport[4] = {};
    ASSERT_EQ(grGet(GR_VIEWPORT, 16, (FxI32 *)viewport), 16u);
    EXPECT_EQ(viewport[2], 640.0f);
    EXPECT_EQ(viewport[3], 480.0f);
    FxI32 fog = 0;
    ASSERT_EQ(grGet(GR_FOG_TABLE_ENTRIES, 4, &fog), 4u);
    EXPECT_EQ(fog, 64);
    FxI32 tmus = 0;
    ASSERT_EQ(grGet(GR_NUM_TMU, 4, &tmus), 4u);
    EXPECT_EQ(tmus, 2);
}

// Runs `call`, expects `text` on stderr and the frame unchanged by a following draw.
void expect_refused(const std::function<void()> &call, const std::string &text)
{
    testing::internal::CaptureStderr();
    call();
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find(text), std::string::npos) << "stderr was: " << output;
}

// A vertex of eight floats: x, y, q, s, t, r, g, b; alpha in a ninth.
struct FloatVertex {
    float x, y, q, s, t, r, g, b, a;
};

void float_color_layout()
{
    grVertexLayout(GR_PARAM_PARGB, 20, GR_PARAM_DISABLE);
    grVertexLayout(GR_PARAM_RGB, 20, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_A, 32, GR_PARAM_ENABLE);
}

void draw_float_triangle(const FloatVertex &bad)
{
    FloatVertex a = {0, 0, 1, 0, 0, 9, 9, 9, 9}, b = {60, 0, 1, 0, 0, 9, 9, 9, 9};
    grDrawTriangle(&a, &b, &bad);
}

// Texture coordinates and colours that are not numbers would reach integer conversions:
// such triangles are refused like vertices off the screen, drawing on or off. The first refusal
// of a second is described, the others counted and reported when the second is over.
TEST_F(Glide, BadVertexValuesAreRefusedAndCounted)
{
    os_clock_use_virtual();
    float_color_layout();
    const float nan = NAN, inf = INFINITY;
    struct Case {
        FloatVertex vertex;
        const char *text;
    };
    const Case cases[] = {
        {{30, 40, 1, nan, 0, 9, 9, 9, 9}, "texture coordinate"},
        {{30, 40, 1, 0, inf, 9, 9, 9, 9}, "texture coordinate"},
        {{30, 40, 1, 0, -inf, 9, 9, 9, 9}, "texture coordinate"},
        {{30, 40, 1, 0, 0, nan, 9, 9, 9}, "colour or alpha"},
        {{30, 40, 1, 0, 0, 9, 9, nan, 9}, "colour or alpha"},
        {{30, 40, 1, 0, 0, 9, 9, 9, nan}, "colour or alpha"},
    };
    for (bool drawing : {true, false}) {
        SCOPED_TRACE(drawing ? "drawing" : "drawing off");
        grhost_set_drawing(drawing);
        for (const Case &c : cases) {
            os_clock_advance_ms(1000);
            expect_refused([&] { draw_float_triangle(c.vertex); }, c.text);
        }
    }
    grhost_set_drawing(true);
    os_clock_advance_ms(1000);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; i++)
        draw_float_triangle(cases[0].vertex);
    os_clock_advance_ms(999);
    grBufferSwap(0);
    std::string within = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(within.begin(), within.end(), '\n'), 1) << within;
    testing::internal::CaptureStderr();
    os_clock_advance_ms(1);
    grBufferSwap(0);
    draw_float_triangle(cases[3].vertex);
    std::string after = testing::internal::GetCapturedStderr();
    EXPECT_NE(after.find("glide: 99 more triangles refused in the last 1.0 s\nglide: triangle refused: vertex (30, 40) "
                         "with a colour"),
              std::string::npos)
        << after;
    os_clock_use_real();
}

// Valid slivers, one subpixel off a line, with steep colours and texture coordinates near the
// float range: drawn without a refusal (the sanitizer build checks every conversion).
TEST_F(Glide, SliversWithSteepAttributesDraw)
{
    float_color_layout();
    load_texture(GR_TMU0, 0, GR_TEXFMT_RGB_565, 4, 0);
    grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    os_srand(77);
    auto coordinate = [] { return (float)(os_rand() % 8000) / 16.0f; };
    auto extreme = [] { return (os_rand() & 1 ? 1.0f : -1.0f) * 3.0e38f / (float)(1 + os_rand() % 4); };
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2000; i++) {
        float x = coordinate() * 1.2f, y = coordinate() * 0.9f, dx = coordinate() - 250, dy = coordinate() - 250;
        float k = (float)(1 + os_rand() % 3);
        FloatVertex a = {x, y, 1, extreme(), 0, 0, 0, 0, 255};
        FloatVertex b = {x + dx * k, y + dy * k, 0.5f, 0, extreme(), 255, 0, 255, 0};
        FloatVertex c = {x + dx + 0.0625f, y + dy, 1.0e-30f, extreme(), extreme(), 0, 255, 0, 255};
        grDrawTriangle(&a, &b, &c);
        grDrawTriangle(&a, &c, &b);
    }
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output, "");
}

TEST_F(Glide, BadCallsAreReportedAndRefused)
{
    FxI32 buffer[4];
    uint16_t pixels[4];
    uint8_t bytes[2 * 256 * 256] = {};
    GrTexInfo huge = {8, 8, 0, GR_TEXFMT_RGB_565, bytes};
    expect_refused([&] { EXPECT_EQ(grGet(0x999, 16, buffer), 0u); }, "grGet(0x999): unknown query");
    expect_refused([&] { EXPECT_EQ(grGet(GR_VIEWPORT, 8, buffer), 0u); }, "needs 16 bytes, given 8");
    expect_refused([] { grVertexLayout(0x77, 0, GR_PARAM_ENABLE); }, "grVertexLayout(0x77");
    expect_refused([] { grAlphaBlendFunction(9, 0, 4, 0); }, "unknown factor");
    expect_refused([] { grColorCombine(3, 7, 1, 1, 0); }, "unknown value");
    expect_refused([] { grCullMode(5); }, "grCullMode(5)");
    expect_refused([] { grTexCombine(2, 1, 0, 1, 0, 0, 0); }, "no texture unit 2");
    expect_refused([&] { grTexDownloadMipMap(GR_TMU0, grTexMaxAddress(GR_TMU0) - 1000, 3, &huge); }, "outside");
    expect_refused([&] { grTexSource(GR_TMU1, 0xFFFFFFF0, 3, &huge); }, "outside");
    expect_refused(
        [&] {
            EXPECT_FALSE(grTexDownloadMipMapLevelPartial(GR_TMU0, 0, 5, 5, 0, GR_TEXFMT_RGB_565, 3, bytes, 30, 40));
        },
        "rows 30 .. 40");
    expect_refused([&] { EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 639, 0, 2, 1, 4, pixels)); },
                   "outside the 640x480 screen");
    expect_refused(
        [&] { EXPECT_FALSE(grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 0, 479, GR_LFB_SRC_FMT_565, 1, 2, 0, 2, pixels)); },
        "outside the 640x480 screen");
    expect_refused([] { grDrawVertexArray(1, 3, nullptr); }, "no vertex pointers");
    expect_refused([] { grSstOrigin(2); }, "grSstOrigin(2)");
    expect_refused([] { EXPECT_EQ(grSstWinOpen(0, GR_RESOLUTION_640x480, 0, GR_COLORFORMAT_ARGB, 7, 2, 1), 0u); },
                   "origin 7");
    Vtx far = vtx(1.0e9f, 0, 1, 0, 0), a = vtx(0, 0, 1, 0, 0), b = vtx(10, 10, 1, 0, 0);
    expect_refused([&] { grDrawTriangle(&a, &b, &far); }, "triangle refused");

    // The state the refused calls would have changed is untouched: the default draw still
    // renders (texture, no blending, depth LESS).
    load_texture(GR_TMU0, 0, GR_TEXFMT_RGB_565, 4, 0);
    rect(8, 8, 152, 112);
    expect_golden("after_refused_calls");
}

// ---- drawing off

// Off, the calls that draw leave both colour buffers and the depth buffer as they were, and a
// bad triangle is refused as ever; on again, the same calls draw.
TEST_F(Glide, DrawingOffChangesNoPixelButRefusesAsEver)
{
    auto buffers = [] {
        std::vector<uint16_t> all(gr_buffers.color[0].begin(), gr_buffers.color[0].end());
        all.insert(all.end(), gr_buffers.color[1].begin(), gr_buffers.color[1].end());
        all.insert(all.end(), gr_buffers.depth.begin(), gr_buffers.depth.end());
        return all;
    };
    load_texture(GR_TMU0, 0, GR_TEXFMT_RGB_565, 4, 0);
    grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
    grDepthMask(FXTRUE);
    const std::vector<uint16_t> before = buffers();
    uint16_t white[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    auto draw_all = [&] {
        grBufferClear(0xFFFFFFFF, 0, 0);
        rect(8, 8, 152, 112, 2.0f);
        EXPECT_TRUE(grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 0, 0, GR_LFB_SRC_FMT_565, 2, 2, FXFALSE, 4, white));
    };
    grhost_set_drawing(false);
    draw_all();
    EXPECT_EQ(buffers(), before);
    Vtx far = vtx(1.0e9f, 0, 1, 0, 0), a = vtx(0, 0, 1, 0, 0), b = vtx(10, 10, 1, 0, 0);
    expect_refused([&] { grDrawTriangle(&a, &b, &far); }, "triangle refused");
    grhost_set_drawing(true);
    draw_all();
    EXPECT_NE(buffers(), before);
}

}  // namespace
