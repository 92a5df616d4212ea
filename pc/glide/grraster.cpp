// Triangle setup and the pixel pipeline.
//
// Vertices snap to 1/16 pixel. Rows and span ends come from exact integer edge arithmetic on
// the snapped positions (pixel centres, top-left rule), so two triangles sharing an edge cover
// each pixel once. Everything else is plane equations stepped along the span in float or fixed
// point, in one fixed order: the same calls give the same pixels on every machine.
#include "grquad.h"
#include "glide/grhost.h"
#include "os/osclock.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace grraster;

constexpr int SUBPIXEL = 16;
constexpr float MAX_COORDINATE = 32768.0f;  // pixels; farther vertices are refused

struct Vertex {
    int64_t x, y;  // 1/16 pixel
    float attr[9];  // r, g, b, a, q, s0/w, t0/w, s1/w, t1/w
};


// The w-buffer value: 4-bit exponent and 12-bit mantissa of w.
ALWAYS_inline int wdepth(float w)
{
    if (!(w > 1.0f))
        return 0;
    uint32_t bits = float_bits(w);
    int e = (int)(bits >> 23) - 127;
    if (e >= 16)
        return 0xFFFF;
    return (e << 12) | (int)((bits >> 11) & 0xFFF);
}

// Fog table entry for depth w, interpolated between entries; 0..255.
ALWAYS_inline int fog_factor(const uint8_t *table, float w)
{
    if (!(w > 1.0f))
        return table[0];
    if (w >= fog_entry_w(GR_FOG_ENTRIES - 1))
        return table[GR_FOG_ENTRIES - 1];
    uint32_t bits = float_bits(w);
    int e = (int)(bits >> 23) - 127;
    float m = bits_float((bits & 0x7FFFFF) | (127u << 23));
    int k = m >= 1.6f ? 3 : m >= 4.0f / 3.0f ? 2 : m >= 8.0f / 7.0f ? 1 : 0;
    int i = std::min(4 * e + k, GR_FOG_ENTRIES - 2);
    int frac = (int)std::clamp((w - fog_entry_w(i)) * fog_entry_inverse_step(i) * 256.0f, 0.0f, 256.0f);
    return table[i] + (((table[i + 1] - table[i]) * frac) >> 8);
}

ALWAYS_inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
ALWAYS_inline int to256(int v) { return v + (v >> 7); }
ALWAYS_inline C4 unpack(uint32_t c) { return {(int)((c >> 16) & 255), (int)((c >> 8) & 255), (int)(c & 255), (int)(c >> 24)}; }

// Combine factor: codes 0..5 select a value, codes 8..13 take one minus it.
ALWAYS_inline int factor(int code, int local, int other_alpha, int local_alpha, int tex_alpha, int tex_value)
{
    int v;
    switch (code & 7) {
    case GR_COMBINE_FACTOR_LOCAL: v = local; break;
    case GR_COMBINE_FACTOR_OTHER_ALPHA: v = other_alpha; break;
    case GR_COMBINE_FACTOR_LOCAL_ALPHA: v = local_alpha; break;
    case GR_COMBINE_FACTOR_TEXTURE_ALPHA: v = tex_alpha; break;
    case GR_COMBINE_FACTOR_TEXTURE_RGB: v = tex_value; break;
    default: v = 0; break;
    }
    v = to256(v);
    return (code & 8) ? 256 - v : v;
}

ALWAYS_inline int combine(int function, int f, int local, int other, int local_alpha, int invert)
{
    int v;
    switch (function) {
    case GR_COMBINE_FUNCTION_ZERO: v = 0; break;
    case GR_COMBINE_FUNCTION_LOCAL: v = local; break;
    case GR_COMBINE_FUNCTION_LOCAL_ALPHA: v = local_alpha; break;
    case GR_COMBINE_FUNCTION_SCALE_OTHER: v = (f * other) >> 8; break;
    case GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL: v = ((f * other) >> 8) + local; break;
    case GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL_ALPHA: v = ((f * other) >> 8) + local_alpha; break;
    case GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL: v = (f * (other - local)) >> 8; break;
    case GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL: v = ((f * (other - local)) >> 8) + local; break;
    case GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL_ALPHA:
        v = ((f * (other - local)) >> 8) + local_alpha;
        break;
    case GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL: v = ((f * -local) >> 8) + local; break;
    default: v = ((f * -local) >> 8) + local_alpha; break;
    }
    v = clamp255(v);
    return invert ? 255 - v : v;
}

// One texture unit's combine of its texel (local) with the unit upstream (other).
ALWAYS_inline C4 tex_combine(const GrTexCombine &tc, C4 local, C4 other)
{
    int la = local.a, oa = other.a;
    auto channel = [&](int l, int o) {
        return combine(tc.rgb_function, factor(tc.rgb_factor, l, oa, la, 0, 0), l, o, la, tc.rgb_invert);
    };
    C4 out;
    out.r = channel(local.r, other.r);
    out.g = channel(local.g, other.g);
    out.b = channel(local.b, other.b);
    out.a = combine(tc.alpha_function, factor(tc.alpha_factor, la, oa, la, 0, 0), la, oa, la, tc.alpha_invert);
    return out;
}

ALWAYS_inline uint32_t lerp_texel(uint32_t a, uint32_t b, uint32_t f)
{
    uint32_t rb = (((a & 0xFF00FF) * (256 - f) + (b & 0xFF00FF) * f) >> 8) & 0xFF00FF;
    uint32_t ag = ((((a >> 8) & 0xFF00FF) * (256 - f) + ((b >> 8) & 0xFF00FF) * f) >> 8) & 0xFF00FF;
    return rb | (ag << 8);
}

// lerp(lerp(a, b, fu), lerp(c, d, fu), fv) per channel, both rows at once in 16-bit lanes.
ALWAYS_inline uint32_t bilinear_texel(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int fu, int fv)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i left = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)a), _mm_cvtsi32_si128((int)c)), zero);
    __m128i right = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)b), _mm_cvtsi32_si128((int)d)), zero);
    __m128i rows = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(left, _mm_set1_epi16((short)(256 - fu))),
                                                _mm_mullo_epi16(right, _mm_set1_epi16((short)fu))),
                                  8);
    __m128i lower = _mm_unpackhi_epi64(rows, rows);
    __m128i texel = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(rows, _mm_set1_epi16((short)(256 - fv))),
                                                 _mm_mullo_epi16(lower, _mm_set1_epi16((short)fv))),
                                   8);
    return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(texel, texel));
}

ALWAYS_inline int wrap(int i, int mask, int size, bool clamp) { return clamp ? std::clamp(i, 0, size - 1) : i & mask; }

