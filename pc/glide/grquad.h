// The quad path: the spans of the game's states drawn several pixels a step, as templates over
// the lane width (four pixels in SSE registers, eight in AVX2 ones), included by the unit of each
// part and width (grquadpart.h).
#pragma once

#include "grraster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

using namespace grraster;

constexpr uint32_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }
constexpr float bits_float(uint32_t bits) { return std::bit_cast<float>(bits); }

// Fog table entry i sits at w = 2^(i / 4) * 8 / (8 - i % 4): one of four bases moved by a power
// of two, and so is the inverse of the step to the next entry. Moving a float's exponent is
// exact, so the entry's w and inverse step come from the bits of a four-entry base.
struct FogBases {
    std::array<uint32_t, 4> w, inverse_step;  // float bits
};

constexpr int FOG_NEXT_OCTAVE = 2;  // the entry after base 3 is the next power of two, times 1

constexpr FogBases fog_bases = [] {
    FogBases b{};
    for (int k = 0; k < 4; k++) {
        float w = (float)(8.0 / (8 - k)), next = k < 3 ? (float)(8.0 / (7 - k)) : (float)FOG_NEXT_OCTAVE;
        b.w[k] = float_bits(w);
        b.inverse_step[k] = float_bits(1.0f / (next - w));
    }
    return b;
}();

constexpr float fog_entry_w(int i) { return bits_float(fog_bases.w[i & 3] + ((uint32_t)(i >> 2) << 23)); }

constexpr float fog_entry_inverse_step(int i)
{
    return bits_float(fog_bases.inverse_step[i & 3] - ((uint32_t)(i >> 2) << 23));
}

// ---- several pixels at a time
//
// The fast kinds draw four pixels per step in SSE lanes, or eight in AVX2 lanes, with
// draw_span's arithmetic: q, s and t still advance pixel by pixel in the same order, and every
// colour step is the same integer formula, in 16-bit lanes holding two pixels of B, G, R, A
// (each 128-bit half of a register: pixels 2p and 2p + 1 of its group of four). Pixels that
// fail the depth test or lie past the span's end are masked at the store. The pixels are the
// same as draw_span's at either width.

#ifdef __AVX2__
#define GR_AVX2(...) __VA_ARGS__
#else
#define GR_AVX2(...)
#endif

