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
    // The quad path's terms of the last flat-q span's q: the next row of a camera-facing
    // triangle has the same q, so they are computed once per triangle.
    mutable float flat_q;  // NaN: none yet
    mutable QuadW flat;
    QuadConstants quad;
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

}  // namespace grraster