// u, v in 1/256 texel.
ALWAYS_inline uint32_t sample(const TexUnit &t, int u, int v, bool bilinear, bool clamp_s, bool clamp_t)
{
    if (!bilinear) {
        int x = wrap(u >> 8, t.width_mask, t.width, clamp_s);
        int y = wrap(v >> 8, t.height_mask, t.height, clamp_t);
        return t.texels[(y << t.width_shift) + x];
    }
    u -= 128;
    v -= 128;
    int x0 = wrap(u >> 8, t.width_mask, t.width, clamp_s);
    int x1 = wrap((u >> 8) + 1, t.width_mask, t.width, clamp_s);
    const uint32_t *row0 = t.texels + (wrap(v >> 8, t.height_mask, t.height, clamp_t) << t.width_shift);
    const uint32_t *row1 = t.texels + (wrap((v >> 8) + 1, t.height_mask, t.height, clamp_t) << t.width_shift);
    return bilinear_texel(row0[x0], row0[x1], row1[x0], row1[x1], u & 255, v & 255);
}

// A NaN (a sliver's steps can overflow) goes to the low end, as in the quad path.
ALWAYS_inline int texel_coordinate(float c, float scale)
{
    float v = c * scale;
    return (int)std::min(v > -1.0e9f ? v : -1.0e9f, 1.0e9f);
}

ALWAYS_inline bool compare(int function, int a, int b)
{
    switch (function) {
    case GR_CMP_NEVER: return false;
    case GR_CMP_LESS: return a < b;
    case GR_CMP_EQUAL: return a == b;
    case GR_CMP_LEQUAL: return a <= b;
    case GR_CMP_GREATER: return a > b;
    case GR_CMP_NOTEQUAL: return a != b;
    case GR_CMP_GEQUAL: return a >= b;
    default: return true;
    }
}

ALWAYS_inline int blend_factor(int code, int channel_src, int channel_dst, int src_alpha, bool as_source)
{
    switch (code) {
    case GR_BLEND_ZERO: return 0;
    case GR_BLEND_SRC_ALPHA: return to256(src_alpha);
    case GR_BLEND_SRC_COLOR: return to256(as_source ? channel_dst : channel_src);
    case GR_BLEND_DST_ALPHA: return 256;
    case GR_BLEND_ONE: return 256;
    case GR_BLEND_ONE_MINUS_SRC_ALPHA: return 256 - to256(src_alpha);
    case GR_BLEND_ONE_MINUS_SRC_COLOR: return 256 - to256(as_source ? channel_dst : channel_src);
    default: return 0;  // one minus destination alpha, which is always 255
    }
}

ALWAYS_inline uint32_t pack_rgb(int r, int g, int b) { return (uint32_t)((r << 16) | (g << 8) | b); }

// 0x00RRGGBB of a frame-buffer pixel, each channel widened by repeating its top bits.
ALWAYS_inline uint32_t from565(uint16_t p)
{
    uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

ALWAYS_inline uint16_t to565(uint32_t rgb)
{
    return (uint16_t)(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F));
}

ALWAYS_inline int blend_channel(int src_code, int dst_code, int src, int dst, int src_alpha)
{
    int sf = blend_factor(src_code, src, dst, src_alpha, true);
    int df = blend_factor(dst_code, src, dst, src_alpha, false);
    return std::min(255, (src * sf + dst * df) >> 8);
}

// Blends 0x00RRGGBB `rgb` over the frame-buffer pixel. Source alpha over one minus source alpha
// is a plain interpolation of all three channels at once (same results).
ALWAYS_inline uint32_t blend(int src_code, int dst_code, uint32_t rgb, uint16_t pixel, int src_alpha)
{
    uint32_t dst = from565(pixel);
    if (src_code == GR_BLEND_SRC_ALPHA && dst_code == GR_BLEND_ONE_MINUS_SRC_ALPHA)
        return lerp_texel(dst, rgb, (uint32_t)to256(src_alpha));
    C4 s = unpack(rgb), d = unpack(dst);
    return pack_rgb(blend_channel(src_code, dst_code, s.r, d.r, src_alpha),
                    blend_channel(src_code, dst_code, s.g, d.g, src_alpha),
                    blend_channel(src_code, dst_code, s.b, d.b, src_alpha));
}

// The reference path's span functions are specialised on the flags alone (template
// parameter FLAGS); every other state is read from the Setup per pixel.
// A source factor of source alpha with a destination factor of one or one minus source alpha
// leaves the destination as it is where the alpha is 0.
ALWAYS_inline bool blend_keeps_destination_at_zero_alpha(int src, int dst)
{
    return src == GR_BLEND_SRC_ALPHA && (dst == GR_BLEND_ONE || dst == GR_BLEND_ONE_MINUS_SRC_ALPHA);
}

template <unsigned FLAGS> ALWAYS_inline C4 unit0_texel(const Setup &s, const Span &sp, float w)
{
    const TexUnit &t = s.tmu[0];
    int u = texel_coordinate(sp.s0 * w, t.scale), v = texel_coordinate(sp.t0 * w, t.scale);
    return unpack(sample(t, u, v, t.bilinear, t.clamp_s, t.clamp_t));
}

template <unsigned FLAGS> ALWAYS_inline C4 texture_color(const Setup &s, const Span &sp, float w)
{
    if (!(FLAGS & (F_TEX0 | F_TEX1)))
        return {255, 255, 255, 255};
    C4 upstream = {0, 0, 0, 0};
    if (FLAGS & F_TEX1) {
        const TexUnit &t = s.tmu[1];
        int u = texel_coordinate(sp.s1 * w, t.scale), v = texel_coordinate(sp.t1 * w, t.scale);
        C4 texel = unpack(sample(t, u, v, t.bilinear, t.clamp_s, t.clamp_t));
        upstream = tex_combine(t.combine, texel, C4{0, 0, 0, 0});
    }
    C4 texel = (FLAGS & F_TEX0) ? unit0_texel<FLAGS>(s, sp, w) : C4{0, 0, 0, 0};
    return s.plain_texel ? texel : tex_combine(s.tmu[0].combine, texel, upstream);
}

// Next pixel: steps only what the span reads.
template <unsigned FLAGS> ALWAYS_inline void step(Span *sp)
{
    sp->q += sp->dq;
    if (FLAGS & F_TEX0)
        sp->s0 += sp->ds0, sp->t0 += sp->dt0;
    if (FLAGS & F_TEX1)
        sp->s1 += sp->ds1, sp->t1 += sp->dt1;
    sp->r += sp->dr, sp->g += sp->dg, sp->b += sp->db, sp->a += sp->da;
}