// One operation on the lanes of four pixels (SSE) and of eight (AVX2).
#define GR_LANES_OP(name, op)                                                      \
    ALWAYS_inline __m128i name(__m128i a, __m128i b) { return _mm_##op(a, b); }    \
    GR_AVX2(ALWAYS_inline __m256i name(__m256i a, __m256i b) { return _mm256_##op(a, b); })
#define GR_LANES_SHIFT(name, op)                                                          \
    template <int S> ALWAYS_inline __m128i name(__m128i a) { return _mm_##op(a, S); }     \
    GR_AVX2(template <int S> ALWAYS_inline __m256i name(__m256i a) { return _mm256_##op(a, S); })
#define GR_LANES_FLOAT_OP(name, op)                                              \
    ALWAYS_inline __m128 name(__m128 a, __m128 b) { return _mm_##op(a, b); }     \
    GR_AVX2(ALWAYS_inline __m256 name(__m256 a, __m256 b) { return _mm256_##op(a, b); })

GR_LANES_OP(v_add16, add_epi16)
GR_LANES_OP(v_sub16, sub_epi16)
GR_LANES_OP(v_mul16, mullo_epi16)
GR_LANES_OP(v_mulhi_u16, mulhi_epu16)
GR_LANES_OP(v_min16, min_epi16)
GR_LANES_OP(v_max16, max_epi16)
GR_LANES_OP(v_add32, add_epi32)
GR_LANES_OP(v_sub32, sub_epi32)
GR_LANES_OP(v_mul32, mullo_epi32)
GR_LANES_OP(v_min32, min_epi32)
GR_LANES_OP(v_max32, max_epi32)
GR_LANES_OP(v_greater32, cmpgt_epi32)
GR_LANES_OP(v_equal32, cmpeq_epi32)
GR_LANES_OP(v_shuffle8, shuffle_epi8)
GR_LANES_OP(v_packs32, packs_epi32)
GR_LANES_OP(v_packus16, packus_epi16)
GR_LANES_OP(v_madd16, madd_epi16)
GR_LANES_OP(v_hadd32, hadd_epi32)
GR_LANES_OP(v_unpacklo8, unpacklo_epi8)
GR_LANES_OP(v_unpackhi8, unpackhi_epi8)
GR_LANES_OP(v_unpacklo64, unpacklo_epi64)
GR_LANES_OP(v_unpackhi64, unpackhi_epi64)
GR_LANES_SHIFT(v_srl16, srli_epi16)
GR_LANES_SHIFT(v_srl32, srli_epi32)
GR_LANES_SHIFT(v_sra32, srai_epi32)
GR_LANES_SHIFT(v_sll32, slli_epi32)
GR_LANES_FLOAT_OP(v_addf, add_ps)
GR_LANES_FLOAT_OP(v_subf, sub_ps)
GR_LANES_FLOAT_OP(v_mulf, mul_ps)
GR_LANES_FLOAT_OP(v_divf, div_ps)
GR_LANES_FLOAT_OP(v_minf, min_ps)
GR_LANES_FLOAT_OP(v_maxf, max_ps)

ALWAYS_inline __m128i v_and(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
ALWAYS_inline __m128i v_shift_left(__m128i a, int n) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(n)); }
ALWAYS_inline __m128i v_or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
ALWAYS_inline __m128i v_andnot(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
ALWAYS_inline __m128i v_blendv8(__m128i a, __m128i b, __m128i mask) { return _mm_blendv_epi8(a, b, mask); }
ALWAYS_inline __m128i v_blend_alpha(__m128i a, __m128i b) { return _mm_blend_epi16(a, b, 0x88); }
ALWAYS_inline bool v_none(__m128i a) { return _mm_testz_si128(a, a); }
ALWAYS_inline bool v_any8(__m128i a) { return _mm_movemask_epi8(a) != 0; }
ALWAYS_inline int v_first32(__m128i a) { return _mm_cvtsi128_si32(a); }
ALWAYS_inline __m128 v_greaterf(__m128 a, __m128 b) { return _mm_cmpgt_ps(a, b); }
ALWAYS_inline __m128 v_not_greaterf(__m128 a, __m128 b) { return _mm_cmpngt_ps(a, b); }
ALWAYS_inline __m128 v_at_leastf(__m128 a, __m128 b) { return _mm_cmpge_ps(a, b); }
ALWAYS_inline __m128 v_blendvf(__m128 a, __m128 b, __m128 mask) { return _mm_blendv_ps(a, b, mask); }
ALWAYS_inline __m128i v_truncate(__m128 a) { return _mm_cvttps_epi32(a); }
ALWAYS_inline __m128i v_bits(__m128 a) { return _mm_castps_si128(a); }
ALWAYS_inline __m128 v_float(__m128i a) { return _mm_castsi128_ps(a); }
GR_AVX2(
ALWAYS_inline __m256i v_and(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
ALWAYS_inline __m256i v_shift_left(__m256i a, int n) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(n)); }
ALWAYS_inline __m256i v_or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
ALWAYS_inline __m256i v_andnot(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
ALWAYS_inline __m256i v_blendv8(__m256i a, __m256i b, __m256i mask) { return _mm256_blendv_epi8(a, b, mask); }
ALWAYS_inline __m256i v_blend_alpha(__m256i a, __m256i b) { return _mm256_blend_epi16(a, b, 0x88); }
ALWAYS_inline bool v_none(__m256i a) { return _mm256_testz_si256(a, a); }
ALWAYS_inline bool v_any8(__m256i a) { return _mm256_movemask_epi8(a) != 0; }
ALWAYS_inline __m256 v_greaterf(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
ALWAYS_inline __m256 v_not_greaterf(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_NGT_UQ); }
ALWAYS_inline __m256 v_at_leastf(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
ALWAYS_inline __m256 v_blendvf(__m256 a, __m256 b, __m256 mask) { return _mm256_blendv_ps(a, b, mask); }
ALWAYS_inline __m256i v_truncate(__m256 a) { return _mm256_cvttps_epi32(a); }
ALWAYS_inline __m256i v_bits(__m256 a) { return _mm256_castps_si256(a); }
ALWAYS_inline __m256 v_float(__m256i a) { return _mm256_castsi256_ps(a); }
)

// What differs between the widths: the register types, a 128-bit constant or pair of pixels
// repeated in each half, the groups of four pixels joined, and the loads and stores of the
// frame's 16-bit words.
template <int N> struct Lanes;

template <> struct Lanes<4> {
    typedef __m128i I;
    typedef __m128 F;
    static ALWAYS_inline I wide(__m128i v) { return v; }
    static ALWAYS_inline F wide(__m128 v) { return v; }
    static ALWAYS_inline I join(const __m128i *groups) { return groups[0]; }
    static ALWAYS_inline F join(const __m128 *groups) { return groups[0]; }
    static ALWAYS_inline I counting() { return _mm_setr_epi32(0, 1, 2, 3); }
    static ALWAYS_inline void store(int *to, I v) { _mm_store_si128((__m128i *)to, v); }
    static ALWAYS_inline I load32(const uint32_t *p) { return _mm_loadu_si128((const __m128i *)p); }
    // Bytes k and k + 1 of `table` in the low two bytes of each lane of k; the bytes above them
    // are any.
    static ALWAYS_inline I byte_pairs_at(const uint8_t *table, I ki)
    {
        alignas(16) int k[4];
        store(k, ki);
        auto pair = [&](int i) {
            uint16_t two;
            std::memcpy(&two, table + k[i], 2);
            return (int)two;
        };
        return _mm_setr_epi32(pair(0), pair(1), pair(2), pair(3));
    }
    static ALWAYS_inline I load16(const uint16_t *p) { return _mm_cvtepu16_epi32(_mm_loadl_epi64((const __m128i *)p)); }
    // Stores the lanes of `values` (0..0xFFFF) where `mask` is set.
    static ALWAYS_inline void store16(uint16_t *p, I values, I mask)
    {
        __m128i old = _mm_loadl_epi64((const __m128i *)p);
        __m128i merged = _mm_blendv_epi8(old, _mm_packus_epi32(values, values), _mm_packs_epi32(mask, mask));
        _mm_storel_epi64((__m128i *)p, merged);
    }
};

GR_AVX2(
template <> struct Lanes<8> {
    typedef __m256i I;
    typedef __m256 F;
    static ALWAYS_inline I wide(__m128i v) { return _mm256_broadcastsi128_si256(v); }
    static ALWAYS_inline F wide(__m128 v) { return _mm256_set_m128(v, v); }
    static ALWAYS_inline I join(const __m128i *groups) { return _mm256_set_m128i(groups[1], groups[0]); }
    static ALWAYS_inline F join(const __m128 *groups) { return _mm256_set_m128(groups[1], groups[0]); }
    static ALWAYS_inline I counting() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static ALWAYS_inline void store(int *to, I v) { _mm256_store_si256((__m256i *)to, v); }
    static ALWAYS_inline I load32(const uint32_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
    // One gather of four bytes at each k: the table has room for them after its last pair.
    static ALWAYS_inline I byte_pairs_at(const uint8_t *table, I ki)
    {
        return _mm256_i32gather_epi32((const int *)table, ki, 1);
    }
    static ALWAYS_inline I load16(const uint16_t *p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)p)); }
    static ALWAYS_inline void store16(uint16_t *p, I values, I mask)
    {
        __m128i old = _mm_loadu_si128((const __m128i *)p);
        __m128i v = _mm_packus_epi32(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
        __m128i m = _mm_packs_epi32(_mm256_castsi256_si128(mask), _mm256_extracti128_si256(mask, 1));
        _mm_storeu_si128((__m128i *)p, _mm_blendv_epi8(old, v, m));
    }
};
)

template <class V> constexpr int lanes_of = (int)sizeof(V) / 4;

template <int N> ALWAYS_inline typename Lanes<N>::I splat16(int v) { return Lanes<N>::wide(_mm_set1_epi16((short)v)); }
template <int N> ALWAYS_inline typename Lanes<N>::I splat32(int v) { return Lanes<N>::wide(_mm_set1_epi32(v)); }
template <int N> ALWAYS_inline typename Lanes<N>::F splatf(float v) { return Lanes<N>::wide(_mm_set1_ps(v)); }
template <int N> ALWAYS_inline typename Lanes<N>::I pair16(int b, int g, int r, int a)
{
    return Lanes<N>::wide(_mm_setr_epi16((short)b, (short)g, (short)r, (short)a, (short)b, (short)g, (short)r, (short)a));
}

// (a * (256 - f) + b * f) >> 8 per 16-bit lane, as lerp_texel.
template <class V> ALWAYS_inline V lerp16(V a, V b, V f)
{
    return v_srl16<8>(v_add16(v_mul16(a, v_sub16(splat16<lanes_of<V>>(256), f)), v_mul16(b, f)));
}

template <class V> ALWAYS_inline V to256_16(V v) { return v_add16(v, v_srl16<7>(v)); }

// (to256(local) * texel) >> 8 per channel.
template <class V> ALWAYS_inline V modulate16(V local, V texel) { return v_srl16<8>(v_mul16(to256_16(local), texel)); }

// The low 16 bits of 32-bit lanes 2p and 2p + 1 of each group of four, each spread over its
// pixel's four channels.
template <class V> ALWAYS_inline V pair_spread(V v, int p)
{
    const __m128i pick = p == 0 ? _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5)
                                : _mm_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    return v_shuffle8(v, Lanes<lanes_of<V>>::wide(pick));
}

template <int N> struct QuadSteps {
    __m128 stq, dstq;              // s0, t0, q of the next pixel, and their steps
    __m128i bgra, dbgra, dbgra_n;  // iterated colour of the next pixel, its step, N steps
    typename Lanes<N>::I flat_iterated;  // pairs of the iterated colour, on a span where it does not change
    const uint32_t *run;  // the next texels, on a span that reads one run of them (texel_run)
    int run_left;         // pixels of the span from run on
    const QuadW *flat;    // w, the depth and the fog of a flat-q span
};

// s, t and q of four pixels from their (s, t, q, 0) vectors, one pixel per lane.
template <bool FLAT_Q> ALWAYS_inline void transpose_stq(const __m128 *p, __m128 *s, __m128 *t, __m128 *q)
{
    __m128 st01 = _mm_unpacklo_ps(p[0], p[1]), st23 = _mm_unpacklo_ps(p[2], p[3]);  // s, s, t, t
    *s = _mm_movelh_ps(st01, st23);
    *t = _mm_movehl_ps(st23, st01);
    if (!FLAT_Q)
        *q = _mm_movelh_ps(_mm_unpackhi_ps(p[0], p[1]), _mm_unpackhi_ps(p[2], p[3]));
}

// s, t and q of the next N pixels, one pixel per lane; q only where it changes.
template <int N, bool FLAT_Q>
ALWAYS_inline void quad_stq(QuadSteps<N> *st, typename Lanes<N>::F *s, typename Lanes<N>::F *t, typename Lanes<N>::F *q)
{
    __m128 p[N];
    p[0] = st->stq;
    for (int i = 1; i < N; i++)
        p[i] = _mm_add_ps(p[i - 1], st->dstq);
    st->stq = _mm_add_ps(p[N - 1], st->dstq);
    __m128 gs[N / 4], gt[N / 4], gq[N / 4];
    for (int g = 0; g < N / 4; g++)
        transpose_stq<FLAT_Q>(p + 4 * g, &gs[g], &gt[g], &gq[g]);
    *s = Lanes<N>::join(gs);
    *t = Lanes<N>::join(gt);
    if (!FLAT_Q)
        *q = Lanes<N>::join(gq);
}

template <class F> ALWAYS_inline F quad_w(F q)
{
    constexpr int N = lanes_of<F>;
    F positive = v_greaterf(q, splatf<N>(1.0e-20f));
    return v_blendvf(splatf<N>(1.0e20f), v_divf(splatf<N>(1.0f), q), positive);
}

// wdepth plus the bias, clamped.
template <class F, class I> ALWAYS_inline I quad_depth(F w, I bias)
{
    constexpr int N = lanes_of<F>;
    I bits = v_bits(w);
    I e = v_sub32(v_srl32<23>(bits), splat32<N>(127));
    I d = v_or(v_sll32<12>(e), v_and(v_srl32<11>(bits), splat32<N>(0xFFF)));
    d = v_blendv8(d, splat32<N>(0xFFFF), v_greater32(e, splat32<N>(15)));
    d = v_and(d, v_bits(v_greaterf(w, splatf<N>(1.0f))));
    return v_min32(v_max32(v_add32(d, bias), splat32<N>(0)), splat32<N>(0xFFFF));
}

// texel_coordinate; maxps gives its second operand for a NaN.
template <class F> ALWAYS_inline auto quad_texel_coordinate(F c, F w, F scale)
{
    constexpr int N = lanes_of<F>;
    F v = v_mulf(v_mulf(c, w), scale);
    return v_truncate(v_minf(v_maxf(v, splatf<N>(-1.0e9f)), splatf<N>(1.0e9f)));
}

// The texels of pixels `first` and `first` + 1, in 16-bit lanes.
ALWAYS_inline __m128i texel_pair(const uint32_t *texels, const int *index, int first)
{
    __m128i two = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)texels[index[first]]),
                                     _mm_cvtsi32_si128((int)texels[index[first + 1]]));
    return _mm_unpacklo_epi8(two, _mm_setzero_si128());
}

// The texels of pair p of every group of four pixels.
template <int N> ALWAYS_inline typename Lanes<N>::I texel_pairs(const uint32_t *texels, const int *index, int p)
{
    __m128i groups[N / 4];
    for (int g = 0; g < N / 4; g++)
        groups[g] = texel_pair(texels, index, 4 * g + 2 * p);
    return Lanes<N>::join(groups);
}

// The four texels around the pixels of a pair, each a pair in 16-bit lanes.
template <class I> struct TexelSquare {
    I top_left, top_right, bottom_left, bottom_right;
};

// Texels index and index + 1 of pair p of every group of four pixels, the left and the right
// pair: each pixel's two are one 16-byte read of the widened texels, already in 16-bit lanes.
template <int N>
ALWAYS_inline void neighbour_pairs(const uint64_t *wide, const int *index, int p, typename Lanes<N>::I *left,
                                   typename Lanes<N>::I *right)
{
    typedef typename Lanes<N>::I I;
    __m128i a[N / 4], b[N / 4];
    for (int g = 0; g < N / 4; g++) {
        int first = 4 * g + 2 * p;
        a[g] = _mm_loadu_si128((const __m128i *)(wide + index[first]));
        b[g] = _mm_loadu_si128((const __m128i *)(wide + index[first + 1]));
    }
    I first = Lanes<N>::join(a), second = Lanes<N>::join(b);
    *left = v_unpacklo64(first, second);
    *right = v_unpackhi64(first, second);
}

// Texel columns or rows of N pixels: wrapped by the mask or clamped to the size.
template <class I> ALWAYS_inline I quad_texel_index(I i, int mask, bool clamp)
{
    constexpr int N = lanes_of<I>;
    if (clamp)
        return v_min32(v_max32(i, splat32<N>(0)), splat32<N>(mask));
    return v_and(i, splat32<N>(mask));
}

// sample() of a point-sampled unit for N pixels, as two sets of pairs.
template <int N, class I> ALWAYS_inline void quad_point(const TexUnit &t, I u, I v, bool clamp, I texel[2])
{
    I x = quad_texel_index(v_sra32<8>(u), t.width_mask, clamp);
    I y = quad_texel_index(v_sra32<8>(v), t.height_mask, clamp);
    alignas(32) int index[N];
    Lanes<N>::store(index, v_add32(v_shift_left(y, t.width_shift), x));
    texel[0] = texel_pairs<N>(t.texels, index, 0);
    texel[1] = texel_pairs<N>(t.texels, index, 1);
}

// The exponent of x's lowest set bit (x = odd * 2^e): very large for 0, very small where x is
// subnormal or not a number.
inline int lowest_bit_exponent(float x)
{
    uint32_t bits = std::bit_cast<uint32_t>(x) & 0x7FFFFFFF;
    int biased = (int)(bits >> 23);
    if (bits == 0)
        return 1 << 20;
    if (biased == 0 || biased == 255)
        return -(1 << 20);
    return biased - 150 + std::countr_zero((bits & 0x7FFFFF) | 0x800000);
}

// The first texel of a point-sampled span that reads a run of one row, a texel a pixel, or null:
// a picture drawn at w 1 whose s steps by one texel (pages, sprites). s0 and the step are whole
// multiples of 2^low and every s of the span stays below 2^(24 + low), so each sum of the steps
// pixel by pixel is exact, and pixel i's texel is the i-th after the first pixel's.
inline const uint32_t *texel_run(const Setup &s, const QuadConstants &c, const Span &sp)
{
    const TexUnit &t = s.tmu[0];
    if (!(sp.q == 1.0f && sp.dt0 == 0.0f && sp.ds0 * t.scale == 256.0f && sp.s0 >= 0.0f))
        return nullptr;
    int low = std::min(lowest_bit_exponent(sp.s0), lowest_bit_exponent(sp.ds0));
    if (!((double)sp.s0 + (double)(sp.count - 1) * sp.ds0 < std::ldexp(1.0, 24 + low)))
        return nullptr;
    __m128 w = sp.flat->w.w;  // 1
    int x = v_first32(quad_texel_coordinate(_mm_set1_ps(sp.s0), w, c.scale)) >> 8;
    if (x + sp.count - 1 > t.width_mask)
        return nullptr;
    __m128i v = quad_texel_coordinate(_mm_set1_ps(sp.t0), w, c.scale);
    int y = v_first32(quad_texel_index(v_sra32<8>(v), t.height_mask, c.clamp));
    return t.texels + (y << t.width_shift) + x;
}

// The next N texels of a run, as two sets of pairs. Lanes past the span's end read 0: the run
// may end at the texture's last texel.
template <int N> ALWAYS_inline void run_texels(QuadSteps<N> *st, typename Lanes<N>::I texel[2])
{
    typename Lanes<N>::I run;
    if (st->run_left >= N) {
        run = Lanes<N>::load32(st->run);
    } else {
        alignas(32) uint32_t last[N] = {};
        std::memcpy(last, st->run, (size_t)st->run_left * 4);
        run = Lanes<N>::load32(last);
    }
    st->run += N;
    st->run_left -= N;
    texel[0] = v_unpacklo8(run, splat32<N>(0));
    texel[1] = v_unpackhi8(run, splat32<N>(0));
}

// sample() of a bilinear unit for N pixels, as two sets of pairs. The right-hand texels sit
// next to the left-hand ones unless a pixel's left column is the last one (wrapped, the right
// one is column 0) or clamped at either side.
template <int N, class I> ALWAYS_inline void quad_bilinear(const TexUnit &t, I u, I v, bool clamp, I texel[2])
{
    u = v_sub32(u, splat32<N>(128));
    v = v_sub32(v, splat32<N>(128));
    const I one = splat32<N>(1), width_mask = splat32<N>(t.width_mask);
    I x = v_sra32<8>(u), y = v_sra32<8>(v);
    I x0 = quad_texel_index(x, t.width_mask, clamp);
    I row0 = v_shift_left(quad_texel_index(y, t.height_mask, clamp), t.width_shift);
    I row1 = v_shift_left(quad_texel_index(v_add32(y, one), t.height_mask, clamp), t.width_shift);
    alignas(32) int i00[N], i10[N];
    Lanes<N>::store(i00, v_add32(row0, x0));
    Lanes<N>::store(i10, v_add32(row1, x0));
    // Clamped, the right-hand texel is the next one where 0 <= x < width - 1.
    I apart = clamp ? v_or(v_greater32(splat32<N>(0), x), v_greater32(v_add32(x, one), width_mask))
                    : v_equal32(x0, width_mask);
    bool separate = v_any8(apart);
    alignas(32) int i01[N], i11[N];
    if (separate) {
        I x1 = quad_texel_index(v_add32(x, one), t.width_mask, clamp);
        Lanes<N>::store(i01, v_add32(row0, x1));
        Lanes<N>::store(i11, v_add32(row1, x1));
    }
    I fu = v_and(u, splat32<N>(255)), fv = v_and(v, splat32<N>(255));
    for (int p = 0; p < 2; p++) {
        TexelSquare<I> q;
        if (separate) {
            q = {texel_pairs<N>(t.texels, i00, p), texel_pairs<N>(t.texels, i01, p), texel_pairs<N>(t.texels, i10, p),
                 texel_pairs<N>(t.texels, i11, p)};
        } else {
            neighbour_pairs<N>(t.wide, i00, p, &q.top_left, &q.top_right);
            neighbour_pairs<N>(t.wide, i10, p, &q.bottom_left, &q.bottom_right);
        }
        I wu = pair_spread(fu, p);
        texel[p] = lerp16(lerp16(q.top_left, q.top_right, wu), lerp16(q.bottom_left, q.bottom_right, wu),
                          pair_spread(fv, p));
    }
}

// fog_factor for N w.
template <class F> ALWAYS_inline auto quad_fog(const QuadConstants &c, const uint8_t *table, F w)
{
    constexpr int N = lanes_of<F>;
    typedef typename Lanes<N>::I I;
    I bits = v_bits(w);
    I e = v_sub32(v_srl32<23>(bits), splat32<N>(127));
    F m = v_float(v_or(v_and(bits, splat32<N>(0x7FFFFF)), splat32<N>(127 << 23)));
    I above = v_add32(v_bits(v_at_leastf(m, splatf<N>(1.6f))),
                      v_add32(v_bits(v_at_leastf(m, splatf<N>(4.0f / 3.0f))), v_bits(v_at_leastf(m, splatf<N>(8.0f / 7.0f)))));
    I i = v_sub32(v_sll32<2>(e), above);  // each mask counts -1
    i = v_min32(v_max32(i, splat32<N>(0)), splat32<N>(GR_FOG_ENTRIES - 2));
    // fog_entry_w and fog_entry_inverse_step: the base picked by i % 4, the exponent moved by i / 4.
    // Byte 4 * (i % 4) of the bases: a shuffle index with its top bit set (i >= 32) would read 0.
    I base = v_add32(v_shuffle8(v_sll32<2>(v_and(i, splat32<N>(3))),
                                Lanes<N>::wide(_mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12))),
                     splat32<N>(0x03020100));
    I octave = v_sll32<23>(v_srl32<2>(i));
    F entry_w = v_float(v_add32(v_shuffle8(Lanes<N>::wide(c.fog_w), base), octave));
    F inverse = v_float(v_sub32(v_shuffle8(Lanes<N>::wide(c.fog_inverse_step), base), octave));
    I pairs = Lanes<N>::byte_pairs_at(table, i);
    I t0 = v_and(pairs, splat32<N>(0xFF)), t1 = v_and(v_srl32<8>(pairs), splat32<N>(0xFF));
    F x = v_mulf(v_mulf(v_subf(w, entry_w), inverse), splatf<N>(256.0f));
    I frac = v_truncate(v_minf(v_maxf(x, splatf<N>(0.0f)), splatf<N>(256.0f)));
    I f = v_add32(t0, v_sra32<8>(v_mul32(v_sub32(t1, t0), frac)));
    F far = v_at_leastf(w, splatf<N>(fog_entry_w(GR_FOG_ENTRIES - 1)));
    f = v_blendv8(f, splat32<N>(table[GR_FOG_ENTRIES - 1]), v_bits(far));
    return v_blendv8(f, splat32<N>(table[0]), v_bits(v_not_greaterf(w, splatf<N>(1.0f))));
}

// The fog factors of N w, each spread over its pixel's channels, from 0..256.
template <class F, class I> ALWAYS_inline void quad_fog_pairs(const QuadConstants &c, const uint8_t *table, F w, I fog[2])
{
    I f = quad_fog(c, table, w);
    f = v_add32(f, v_srl32<7>(f));
    fog[0] = pair_spread(f, 0), fog[1] = pair_spread(f, 1);
}

// The iterated colours of two pixels, clamped to 0..255.
ALWAYS_inline __m128i iterated_pair(__m128i first, __m128i second)
{
    __m128i v = _mm_packs_epi32(_mm_srai_epi32(first, COLOR_SHIFT), _mm_srai_epi32(second, COLOR_SHIFT));
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// pick_local for pair p.
template <class I> ALWAYS_inline I local_pair(int local, I iterated, const QuadConstants &c, I depth, int p)
{
    if (local == GR_COMBINE_LOCAL_ITERATED)
        return iterated;
    if (local == GR_COMBINE_LOCAL_CONSTANT)
        return Lanes<lanes_of<I>>::wide(c.constant);
    return pair_spread(v_srl32<8>(depth), p);
}

// The alpha of each pixel of a pair spread over its four channels.
template <class I> ALWAYS_inline I alpha_spread(I pair)
{
    return v_shuffle8(pair, Lanes<lanes_of<I>>::wide(_mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15)));
}

// A QuadPart of pair p. The blend toward the local: ((f * (texel - local)) >> 8) + local with
// f = 256 - to256(alpha local) is (texel * f + local * (256 - f)) >> 8, which stays in 16 bits.
template <class I>
ALWAYS_inline I part_pair(int part, int local, const QuadConstants &c, I texel, I iterated, I depth, int p)
{
    if (part == QP_TEXTURE)
        return texel;
    I l = local_pair(local, iterated, c, depth, p);
    if (part == QP_MODULATE)
        return modulate16(l, texel);
    if (part == QP_LOCAL)
        return l;
    return lerp16(texel, l, to256_16(alpha_spread(local_pair(c.ac_local, iterated, c, depth, p))));
}

// Colour and alpha combine of pair p.
template <class I> ALWAYS_inline I combine_pair(const QuadConstants &c, I texel, I iterated, I depth, int p)
{
    auto modulated = [&](int local) { return modulate16(local_pair(local, iterated, c, depth, p), texel); };
    switch (c.combine) {
    case QC_TEXTURE: return texel;
    case QC_RGB: return v_blend_alpha(modulated(c.cc_local), texel);
    case QC_ALPHA: return v_blend_alpha(texel, modulated(c.ac_local));
    case QC_SAME: return modulated(c.cc_local);
    default:
        return v_blend_alpha(part_pair(c.cc_part, c.cc_local, c, texel, iterated, depth, p),
                             part_pair(c.ac_part, c.ac_local, c, texel, iterated, depth, p));
    }
}

// Source alpha over the destination, or added to it.
template <QuadKind K, class I> ALWAYS_inline I blend_pair(I src, I dst, I combined)
{
    I a = to256_16(alpha_spread(combined));
    if (K.blend == QB_OVER)
        return lerp16(dst, src, a);
    return v_min16(v_add16(dst, v_srl16<8>(v_mul16(src, a))), splat16<lanes_of<I>>(255));
}

// from565 of pair p of RGB565 pixels in 32-bit lanes.
template <class I> ALWAYS_inline I from565_pair(I pixels, int p)
{
    constexpr int N = lanes_of<I>;
    I v = v_and(pair_spread(pixels, p), pair16<N>(0x1F, 0x7E0, 0xF800, 0));
    I top = v_mul16(v, pair16<N>(2048, 32, 1, 0));  // each channel up to bit 15
    return v_srl16<8>(v_or(top, v_mulhi_u16(top, pair16<N>(2048, 1024, 2048, 0))));
}

// to565 of two sets of pairs, one pixel per 32-bit lane.
template <class I> ALWAYS_inline I to565_quad(const I pair[2])
{
    constexpr int N = lanes_of<I>;
    const I keep = pair16<N>(0xF8, 0xFC, 0xF8, 0), place = pair16<N>(1, 64, 2048, 0);  // eight times RGB565
    I a = v_madd16(v_and(pair[0], keep), place);
    I b = v_madd16(v_and(pair[1], keep), place);
    return v_srl32<3>(v_hadd32(a, b));
}

// The lanes below n (all of them from n = N).
template <int N> ALWAYS_inline typename Lanes<N>::I lanes_before(int n) { return v_greater32(splat32<N>(n), Lanes<N>::counting()); }

// FLAT_Q: q is the same over the span, so w, the depth and the fog come from st->flat.
// FLAT_COLOR: so is the iterated colour (st->flat_iterated).
// RUN: the texels are the next ones of st->run (texel_run; FLAT_Q, point-sampled).
template <QuadKind K, int N, bool FLAT_Q, bool FLAT_COLOR, bool RUN>
ALWAYS_inline void draw_quad(const Setup &s, const QuadConstants &c, QuadSteps<N> *st, uint16_t *color, uint16_t *depth,
                             typename Lanes<N>::I lanes)
{
    typedef typename Lanes<N>::I I;
    typedef typename Lanes<N>::F F;
    F s0, t0, q;
    if (!RUN)
        quad_stq<N, FLAT_Q>(st, &s0, &t0, &q);
    I iterated[2] = {st->flat_iterated, st->flat_iterated};
    if (!FLAT_COLOR) {
        __m128i b[N];
        b[0] = st->bgra;
        for (int i = 1; i < N; i++)
            b[i] = _mm_add_epi32(b[i - 1], st->dbgra);
        st->bgra = _mm_add_epi32(st->bgra, st->dbgra_n);
        __m128i first[N / 4], second[N / 4];
        for (int g = 0; g < N / 4; g++)
            first[g] = iterated_pair(b[4 * g], b[4 * g + 1]), second[g] = iterated_pair(b[4 * g + 2], b[4 * g + 3]);
        iterated[0] = Lanes<N>::join(first), iterated[1] = Lanes<N>::join(second);
    }
    F w;
    I z, fog[2];
    if (FLAT_Q) {
        w = Lanes<N>::wide(st->flat->w), z = Lanes<N>::wide(st->flat->z);
        fog[0] = Lanes<N>::wide(st->flat->fog[0]), fog[1] = Lanes<N>::wide(st->flat->fog[1]);
    } else {
        w = quad_w(q);
        z = K.depth != QD_OFF ? quad_depth(w, Lanes<N>::wide(c.depth_bias)) : splat32<N>(0);
    }
    if (K.depth == QD_OFF)
        z = splat32<N>(0);  // the depth local reads 0 without depth
    I pass = lanes;
    if (K.depth != QD_OFF) {
        pass = v_and(lanes, v_greater32(v_add32(Lanes<N>::load16(depth), Lanes<N>::wide(c.depth_slack)), z));
        if (v_none(pass))
            return;
    }

    I texel[2], out[2];
    if (RUN) {
        run_texels<N>(st, texel);
    } else {
        const F scale = Lanes<N>::wide(c.scale);
        I u = quad_texel_coordinate(s0, w, scale), v = quad_texel_coordinate(t0, w, scale);
        if (K.bilinear)
            quad_bilinear<N>(s.tmu[0], u, v, c.clamp, texel);
        else
            quad_point<N>(s.tmu[0], u, v, c.clamp, texel);
    }
    if (c.chromakey) {
        I rgb = v_and(v_packus16(texel[0], texel[1]), splat32<N>(0xFFFFFF));
        pass = v_andnot(v_equal32(rgb, Lanes<N>::wide(c.chroma_key)), pass);
    }
    out[0] = combine_pair(c, texel[0], iterated[0], z, 0);
    out[1] = combine_pair(c, texel[1], iterated[1], z, 1);
    if (c.alpha_test) {
        I alpha = v_srl32<24>(v_packus16(out[0], out[1]));
        pass = v_and(pass, v_greater32(alpha, Lanes<N>::wide(c.alpha_ref)));
    }
    if ((c.chromakey || c.alpha_test) && v_none(pass))
        return;
    if (K.depth == QD_WRITE)
        Lanes<N>::store16(depth, z, pass);
    if (K.fog && !FLAT_Q)
        quad_fog_pairs(c, s.fog_table, w, fog);
    I dst = Lanes<N>::load16(color);
    for (int p = 0; p < 2; p++) {
        I fogged = K.fog ? lerp16(out[p], Lanes<N>::wide(c.fog_color), fog[p]) : out[p];
        out[p] = K.blend != QB_NONE ? blend_pair<K>(fogged, from565_pair(dst, p), out[p]) : fogged;
    }
    Lanes<N>::store16(color, to565_quad(out), pass);
}

// The last pixels of the frame's right edge, through a copy: the buffers may end right after them.
template <QuadKind K, int N, bool FLAT_Q, bool FLAT_COLOR, bool RUN>
void draw_last_quad(const Setup &s, const QuadConstants &c, QuadSteps<N> *st, uint16_t *color, uint16_t *depth, int count)
{
    uint16_t color_n[N], depth_n[N];
    for (int i = 0; i < N; i++) {
        color_n[i] = i < count ? color[i] : 0;
        depth_n[i] = i < count ? depth[i] : 0;
    }
    draw_quad<K, N, FLAT_Q, FLAT_COLOR, RUN>(s, c, st, color_n, depth_n, lanes_before<N>(count));
    for (int i = 0; i < N; i++)
        if (i < count)
            color[i] = color_n[i], depth[i] = depth_n[i];
}

template <QuadKind K, int N, bool FLAT_Q, bool FLAT_COLOR, bool RUN = false>
ALWAYS_inline void quad_span_pixels(const Setup &s, const QuadConstants &c, QuadSteps<N> *st, const Span &sp)
{
    int i = 0;
    for (; i + N <= sp.count; i += N)
        draw_quad<K, N, FLAT_Q, FLAT_COLOR, RUN>(s, c, st, sp.color + i, sp.depth + i, splat32<N>(-1));
    if (i == sp.count)
        return;
    // The last pixels: the pixels after them are read and stored back as they were.
    if (i + N <= sp.room)
        draw_quad<K, N, FLAT_Q, FLAT_COLOR, RUN>(s, c, st, sp.color + i, sp.depth + i, lanes_before<N>(sp.count - i));
    else
        draw_last_quad<K, N, FLAT_Q, FLAT_COLOR, RUN>(s, c, st, sp.color + i, sp.depth + i, sp.count - i);
}

// A quad kind: one texture on unit 0 passed through, colour and alpha the texel or the texel
// times a local, chroma key and alpha test (ALWAYS, GREATER, GEQUAL) as the constants say,
// depth LESS, LEQUAL or ALWAYS, fog off or by table, and the blends of QuadBlend.
template <QuadKind K, int N> void draw_quad_span(const Setup &s, const Span &sp)
{
    const QuadConstants &c = s.quad;
    QuadSteps<N> st;
    st.stq = _mm_setr_ps(sp.s0, sp.t0, sp.q, 0.0f);
    st.dstq = _mm_setr_ps(sp.ds0, sp.dt0, sp.dq, 0.0f);
    st.bgra = _mm_setr_epi32(sp.b, sp.g, sp.r, sp.a);
    st.dbgra = _mm_setr_epi32(sp.db, sp.dg, sp.dr, sp.da);
    st.dbgra_n = _mm_mullo_epi32(st.dbgra, _mm_set1_epi32(N));
    // The colour is taken once where it is the same at the corners (the sky's, the sprites').
    bool flat_color = _mm_testz_si128(st.dbgra, st.dbgra);
    if (flat_color)
        st.flat_iterated = Lanes<N>::wide(iterated_pair(st.bgra, st.bgra));
    if (sp.dq != 0.0f) {
        if (flat_color)
            quad_span_pixels<K, N, false, true>(s, c, &st, sp);
        else
            quad_span_pixels<K, N, false, false>(s, c, &st, sp);
        return;
    }
    // A step of (plus or minus) 0 leaves q as it is on every pixel, and so w, the depth and the
    // fog: camera-facing quads (particles, walls, sprites) compute them once.
    FlatQ &flat = *sp.flat;
    if (!(sp.q == flat.q)) {
        flat.q = sp.q;
        flat.w.w = quad_w(_mm_set1_ps(sp.q));
        flat.w.z = quad_depth(flat.w.w, c.depth_bias);
        if (K.fog)
            quad_fog_pairs(c, s.fog_table, flat.w.w, flat.w.fog);
    }
    st.flat = &flat.w;
    if (!K.bilinear && (st.run = texel_run(s, c, sp))) {
        st.run_left = sp.count;
        if (flat_color)
            quad_span_pixels<K, N, true, true, true>(s, c, &st, sp);
        else
            quad_span_pixels<K, N, true, false, true>(s, c, &st, sp);
        return;
    }
    if (flat_color)
        quad_span_pixels<K, N, true, true>(s, c, &st, sp);
    else
        quad_span_pixels<K, N, true, false>(s, c, &st, sp);
}

// Kind i of a part: fog i % 2, depth i / 2; the part is blend + 3 * bilinear.
constexpr QuadKind quad_kind(int part, int i) { return {i & 1, i >> 1, part % 3, part / 3}; }

template <int N, int PART, size_t... I>
constexpr std::array<SpanFunction, sizeof...(I)> quad_part_table(std::index_sequence<I...>)
{
    return {draw_quad_span<quad_kind(PART, (int)I), N>...};
}

}  // namespace
