// The rasterizer's per-triangle set-up and span as its span functions of each lane width read
// them (grraster.cpp, the quad path's units).
#pragma once

#include "grinternal.h"

#include <cstdint>
#include <immintrin.h>

#define ALWAYS_inline inline __attribute__((always_inline))

namespace grraster {

constexpr int COLOR_SHIFT = 12;  // fraction bits of the iterated colours

struct C4 {
    int r, g, b, a;
};

// Pipeline state resolved once per triangle.
struct TexUnit {
    const uint32_t *texels;
    const uint64_t *wide;  // the texels in 16-bit channels (bilinear neighbours in one read)
    int width_mask, height_mask, width_shift, width, height;
    float scale;  // texture coordinate to 1/256 texel
    bool clamp_s, clamp_t, bilinear;
    GrTexCombine combine;
};

// Combines the game uses most, computed without the general unit (same results).
// K_UNUSED: nothing reads the combined alpha.
enum CombineKind { K_GENERAL, K_TEXTURE, K_TEXTURE_X_LOCAL, K_LOCAL, K_UNUSED };

// What a quad takes from w: w itself, the depth and the fog factor of each pair.
struct QuadW {
    __m128 w;
    __m128i z, fog[2];
};

// How the quad path combines the texel: passed through, or times a local colour in the colour
// channels, in alpha, in both by the same local (one product), or colour and alpha each by its
// own QuadPart.
enum QuadCombine { QC_TEXTURE, QC_RGB, QC_ALPHA, QC_SAME, QC_SPLIT };

// One half of a QC_SPLIT combine: the texel, the texel times the local, the local alone (alpha),
// or the texel moved toward the local by the alpha local (colour: the blend function with
// factor one minus local alpha).
enum QuadPart { QP_TEXTURE, QP_MODULATE, QP_LOCAL, QP_BLEND_LOCAL };

// The quad path's terms that stay the same over a triangle, among them the states it reads
// at run time (each the same on every pixel, so its branch is always predicted).
struct QuadConstants {
    __m128 scale;
    __m128i depth_bias;
    __m128i depth_slack;  // passes where depth < stored + slack: LESS 0, LEQUAL 1, ALWAYS 0x10000
    __m128i alpha_ref;    // passes where alpha > alpha_ref
    __m128i chroma_key;   // 0x00RRGGBB in each lane
    __m128i constant, fog_color;  // a pair of B, G, R, A
    __m128i fog_w, fog_inverse_step;  // the four fog bases
    bool alpha_test, chromakey, clamp;
    int combine, cc_part, ac_part, cc_local, ac_local;
};

struct Setup {
    TexUnit tmu[GR_NUM_TMUS];
    GrCombine cc, ac;
    CombineKind cc_kind, ac_kind;
    bool plain_texel;  // unit 0 passes its texel through, unit 1 unused
    C4 constant;
    uint32_t fog_rgb;
    int blend_src, blend_dst;
    int alpha_function, alpha_ref;
    bool chromakey;
    uint32_t chromakey_rgb;
    int depth_function, depth_bias;
    bool depth_write, color_write;
    const uint8_t *fog_table;
    QuadConstants quad;
};

// The quad path's terms of the last flat-q span's q, kept by each drawing thread over a
// triangle: the next row of a camera-facing triangle has the same q, so they are computed once.
struct FlatQ {
    float q;  // NaN: none yet
    QuadW w;
};

enum : unsigned {
    F_TEX0 = 1,   // unit 0 samples its texture
    F_TEX1 = 2,   // unit 1 samples its texture
    F_FOG = 4,
    F_BLEND = 8,
    F_DEPTH = 16,  // depth test or depth write
    F_COUNT = 32
};

struct Span {
    uint16_t *color, *depth;
    int count;
    int room;  // pixels that may be read from color and depth: up to the row's end
    float q, dq, s0, t0, ds0, dt0, s1, t1, ds1, dt1;
    int r, g, b, a, dr, dg, db, da;
    FlatQ *flat;  // the drawing thread's
};

typedef void (*SpanFunction)(const Setup &, const Span &);

// What a quad span function fixes at compile time; the other states are read from the
// QuadConstants. Depth: off, tested, or tested and written. Blend: none, source alpha over
// one minus source alpha, or source alpha added.
enum QuadDepth { QD_OFF, QD_TEST, QD_WRITE };
enum QuadBlend { QB_NONE, QB_OVER, QB_ADD };

struct QuadKind {
    int fog, depth, blend, bilinear;
};

// The quad path's span functions come in parts, each part of each lane width a compile unit of
// its own (all of them in one unit took minutes to compile): part blend + 3 * bilinear, kind
// fog + 2 * depth within it.
constexpr int QUAD_PARTS = 6;
constexpr int QUAD_PART_KINDS = 6;

// The span functions of one part, N pixels a step, by kind (grquadpart.h; N = 8 is built for
// AVX2: call it only where the processor has it).
template <int N, int PART> const SpanFunction *quad_part_spans();

// The first pixel column whose centre lies at or right of an edge, row by row: x = ceil(n / den)
// with n growing by a fixed step each row, kept as quotient and remainder so that a row costs
// additions only.
struct Edge {
    int64_t x, rem;            // rem = n - x * den, in (-den, 0]
    int64_t x_step, rem_step;  // the row step of n split as x_step * den + rem_step, 0 <= rem_step < den
    int64_t den;
};

// Vertex attributes, in pairs for the row set-up: (r, g), (b, a), (q, s0), (t0, s1), (t1, nothing).
enum { A_R, A_G, A_B, A_A, A_Q, A_S0, A_T0, A_S1, A_T1, A_COUNT, A_PADDED = A_COUNT + 1 };

// Attribute planes: value = origin + ddx * (x - x0) + ddy * (y - y0), pixel centres.
struct Planes {
    double x0, y0;
    alignas(16) double origin[A_PADDED];
    alignas(16) double ddx[A_PADDED];  // 0 for the attributes that the span does not read
    alignas(16) double ddy[A_PADDED];
    unsigned live;  // bit per attribute that the span reads
};

// A triangle set up once: what each drawing thread reads to draw its rows of it.
struct alignas(64) Triangle {
    int64_t y_first, y_middle, y_end;  // frame rows; the short edge turns at y_middle
    int64_t clip_minx, clip_maxx;
    Edge long_edge, short_edge, lower_edge;  // lower_edge: the short edge from y_middle on
    bool long_right;                         // the long edge is the right one
    uint16_t *color, *depth;                 // the frame's buffers
    SpanFunction span;
    Span steps;
    Planes planes;
    Setup setup;
};

// Group `index` of `groups` of rows (grqueue.cpp) has every groups-th band of GR_BAND_ROWS.
constexpr int GR_BAND_ROWS = 8;

ALWAYS_inline bool owns_row(int64_t y, int index, int groups) { return (y / GR_BAND_ROWS) % groups == index; }

// The first row at or after y (y >= 0) of group `index` of `groups`.
ALWAYS_inline int64_t first_owned_row(int64_t y, int index, int groups)
{
    int64_t band = y / GR_BAND_ROWS, mine = band + (index - band % groups + groups) % groups;
    return mine == band ? y : mine * GR_BAND_ROWS;
}

// Draws the triangle's rows of group `index` of `groups`.
void draw_rows(const Triangle &t, int index, int groups, FlatQ *flat);

// The slot the next triangle is set up in, then queued for the drawing threads (or, with one
// thread, drawn at once) by queue_push (grqueue.cpp).
Triangle *queue_slot();
void queue_push();

}  // namespace grraster