template <unsigned FLAGS> void draw_span(const Setup &s, const Span &span)
{
    Span sp = span;  // stepped pixel by pixel
    const int depth_function = s.depth_function;
    const int blend_src = s.blend_src, blend_dst = s.blend_dst;
    const bool skip_zero_alpha = (FLAGS & F_BLEND) && blend_keeps_destination_at_zero_alpha(blend_src, blend_dst);
    const bool depth_write = (FLAGS & F_DEPTH) && s.depth_write;
    for (int i = 0; i < sp.count; i++, step<FLAGS>(&sp)) {
        float w = sp.q > 1.0e-20f ? 1.0f / sp.q : 1.0e20f;
        int depth = 0;
        if (FLAGS & F_DEPTH) {
            depth = std::clamp(wdepth(w) + s.depth_bias, 0, 0xFFFF);
            if (!compare(depth_function, depth, sp.depth[i]))
                continue;
        }
        C4 tex = texture_color<FLAGS>(s, sp, w);
        if (s.chromakey && (uint32_t)((tex.r << 16) | (tex.g << 8) | tex.b) == s.chromakey_rgb)
            continue;
        C4 iter = {clamp255(sp.r >> COLOR_SHIFT), clamp255(sp.g >> COLOR_SHIFT), clamp255(sp.b >> COLOR_SHIFT),
                   clamp255(sp.a >> COLOR_SHIFT)};
        C4 depth_color = {depth >> 8, depth >> 8, depth >> 8, depth >> 8};
        auto pick_local = [&](int local) { return local == 0 ? iter : local == 1 ? s.constant : depth_color; };
        auto pick_other = [&](int other) { return other == 0 ? iter : other == 1 ? tex : s.constant; };
        int alocal = pick_local(s.ac.local).a, aother = pick_other(s.ac.other).a;
        int alpha;
        switch (s.ac_kind) {
        case K_UNUSED: alpha = 0; break;
        case K_TEXTURE: alpha = tex.a; break;
        case K_TEXTURE_X_LOCAL: alpha = (to256(alocal) * tex.a) >> 8; break;
        case K_LOCAL: alpha = alocal; break;
        default:
            alpha = combine(s.ac.function, factor(s.ac.factor, alocal, aother, alocal, tex.a, tex.a), alocal, aother,
                            alocal, s.ac.invert);
        }
        if (!compare(s.alpha_function, alpha, s.alpha_ref))
            continue;
        if (!(skip_zero_alpha && alpha == 0) && s.color_write) {
            C4 local = pick_local(s.cc.local), other = pick_other(s.cc.other);
            auto channel = [&](int l, int o, int t) {
                return combine(s.cc.function, factor(s.cc.factor, l, aother, alocal, tex.a, t), l, o, alocal,
                               s.cc.invert);
            };
            int r, g, b;
            switch (s.cc_kind) {
            case K_TEXTURE: r = tex.r, g = tex.g, b = tex.b; break;
            case K_TEXTURE_X_LOCAL:
                r = (to256(local.r) * tex.r) >> 8, g = (to256(local.g) * tex.g) >> 8, b = (to256(local.b) * tex.b) >> 8;
                break;
            case K_LOCAL: r = local.r, g = local.g, b = local.b; break;
            default:
                r = channel(local.r, other.r, tex.r), g = channel(local.g, other.g, tex.g),
                b = channel(local.b, other.b, tex.b);
            }
            uint32_t rgb = pack_rgb(r, g, b);
            if (FLAGS & F_FOG)
                rgb = lerp_texel(rgb, s.fog_rgb, (uint32_t)to256(fog_factor(s.fog_table, w)));
            if (FLAGS & F_BLEND)
                rgb = blend(blend_src, blend_dst, rgb, sp.color[i], alpha);
            sp.color[i] = to565(rgb);
        }
        if (depth_write)
            sp.depth[i] = (uint16_t)depth;
    }
}

// The colour combine that moves the texel toward the local by the alpha local (a tint that
// fades with the constant's alpha).
bool blends_to_local(const GrCombine &c)
{
    return c.function == GR_COMBINE_FUNCTION_BLEND && c.factor == GR_COMBINE_FACTOR_ONE_MINUS_LOCAL_ALPHA &&
           c.other == GR_COMBINE_OTHER_TEXTURE && !c.invert;
}

QuadPart quad_part(CombineKind kind)
{
    return kind == K_TEXTURE_X_LOCAL ? QP_MODULATE : kind == K_LOCAL ? QP_LOCAL : QP_TEXTURE;
}

QuadCombine quad_combine(const Setup &s)
{
    bool rgb = s.cc_kind == K_TEXTURE_X_LOCAL, alpha = s.ac_kind == K_TEXTURE_X_LOCAL;
    if (s.cc_kind == K_GENERAL || s.cc_kind == K_LOCAL || s.ac_kind == K_LOCAL || (rgb && alpha && s.cc.local != s.ac.local))
        return QC_SPLIT;
    if (rgb && alpha)
        return QC_SAME;
    return rgb ? QC_RGB : alpha ? QC_ALPHA : QC_TEXTURE;
}

QuadConstants quad_constants(const Setup &s)
{
    QuadConstants c;
    c.scale = _mm_set1_ps(s.tmu[0].scale);
    c.depth_bias = _mm_set1_epi32(s.depth_bias);
    int slack = s.depth_function == GR_CMP_LEQUAL ? 1 : s.depth_function == GR_CMP_ALWAYS ? 0x10000 : 0;
    c.depth_slack = _mm_set1_epi32(slack);
    c.alpha_test = s.alpha_function != GR_CMP_ALWAYS;
    c.alpha_ref = _mm_set1_epi32(s.alpha_function == GR_CMP_GEQUAL ? s.alpha_ref - 1 : s.alpha_ref);
    c.chromakey = s.chromakey;
    c.chroma_key = _mm_set1_epi32((int)s.chromakey_rgb);
    c.constant = pair16<4>(s.constant.b, s.constant.g, s.constant.r, s.constant.a);
    c.fog_color = pair16<4>((int)(s.fog_rgb & 255), (int)((s.fog_rgb >> 8) & 255), (int)(s.fog_rgb >> 16), 0);
    c.fog_w = _mm_loadu_si128((const __m128i *)fog_bases.w.data());
    c.fog_inverse_step = _mm_loadu_si128((const __m128i *)fog_bases.inverse_step.data());
    c.clamp = s.tmu[0].clamp_s;
    c.combine = quad_combine(s);
    c.cc_part = s.cc_kind == K_GENERAL ? QP_BLEND_LOCAL : quad_part(s.cc_kind);
    c.ac_part = quad_part(s.ac_kind);
    c.cc_local = s.cc.local;
    c.ac_local = s.ac.local;
    return c;
}

typedef void (*SpanFunction)(const Setup &, const Span &);

template <size_t... I> constexpr std::array<SpanFunction, sizeof...(I)> generic_table(std::index_sequence<I...>)
{
    return {draw_span<(unsigned)I>...};
}

