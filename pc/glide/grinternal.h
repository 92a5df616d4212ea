// State shared by the rasterizer's files. One screen, one set of state, set by the game thread;
// the drawing threads only draw the triangles it queues (grqueue.cpp).
#pragma once
#include "glide.h"

#include <array>
#include <cstdint>

constexpr int GR_WIDTH = 640;
constexpr int GR_HEIGHT = 480;
constexpr int GR_PIXELS = GR_WIDTH * GR_HEIGHT;
constexpr int GR_NUM_TMUS = 2;
constexpr uint32_t GR_TMU_MEMORY = 4u << 20;  // bytes per texture unit
constexpr int GR_FOG_ENTRIES = 64;
constexpr int GR_GAMMA_ENTRIES = 256;
constexpr int GR_MAX_LOD = 8;  // 256 texels

struct GrCombine {
    int function, factor, local, other, invert;
};

struct GrTexCombine {
    int rgb_function, rgb_factor, alpha_function, alpha_factor, rgb_invert, alpha_invert;
};

struct GrTexSourceState {
    bool valid;
    uint32_t start;
    int small_lod, large_lod, aspect, format;
};

struct GrTmuState {
    GrTexSourceState source;
    GrTexCombine combine;
    int min_filter, mag_filter, clamp_s, clamp_t, mipmap;
};

// Byte offsets of the vertex parameters, -1 when off.
struct GrLayout {
    int xy, q, st0, st1, pargb, a, rgb;
    int offsets[0x60];  // by parameter, remembered while off
    bool enabled[0x60];
};

struct GrState {
    GrCombine color_combine, alpha_combine;
    int blend_rgb_src, blend_rgb_dst, blend_alpha_src, blend_alpha_dst;
    int alpha_test_function, alpha_ref;
    int chromakey_mode;
    uint32_t chromakey_value;
    uint32_t constant_color;
    int cull_mode;  // 0, 1 or 2
    int depth_mode, depth_function, depth_mask, depth_bias;
    int color_mask;
    int fog_mode;
    uint32_t fog_color;
    std::array<uint8_t, GR_FOG_ENTRIES + 4> fog_table;  // room for a 4-byte read at the last pair
    GrTmuState tmu[GR_NUM_TMUS];
    GrLayout layout;
    int clip_minx, clip_miny, clip_maxx, clip_maxy;  // rows of the frame, top row 0
    int render_buffer;
    int origin;  // GR_ORIGIN_*: where the caller's y = 0 lies
};

struct GrBuffers {
    std::array<uint16_t, GR_PIXELS> color[2];
    std::array<uint16_t, GR_PIXELS> depth;
    int front;  // index of the front buffer in color
    std::array<uint8_t, GR_GAMMA_ENTRIES> gamma[3];
};

extern GrState gr_state;
extern GrBuffers gr_buffers;
extern bool gr_drawing;  // grhost_set_drawing

// Reports a refused call on stderr.
void gr_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

uint16_t *gr_render_target();
// Row of the frame (top row 0) for the caller's integer row y.
int gr_frame_row(int y);
void gr_state_reset();
void gr_buffers_reset();
void gr_tex_reset();
void gr_refusals_reset();
// Off: every span goes through the reference (one pixel at a time) path, to compare with.
void gr_raster_use_quads(bool on);
// The quad path's width: 4 or 8 pixels a step (8 only where the processor has AVX2, else false).
// The widest is the default.
bool gr_raster_use_quad_lanes(int lanes);
// Reports how many triangles were refused without a message once their second is over.
void gr_refusals_report();

// Debug and sanitizer builds check that only the thread that draws calls into the drawing queue.
#if !defined(NDEBUG) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define GR_CHECK_OWNER 1
#endif

// Waits until the drawing threads have drawn every queued triangle: whatever reads or changes
// what they read or write (the buffers, texels, the fog table) calls it first. The thread that
// draws only, as every call that reaches it (see grhost_draw_on_this_thread).
void gr_draw_finish();
constexpr int GR_MAX_DRAW_THREADS = 8;
// The count of drawing threads in use.
int gr_draw_threads();
// GAME_DRAW_THREADS where set; else 1 on the virtual clock (step mode) and in real time the
// cores less one, at most 4.
int gr_draw_threads_default();

// One texture level decoded to 0xAARRGGBB texels, ready to sample.
struct GrTexLevel {
    const uint32_t *texels;  // null: the unit has no valid source
    const uint64_t *wide;    // the same texels as four 16-bit channels B, G, R, A
    int width, height;       // powers of two
};

// The level of unit `tmu`'s source that a triangle with `lod` (log2 of texels per pixel) samples.
GrTexLevel gr_tex_level(int tmu, float lod);