constexpr std::array<SpanFunction, F_COUNT> generic_spans = generic_table(std::make_index_sequence<F_COUNT>());

// The feature bits are set up by a constructor that may not have run before this file's own.
bool has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

typedef std::array<const SpanFunction *, QUAD_PARTS> QuadFunctions;

template <int N, size_t... P> QuadFunctions quad_parts(std::index_sequence<P...>) { return {quad_part_spans<N, (int)P>()...}; }

template <int N> QuadFunctions quad_lanes() { return quad_parts<N>(std::make_index_sequence<QUAD_PARTS>()); }

// The quad functions of the widest lanes this processor has (the test picks either width).
QuadFunctions quad_functions = has_avx2() ? quad_lanes<8>() : quad_lanes<4>();

// The quad function that draws a triangle of this set-up, or null where the state is one the
// quad path does not draw (then the generic span draws it).
SpanFunction quad_function(const Setup &s, unsigned flags)
{
    const TexUnit &t = s.tmu[0];
    bool blend = (flags & F_BLEND) != 0;
    bool blend_drawn = !blend || (s.blend_src == GR_BLEND_SRC_ALPHA && (s.blend_dst == GR_BLEND_ONE_MINUS_SRC_ALPHA ||
                                                                        s.blend_dst == GR_BLEND_ONE));
    bool depth_drawn = !(flags & F_DEPTH) || s.depth_function == GR_CMP_LESS || s.depth_function == GR_CMP_LEQUAL ||
                       s.depth_function == GR_CMP_ALWAYS;
    bool alpha_drawn = s.alpha_function == GR_CMP_ALWAYS || s.alpha_function == GR_CMP_GREATER ||
                       s.alpha_function == GR_CMP_GEQUAL;
    bool combine_drawn = (s.cc_kind == K_TEXTURE || s.cc_kind == K_TEXTURE_X_LOCAL || s.cc_kind == K_LOCAL ||
                          (s.cc_kind == K_GENERAL && blends_to_local(s.cc))) &&
                         (s.ac_kind == K_TEXTURE || s.ac_kind == K_TEXTURE_X_LOCAL || s.ac_kind == K_LOCAL ||
                          s.ac_kind == K_UNUSED);
    // Untextured (fades, boxes): unit 0 is the white texel that the reference path reads.
    unsigned texturing = flags & ~(unsigned)(F_FOG | F_BLEND | F_DEPTH);
    bool texel_drawn = texturing == 0 || (texturing == F_TEX0 && s.plain_texel);
    if (!texel_drawn || !s.color_write || t.clamp_s != t.clamp_t || !blend_drawn || !depth_drawn || !alpha_drawn ||
        !combine_drawn)
        return nullptr;
    int depth = !(flags & F_DEPTH) ? QD_OFF : s.depth_write ? QD_WRITE : QD_TEST;
    int blend_kind = !blend ? QB_NONE : s.blend_dst == GR_BLEND_ONE ? QB_ADD : QB_OVER;
    return quad_functions[blend_kind + 3 * (t.bilinear ? 1 : 0)][((flags & F_FOG) ? 1 : 0) + 2 * depth];
}

bool quads_on = true;

// The states of the triangles drawn by the reference path, counted for the benches.
struct SlowState {
    unsigned flags;
    GrCombine cc, ac;
    GrTexCombine tc0;
    int blend_src, blend_dst, alpha_function, depth_function;
    bool chromakey, depth_write, color_write, clamp_mixed;
    long long triangles;
};
std::vector<SlowState> slow_states;

void count_slow_state(const Setup &s, unsigned flags)
{
    SlowState k;
    std::memset(&k, 0, sizeof k);  // the padding too: keys compare as bytes
    k.flags = flags, k.cc = s.cc, k.ac = s.ac, k.tc0 = s.tmu[0].combine;
    k.blend_src = s.blend_src, k.blend_dst = s.blend_dst;
    k.alpha_function = s.alpha_function, k.depth_function = s.depth_function;
    k.chromakey = s.chromakey, k.depth_write = s.depth_write, k.color_write = s.color_write;
    k.clamp_mixed = s.tmu[0].clamp_s != s.tmu[0].clamp_t;
    for (SlowState &e : slow_states)
        if (std::memcmp(&e, &k, offsetof(SlowState, triangles)) == 0) {
            e.triangles++;
            return;
        }
    k.triangles = 1;
    slow_states.push_back(k);
}

SpanFunction span_function(const Setup &s, unsigned flags)
{
    if (SpanFunction quad = quads_on ? quad_function(s, flags) : nullptr)
        return quad;
    count_slow_state(s, flags);
    return generic_spans[flags];
}

// ---- vertices

// Refused triangles: the first one after a quiet second is described, the others of that
// second are counted and their number reported once the second is over.
struct Refusals {
    bool open;  // a second started by a described refusal
    double start_ms;
    long long count;  // refused since, not described
};
Refusals refusals;

void refuse_triangle(const char *format, ...) __attribute__((format(printf, 1, 2)));

void refuse_triangle(const char *format, ...)
{
    gr_refusals_report();
    if (refusals.open) {
        refusals.count++;
        return;
    }
    char text[200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gr_error("triangle refused: %s", text);
    refusals = {true, os_clock_now_ms(), 0};
}

bool finite_attribute(float value) { return std::isfinite(value); }

// A vertex's values where the layout places them, before they are checked.
struct VertexFields {
    const uint8_t *bytes;
    float x, y, row, q, st[4], rgba[4];
};

ALWAYS_inline VertexFields vertex_fields(const void *p)
{
    const GrLayout &l = gr_state.layout;
    const uint8_t *bytes = (const uint8_t *)p;
    auto f = [&](int offset) {
        float value;
        memcpy(&value, bytes + offset, 4);
        return value;
    };
    auto part = [&](int offset, int n) { return offset >= 0 ? f(offset + 4 * n) : 0.0f; };
    float x = f(l.xy), y = f(l.xy + 4);
    float q = l.q >= 0 ? f(l.q) : 1.0f;
    // From here on y counts frame rows down from the top, whatever the caller's origin.
    float row = gr_state.origin == GR_ORIGIN_LOWER_LEFT ? (float)GR_HEIGHT - y : y;
    return {bytes,
            x,
            y,
            row,
            q,
            {part(l.st0, 0), part(l.st0, 1), part(l.st1, 0), part(l.st1, 1)},
            {part(l.rgb, 0), part(l.rgb, 1), part(l.rgb, 2), part(l.a, 0)}};
}

// False, the triangle refused, where a value cannot be drawn.
ALWAYS_inline bool fields_drawable(const VertexFields &v)
{
    if (!(std::fabs(v.x) < MAX_COORDINATE && std::fabs(v.row) < MAX_COORDINATE && std::isfinite(v.q))) {
        refuse_triangle("vertex (%g, %g, q %g) outside +-32768 pixels or not a number", v.x, v.y, v.q);
        return false;
    }
    if (!std::all_of(v.st, v.st + 4, finite_attribute)) {
        refuse_triangle("vertex (%g, %g) with a texture coordinate that is infinite or not a number", v.x, v.y);
        return false;
    }
    if (std::any_of(v.rgba, v.rgba + 4, [](float value) { return std::isnan(value); })) {
        refuse_triangle("vertex (%g, %g) with a colour or alpha that is not a number", v.x, v.y);
        return false;
    }
    return true;
}

// With drawing off a bad triangle is still refused, and nothing else is wanted of its vertices.
bool vertex_is_valid(const void *p) { return fields_drawable(vertex_fields(p)); }

// A vertex as the layout places it; false, the triangle refused, where a value cannot be drawn.
bool read_vertex(const void *p, Vertex *v)
{
    const GrLayout &l = gr_state.layout;
    const VertexFields in = vertex_fields(p);
    if (!fields_drawable(in))
        return false;
    v->x = (int64_t)std::floor(in.x * SUBPIXEL + 0.5f);
    v->y = (int64_t)std::floor(in.row * SUBPIXEL + 0.5f);
    v->attr[A_Q] = in.q;
    std::copy(in.st, in.st + 4, v->attr + A_S0);
    C4 c = {255, 255, 255, 255};
    if (l.pargb >= 0) {
        uint32_t packed;
        memcpy(&packed, in.bytes + l.pargb, 4);
        c = unpack(packed);
    }
    if (l.rgb >= 0) {
        c.r = (int)std::clamp(in.rgba[0], 0.0f, 255.0f);
        c.g = (int)std::clamp(in.rgba[1], 0.0f, 255.0f);
        c.b = (int)std::clamp(in.rgba[2], 0.0f, 255.0f);
    }
    if (l.a >= 0)
        c.a = (int)std::clamp(in.rgba[3], 0.0f, 255.0f);
    v->attr[A_R] = (float)c.r;
    v->attr[A_G] = (float)c.g;
    v->attr[A_B] = (float)c.b;
    v->attr[A_A] = (float)c.a;
    return true;
}

// ---- triangle setup

int64_t floor_div(int64_t n, int64_t d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0))); }
int64_t ceil_div(int64_t n, int64_t d) { return -floor_div(-n, d); }

// The edge a -> b (a above b) from row y.
Edge edge_start(const Vertex &a, const Vertex &b, int64_t y)
{
    int64_t dy = b.y - a.y, yc = y * SUBPIXEL + SUBPIXEL / 2;
    Edge e;
    e.den = SUBPIXEL * dy;
    int64_t n = a.x * dy + (yc - a.y) * (b.x - a.x) - (SUBPIXEL / 2) * dy;
    e.x = ceil_div(n, e.den);
    e.rem = n - e.x * e.den;
    int64_t step = SUBPIXEL * (b.x - a.x);
    e.x_step = floor_div(step, e.den);
    e.rem_step = step - e.x_step * e.den;
    return e;
}

ALWAYS_inline void edge_next(Edge *e)
{
    e->x += e->x_step;
    e->rem += e->rem_step;
    if (e->rem > 0) {
        e->x++;
        e->rem -= e->den;
    }
}

bool unit_used_local(const GrTexCombine &c)
{
    auto uses = [](int function, int f) {
        bool local_in_function = function == GR_COMBINE_FUNCTION_LOCAL || function == GR_COMBINE_FUNCTION_LOCAL_ALPHA ||
                                 function >= GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL;
        int code = f & 7;
        bool scaled = function >= GR_COMBINE_FUNCTION_SCALE_OTHER;
        return local_in_function || (scaled && (code == GR_COMBINE_FACTOR_LOCAL || code == GR_COMBINE_FACTOR_LOCAL_ALPHA));
    };
    return uses(c.rgb_function, c.rgb_factor) || uses(c.alpha_function, c.alpha_factor);
}

bool unit_used_other(const GrTexCombine &c)
{
    auto uses = [](int function, int f) {
        bool scaled = function >= GR_COMBINE_FUNCTION_SCALE_OTHER && function <= GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL_ALPHA;
        return scaled || (function >= GR_COMBINE_FUNCTION_SCALE_OTHER && (f & 7) == GR_COMBINE_FACTOR_OTHER_ALPHA);
    };
    return uses(c.rgb_function, c.rgb_factor) || uses(c.alpha_function, c.alpha_factor);
}

bool combine_uses_texture(const GrCombine &c)
{
    int code = c.factor & 7;
    bool scaled = c.function >= GR_COMBINE_FUNCTION_SCALE_OTHER;
    return (scaled && c.other == GR_COMBINE_OTHER_TEXTURE) ||
           (scaled && (code == GR_COMBINE_FACTOR_TEXTURE_ALPHA || code == GR_COMBINE_FACTOR_TEXTURE_RGB));
}

// log2 of texels per pixel of unit `tmu`'s largest level over the triangle.
float triangle_lod(const Vertex *v[3], int tmu, double area_pixels)
{
    const GrTmuState &t = gr_state.tmu[tmu];
    int w = 1 << t.source.large_lod, h = w;
    if (t.source.aspect >= 0)
        h >>= t.source.aspect;
    else
        w >>= -t.source.aspect;
    double scale = std::max(w, h) / 256.0;
    double s[3], tt[3];
    int si = tmu == 0 ? A_S0 : A_S1;
    for (int i = 0; i < 3; i++) {
        double q = v[i]->attr[A_Q] > 1.0e-20f ? v[i]->attr[A_Q] : 1.0e-20;
        s[i] = v[i]->attr[si] / q * scale;
        tt[i] = v[i]->attr[si + 1] / q * scale;
    }
    // The cross product is twice the triangle's texel area, like area_pixels' source.
    double texels = 0.5 * std::fabs((s[1] - s[0]) * (tt[2] - tt[0]) - (s[2] - s[0]) * (tt[1] - tt[0]));
    if (texels <= 0.0 || area_pixels <= 0.0)
        return 0.0f;
    return (float)(0.5 * std::log2(texels / area_pixels));
}

bool setup_unit(TexUnit *u, int tmu, const Vertex *v[3], double area_pixels)
{
    const GrTmuState &t = gr_state.tmu[tmu];
    // The level of detail picks the mipmap level and the filter: skip its logarithm where it picks neither.
    bool lod_matters = t.mipmap == GR_MIPMAP_NEAREST || t.min_filter != t.mag_filter;
    float lod = t.source.valid && lod_matters ? triangle_lod(v, tmu, area_pixels) : 0.0f;
    GrTexLevel level = gr_tex_level(tmu, lod);
    if (!level.texels)
        return false;
    u->texels = level.texels;
    u->wide = level.wide;
    u->width = level.width;
    u->height = level.height;
    u->width_mask = level.width - 1;
    u->height_mask = level.height - 1;
    u->width_shift = std::countr_zero((unsigned)level.width);
    u->scale = (float)std::max(level.width, level.height);  // texels across 256 coordinate units
    u->clamp_s = t.clamp_s == GR_TEXTURECLAMP_CLAMP;
    u->clamp_t = t.clamp_t == GR_TEXTURECLAMP_CLAMP;
    u->bilinear = (lod > 0.0f ? t.min_filter : t.mag_filter) == GR_TEXTUREFILTER_BILINEAR;
    u->combine = t.combine;
    return true;
}

CombineKind combine_kind(const GrCombine &c, int factor_local)
{
    if (c.invert)
        return K_GENERAL;
    if (c.function == GR_COMBINE_FUNCTION_LOCAL)
        return K_LOCAL;
    if (c.function != GR_COMBINE_FUNCTION_SCALE_OTHER || c.other != GR_COMBINE_OTHER_TEXTURE)
        return K_GENERAL;
    if (c.factor == GR_COMBINE_FACTOR_ONE)
        return K_TEXTURE;
    return c.factor == factor_local ? K_TEXTURE_X_LOCAL : K_GENERAL;
}

bool reads_source_alpha(int blend_code)
{
    return blend_code == GR_BLEND_SRC_ALPHA || blend_code == GR_BLEND_ONE_MINUS_SRC_ALPHA;
}

// A unit without a texture reads opaque white; untextured, the quad path samples it too.
TexUnit white_unit(const GrTexCombine &combine)
{
    static const uint32_t white = 0xFFFFFFFF;
    static const uint64_t white_wide[2] = {0x00FF00FF00FF00FF, 0x00FF00FF00FF00FF};
    return {&white, white_wide, 0, 0, 0, 1, 1, 0.0f, false, false, false, combine};
}

unsigned setup_pipeline(Setup *s, const Vertex *v[3], double area_pixels)
{
    const GrState &st = gr_state;
    unsigned flags = 0;
    s->cc = st.color_combine;
    s->ac = st.alpha_combine;
    s->cc_kind = combine_kind(s->cc, GR_COMBINE_FACTOR_LOCAL);
    s->ac_kind = combine_kind(s->ac, -1);
    if (s->ac_kind == K_GENERAL && !s->ac.invert && s->ac.function == GR_COMBINE_FUNCTION_SCALE_OTHER &&
        s->ac.other == GR_COMBINE_OTHER_TEXTURE &&
        (s->ac.factor == GR_COMBINE_FACTOR_LOCAL || s->ac.factor == GR_COMBINE_FACTOR_LOCAL_ALPHA))
        s->ac_kind = K_TEXTURE_X_LOCAL;
    s->constant = unpack(st.constant_color);
    s->chromakey = st.chromakey_mode == GR_CHROMAKEY_ENABLE;
    s->chromakey_rgb = st.chromakey_value & 0xFFFFFF;
    s->tmu[0] = white_unit(st.tmu[0].combine);
    s->tmu[1] = {};
    s->plain_texel = false;
    if (combine_uses_texture(s->cc) || combine_uses_texture(s->ac) || s->chromakey) {
        s->tmu[1].combine = st.tmu[1].combine;
        if (unit_used_local(st.tmu[0].combine))
            flags |= F_TEX0;
        if (unit_used_other(st.tmu[0].combine) && unit_used_local(st.tmu[1].combine))
            flags |= F_TEX1;
        if (!(flags & (F_TEX0 | F_TEX1)))
            flags |= F_TEX0;  // the unit's output still goes through its combine
        // Unit 0 is always read; unit 1 only where its texel reaches unit 0.
        for (int t = 0; t < ((flags & F_TEX1) ? 2 : 1); t++)
            if (!setup_unit(&s->tmu[t], t, v, area_pixels))
                s->tmu[t] = white_unit(st.tmu[t].combine);
        const GrTexCombine &c0 = st.tmu[0].combine;
        s->plain_texel = !(flags & F_TEX1) && c0.rgb_function == GR_COMBINE_FUNCTION_LOCAL &&
                         c0.alpha_function == GR_COMBINE_FUNCTION_LOCAL && !c0.rgb_invert && !c0.alpha_invert;
    }
    s->fog_rgb = st.fog_color & 0xFFFFFF;
    s->fog_table = st.fog_table.data();
    if (st.fog_mode != GR_FOG_DISABLE)
        flags |= F_FOG;
    s->blend_src = st.blend_rgb_src;
    s->blend_dst = st.blend_rgb_dst;
    if (!(s->blend_src == GR_BLEND_ONE && s->blend_dst == GR_BLEND_ZERO))
        flags |= F_BLEND;
    s->alpha_function = st.alpha_test_function;
    s->alpha_ref = st.alpha_ref;
    s->depth_function = st.depth_mode == GR_DEPTHBUFFER_DISABLE ? GR_CMP_ALWAYS : st.depth_function;
    s->depth_bias = st.depth_bias;
    s->depth_write = st.depth_mode != GR_DEPTHBUFFER_DISABLE && st.depth_mask;
    if (s->depth_function != GR_CMP_ALWAYS || s->depth_write)
        flags |= F_DEPTH;
    s->color_write = st.color_mask != 0;
    if (s->alpha_function == GR_CMP_ALWAYS && !((flags & F_BLEND) && (reads_source_alpha(s->blend_src) ||
                                                                    reads_source_alpha(s->blend_dst))))
        s->ac_kind = K_UNUSED;
    s->quad = quad_constants(*s);
    return flags;
}

unsigned attributes_read(unsigned flags)
{
    unsigned live = (1u << A_Q) | (1u << A_R) | (1u << A_G) | (1u << A_B) | (1u << A_A);
    if (flags & F_TEX0)
        live |= (1u << A_S0) | (1u << A_T0);
    if (flags & F_TEX1)
        live |= (1u << A_S1) | (1u << A_T1);
    return live;
}

// A sliver's planes can be steep far beyond any colour: the start values and the steps are
// held where stepping a whole row (and a quad past its end) cannot overflow. Inside a
// triangle a colour stays within 0..255, so no drawn pixel changes.
constexpr double COLOR_START_LIMIT = 1 << 18;  // colour units
constexpr double COLOR_STEP_LIMIT = 1 << 8;    // colour units a pixel

ALWAYS_inline int to_fixed(double value, double limit)
{
    return (int)std::floor(std::clamp(value, -limit, limit) * (1 << COLOR_SHIFT));
}

// Attributes k and k + 1 of a vertex as doubles (the pad after the last one reads 0).
ALWAYS_inline __m128d attribute_pair(const Vertex &v, int k)
{
    if (k + 1 == A_COUNT)
        return _mm_set_sd(v.attr[k]);
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)(v.attr + k))));
}

// Each attribute's plane, two at a time (the divisions were most of a small triangle's set-up);
// the same double arithmetic per attribute as one at a time. Unread attributes get 0 steps.
ALWAYS_inline void plane_gradients(const Vertex *const v[3], Planes *p, double dx1, double dy1, double dx2, double dy2,
                                   double det)
{
    __m128d vdx1 = _mm_set1_pd(dx1), vdy1 = _mm_set1_pd(dy1), vdx2 = _mm_set1_pd(dx2), vdy2 = _mm_set1_pd(dy2);
    __m128d vdet = _mm_set1_pd(det);
    for (int k = 0; k < A_PADDED; k += 2) {
        __m128d a0 = attribute_pair(*v[0], k);
        __m128d a1 = _mm_sub_pd(attribute_pair(*v[1], k), a0), a2 = _mm_sub_pd(attribute_pair(*v[2], k), a0);
        __m128d live = _mm_castsi128_pd(_mm_set_epi64x((p->live >> (k + 1)) & 1 ? -1 : 0, (p->live >> k) & 1 ? -1 : 0));
        _mm_store_pd(p->origin + k, a0);
        _mm_store_pd(p->ddx + k, _mm_and_pd(live, _mm_div_pd(_mm_sub_pd(_mm_mul_pd(a1, vdy2), _mm_mul_pd(a2, vdy1)), vdet)));
        _mm_store_pd(p->ddy + k, _mm_and_pd(live, _mm_div_pd(_mm_sub_pd(_mm_mul_pd(a2, vdx1), _mm_mul_pd(a1, vdx2)), vdet)));
    }
}

// A span's per-pixel steps, the same on every row; attributes nobody reads stay 0.
Span span_steps(const Planes &p)
{
    Span sp{};
    // Beyond the float range the conversion is undefined: such a step is held at the largest float.
    auto step = [&](int k) { return (p.live & (1u << k)) ? (float)std::clamp(p.ddx[k], -FLT_MAX * 1.0, FLT_MAX * 1.0) : 0.0f; };
    sp.dq = step(A_Q), sp.ds0 = step(A_S0), sp.dt0 = step(A_T0), sp.ds1 = step(A_S1), sp.dt1 = step(A_T1);
    sp.dr = to_fixed(p.ddx[A_R], COLOR_STEP_LIMIT), sp.dg = to_fixed(p.ddx[A_G], COLOR_STEP_LIMIT);
    sp.db = to_fixed(p.ddx[A_B], COLOR_STEP_LIMIT), sp.da = to_fixed(p.ddx[A_A], COLOR_STEP_LIMIT);
    return sp;
}

// Attributes k and k + 1 at (px, py) from the planes' origin, in double as one would compute each.
ALWAYS_inline __m128d plane_pair(const Planes &p, int k, __m128d px, __m128d py)
{
    return _mm_add_pd(_mm_add_pd(_mm_load_pd(p.origin + k), _mm_mul_pd(_mm_load_pd(p.ddx + k), px)),
                      _mm_mul_pd(_mm_load_pd(p.ddy + k), py));
}

// to_fixed of two values.
ALWAYS_inline __m128i to_fixed_pair(__m128d v)
{
    v = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-COLOR_START_LIMIT)), _mm_set1_pd(COLOR_START_LIMIT));
    return _mm_cvttpd_epi32(_mm_floor_pd(_mm_mul_pd(v, _mm_set1_pd(1 << COLOR_SHIFT))));
}

ALWAYS_inline float high_float(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }

// The attributes at the centre of pixel (x, y), two at a time.
ALWAYS_inline void span_start(const Planes &p, int x, int y, Span *sp)
{
    __m128d px = _mm_set1_pd((double)x + 0.5 - p.x0), py = _mm_set1_pd((double)y + 0.5 - p.y0);
    __m128i rg = to_fixed_pair(plane_pair(p, A_R, px, py)), ba = to_fixed_pair(plane_pair(p, A_B, px, py));
    sp->r = _mm_cvtsi128_si32(rg), sp->g = _mm_extract_epi32(rg, 1);
    sp->b = _mm_cvtsi128_si32(ba), sp->a = _mm_extract_epi32(ba, 1);
    __m128 qs = _mm_cvtpd_ps(plane_pair(p, A_Q, px, py)), ts = _mm_cvtpd_ps(plane_pair(p, A_T0, px, py));
    sp->q = _mm_cvtss_f32(qs);
    if (p.live & (1u << A_S0))
        sp->s0 = high_float(qs), sp->t0 = _mm_cvtss_f32(ts);
    if (p.live & (1u << A_S1))
        sp->s1 = high_float(ts), sp->t1 = _mm_cvtss_f32(_mm_cvtpd_ps(plane_pair(p, A_T1, px, py)));
}

void draw_triangle(const void *pa, const void *pb, const void *pc)
{
    Vertex va, vb, vc;
    if (!pa || !pb || !pc) {
        refuse_triangle("null vertex pointer");
        return;
    }
    if (!gr_drawing) {  // nothing drawn; a bad triangle is refused as ever
        for (const void *p : {pa, pb, pc})
            if (!vertex_is_valid(p))
                break;
        return;
    }
    if (!read_vertex(pa, &va) || !read_vertex(pb, &vb) || !read_vertex(pc, &vc))
        return;
    int64_t area = (vb.x - va.x) * (vc.y - va.y) - (vc.x - va.x) * (vb.y - va.y);
    if (gr_state.origin == GR_ORIGIN_LOWER_LEFT)
        area = -area;  // the cull mode means the sign in the caller's y
    if (area == 0 || (gr_state.cull_mode == GR_CULL_NEGATIVE && area < 0) ||
        (gr_state.cull_mode == GR_CULL_POSITIVE && area > 0))
        return;
    const Vertex *v[3] = {&va, &vb, &vc};
    // Top to bottom, equal rows kept in order (as an insertion sort would), without a call.
    auto order = [&](int i) {
        if (v[i + 1]->y < v[i]->y)
            std::swap(v[i], v[i + 1]);
    };
    order(0), order(1), order(0);
    const GrState &st = gr_state;
    int64_t y_first = std::max<int64_t>(ceil_div(v[0]->y - SUBPIXEL / 2, SUBPIXEL), st.clip_miny);
    int64_t y_end = std::min<int64_t>(ceil_div(v[2]->y - SUBPIXEL / 2, SUBPIXEL), st.clip_maxy);
    if (y_first >= y_end)
        return;

    // Set up once, in the queue's slot: the drawing threads read it there.
    Triangle &t = *queue_slot();
    t.y_first = y_first, t.y_end = y_end;
    t.clip_minx = st.clip_minx, t.clip_maxx = st.clip_maxx;
    // Plane equations in pixels, in double for the set-up.
    // Not zeroed as a block (a slow fill per triangle): every field is set below.
    Planes &planes = t.planes;
    planes.x0 = v[0]->x / 16.0, planes.y0 = v[0]->y / 16.0;
    double dx1 = v[1]->x / 16.0 - planes.x0, dy1 = v[1]->y / 16.0 - planes.y0;
    double dx2 = v[2]->x / 16.0 - planes.x0, dy2 = v[2]->y / 16.0 - planes.y0;
    double det = dx1 * dy2 - dx2 * dy1;

    const Vertex *original[3] = {&va, &vb, &vc};
    unsigned flags = setup_pipeline(&t.setup, original, std::fabs(det) * 0.5);
    t.span = span_function(t.setup, flags);
    planes.live = attributes_read(flags);
    plane_gradients(v, &planes, dx1, dy1, dx2, dy2, det);
    t.steps = span_steps(planes);
    t.color = gr_render_target();
    t.depth = gr_buffers.depth.data();
    // The long edge v0 -> v2 is on the right when the sorted triangle turns clockwise.
    t.long_right = (v[1]->x - v[0]->x) * (v[2]->y - v[0]->y) - (v[2]->x - v[0]->x) * (v[1]->y - v[0]->y) < 0;
    t.y_middle = std::clamp<int64_t>(ceil_div(v[1]->y - SUBPIXEL / 2, SUBPIXEL), y_first, y_end);
    t.long_edge = edge_start(*v[0], *v[2], y_first);
    t.short_edge = y_first < t.y_middle ? edge_start(*v[0], *v[1], y_first) : edge_start(*v[1], *v[2], y_first);
    if (y_first < t.y_middle && t.y_middle < y_end)
        t.lower_edge = edge_start(*v[1], *v[2], t.y_middle);
    queue_push();
}

}  // namespace

void grraster::draw_rows(const Triangle &t, int index, int groups, FlatQ *flat)
{
    Span sp = t.steps;
    sp.flat = flat;
    flat->q = NAN;
    Edge long_edge = t.long_edge, short_edge = t.short_edge;
    for (int64_t y = t.y_first; y < t.y_end; y++, edge_next(&long_edge), edge_next(&short_edge)) {
        if (y == t.y_middle && y != t.y_first)
            short_edge = t.lower_edge;
        if (!owns_row(y, index, groups))
            continue;
        int64_t left = t.long_right ? short_edge.x : long_edge.x, right = t.long_right ? long_edge.x : short_edge.x;
        left = std::max<int64_t>(left, t.clip_minx);
        right = std::min<int64_t>(right, t.clip_maxx);
        if (left >= right)
            continue;
        span_start(t.planes, (int)left, (int)y, &sp);
        sp.color = t.color + y * GR_WIDTH + left;
        sp.depth = t.depth + y * GR_WIDTH + left;
        sp.count = (int)(right - left);
        sp.room = GR_WIDTH - (int)left;
        t.span(t.setup, sp);
    }
}

void gr_refusals_report()
{
    if (!refusals.open || os_clock_now_ms() - refusals.start_ms < 1000.0)
        return;
    if (refusals.count > 0)
        gr_error("%lld more triangles refused in the last %.1f s", refusals.count,
                 (os_clock_now_ms() - refusals.start_ms) / 1000.0);
    refusals = {};
}

void gr_refusals_reset() { refusals = {}; }

void gr_raster_use_quads(bool on) { quads_on = on; }

bool gr_raster_use_quad_lanes(int lanes)
{
    if (lanes == 8 && !has_avx2())
        return false;
    quad_functions = lanes == 8 ? quad_lanes<8>() : quad_lanes<4>();
    return true;
}

std::string grhost_take_slow_states()
{
    std::sort(slow_states.begin(), slow_states.end(),
              [](const SlowState &a, const SlowState &b) { return a.triangles > b.triangles; });
    std::string report;
    for (const SlowState &e : slow_states) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "flags %u cc %d/%d/%d/%d/%d ac %d/%d/%d/%d/%d tex0 %d/%d/%d/%d/%d/%d blend %d/%d alpha %d "
                      "depth %d%s%s%s%s: %lld\n",
                      e.flags, e.cc.function, e.cc.factor, e.cc.local, e.cc.other, e.cc.invert, e.ac.function,
                      e.ac.factor, e.ac.local, e.ac.other, e.ac.invert, e.tc0.rgb_function, e.tc0.rgb_factor,
                      e.tc0.alpha_function, e.tc0.alpha_factor, e.tc0.rgb_invert, e.tc0.alpha_invert, e.blend_src,
                      e.blend_dst, e.alpha_function, e.depth_function, e.depth_write ? " write" : "",
                      e.chromakey ? " key" : "", e.color_write ? "" : " no-colour", e.clamp_mixed ? " clamp-mixed" : "",
                      e.triangles);
        report += line;
    }
    slow_states.clear();
    return report;
}

void grDrawTriangle(const void *a, const void *b, const void *c)
{
    draw_triangle(a, b, c);
}

static void draw_array(const char *call, FxU32 mode, FxU32 count, const void *(*vertex)(FxU32 i, const void *data),
                       const void *data)
{
    switch (mode) {
    case GR_TRIANGLES:
        for (FxU32 i = 0; i + 2 < count; i += 3)
            draw_triangle(vertex(i, data), vertex(i + 1, data), vertex(i + 2, data));
        break;
    case GR_TRIANGLE_FAN:
    case GR_POLYGON:
        for (FxU32 i = 1; i + 1 < count; i++)
            draw_triangle(vertex(0, data), vertex(i, data), vertex(i + 1, data));
        break;
    case GR_TRIANGLE_STRIP:
        for (FxU32 i = 0; i + 2 < count; i++) {
            if (i & 1)
                draw_triangle(vertex(i + 1, data), vertex(i, data), vertex(i + 2, data));
            else
                draw_triangle(vertex(i, data), vertex(i + 1, data), vertex(i + 2, data));
        }
        break;
    default: gr_error("%s(%u): only triangles (6), fans (5), strips (4) and polygons (3)", call, mode);
    }
}

void grDrawVertexArray(FxU32 mode, FxU32 count, void *pointers)
{
    if (!pointers) {
        gr_error("grDrawVertexArray: no vertex pointers");
        return;
    }
    auto vertex = [](FxU32 i, const void *data) { return (const void *)((void *const *)data)[i]; };
    draw_array("grDrawVertexArray", mode, count, vertex, pointers);
}

