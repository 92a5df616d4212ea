// Triangle batching and clipping.
#include "triangle.h"

#include "drstate.h"
#include "glide.h"
#include "misc.h"
#include "pexa/pexa.h"

#include <array>
#include <cstring>

int g_bInBatch;
int g_nTriVertArrayCount;
int g_bDeferredPass;

namespace
{

constexpr const char *TRIANGLE_SOURCE = "include\\triangle";

std::array<void *, TRIANGLE_BATCH_MAX> s_batch;

// A convex polygon gains at most one vertex a plane, but a near-plane crossing may fall outside
// its edge and leave a polygon that is not convex. Such a polygon of n vertices keeps at most
// n / 2 inside with two crossings each: 3, 4, 6, 9, 13, 19 vertices, at most n crossings a plane.
constexpr int CLIP_PLANES = 5;
constexpr int CLIP_MAX_VERTS = 19;
constexpr int CLIP_MAX_NEW = 3 + 4 + 6 + 9 + 13;

enum { COORD_X = 0, COORD_Y = 1, COORD_Q = 2, FLOAT_WORDS = 5, WORD_ALPHA = 5 };
constexpr uint32_t LAYOUT_FLOAT_ALPHA = 3; // x, y, q, s, t, then alpha as a float

struct ClipPlane {
    int coord;
    float bound;
    bool high; // inside when the coordinate is at most the bound, else at least
};

// "ZNear", "YHigh", "XHigh", "YLow", "XLow", in this order; "ZNear" also needs q > 0.
constexpr ClipPlane CLIP_PLANE_TABLE[CLIP_PLANES] = {
    {COORD_Q, TRIANGLE_NEAR_Q, true},
    {COORD_Y, TRIANGLE_SCREEN_HEIGHT, true},
    {COORD_X, TRIANGLE_SCREEN_WIDTH, true},
    {COORD_Y, 0.0f, false},
    {COORD_X, 0.0f, false},
};

// Vertices are handled through their float words; the colour word follows them when there is one.
struct ClipPolygon {
    const float *v[CLIP_MAX_VERTS];
    int n;
};

struct ClipScratch {
    TriVertex verts[CLIP_MAX_NEW];
    int used;
};

bool inside(const ClipPlane &plane, const float *v)
{
    float c = v[plane.coord];
    if (plane.coord == COORD_Q && !(c > 0.0f))
        return false;
    return plane.high ? c <= plane.bound : c >= plane.bound;
}

// The crossing parameter leaves [0, 1] on an edge that leaves through q <= 0, so a colour byte
// or alpha may land outside 0..255 (or be NaN): clamp it rather than let it wrap.
float lerp_clamped(float a, float b, float t)
{
    float v = a + (b - a) * t;
    if (!(v >= 0.0f))
        v = 0.0f;
    if (v > 255.0f)
        v = 255.0f;
    return v;
}

uint32_t lerp_byte(uint32_t p, uint32_t n, int shift, float t)
{
    return (uint32_t)lerp_clamped((float)((p >> shift) & 0xFF), (float)((n >> shift) & 0xFF), t) << shift;
}

float float_alpha(const float *v)
{
    float a;
    std::memcpy(&a, v + WORD_ALPHA, sizeof a);
    return a;
}

// A "Tall" vertex has no colour word, unless the layout carries a float alpha there (the
// effects' six-float vertices): then a new vertex gets its alpha between the two ends'.
const float *crossing(ClipScratch *scratch, const ClipPlane &plane, const float *p, const float *n, bool colored)
{
    TriVertex *out = &scratch->verts[scratch->used++];
    float t = (plane.bound - p[plane.coord]) / (n[plane.coord] - p[plane.coord]);
    float *f = &out->x;
    for (int i = 0; i < FLOAT_WORDS; i++)
        f[i] = p[i] + (n[i] - p[i]) * t;
    f[plane.coord] = plane.bound;
    out->argb = 0;
    if (colored) {
        uint32_t cp = reinterpret_cast<const TriVertex *>(p)->argb;
        uint32_t cn = reinterpret_cast<const TriVertex *>(n)->argb;
        out->argb =
            lerp_byte(cp, cn, 24, t) | lerp_byte(cp, cn, 16, t) | lerp_byte(cp, cn, 8, t) | lerp_byte(cp, cn, 0, t);
    } else if (GameDrawState_GetVertexLayout() == LAYOUT_FLOAT_ALPHA) {
        float a = lerp_clamped(float_alpha(p), float_alpha(n), t);
        std::memcpy(&out->argb, &a, sizeof a);
    }
    return f;
}

void clip_against(ClipPolygon *out, const ClipPolygon &in, const ClipPlane &plane, ClipScratch *scratch, bool colored)
{
    out->n = 0;
    for (int i = 0; i < in.n; i++) {
        const float *p = in.v[i];
        const float *n = in.v[(i + 1) % in.n];
        bool pin = inside(plane, p);
        if (pin)
            out->v[out->n++] = p;
        if (pin != inside(plane, n))
            out->v[out->n++] = crossing(scratch, plane, p, n, colored);
    }
}

// Front faces turn counter-clockwise with y up; slivers under one pixel are dropped too.
bool culled(const ClipPolygon &poly)
{
    if (GameDrawState_GetCullMode() == 0)
        return false;
    const float *a = poly.v[0], *b = poly.v[1], *c = poly.v[2];
    float cross = (c[1] - b[1]) * (a[0] - b[0]) - (c[0] - b[0]) * (a[1] - b[1]);
    return cross > -1.0f;
}

void draw_fan(const ClipPolygon &poly)
{
    void *fan[CLIP_MAX_VERTS];
    for (int i = 0; i < poly.n; i++)
        fan[i] = const_cast<float *>(poly.v[i]);
    grDrawVertexArray(GR_TRIANGLE_FAN, (FxU32)poly.n, fan);
}

bool accepted(const float *v)
{
    return v[COORD_X] >= 0.0f && v[COORD_X] < TRIANGLE_SCREEN_WIDTH && v[COORD_Y] >= 0.0f &&
           v[COORD_Y] < TRIANGLE_SCREEN_HEIGHT && v[COORD_Q] > 0.0f && v[COORD_Q] <= 1.0f;
}

// Clips a triangle to the screen; false when nothing of it is left to draw.
bool clip_triangle(ClipPolygon *result, const float *a, const float *b, const float *c, ClipScratch *scratch,
                   bool colored)
{
    ClipPolygon polys[2] = {{{a, b, c}, 3}, {}};
    int cur = 0;
    for (int i = 0; i < CLIP_PLANES; i++) {
        clip_against(&polys[cur ^ 1], polys[cur], CLIP_PLANE_TABLE[i], scratch, colored);
        cur ^= 1;
        if (polys[cur].n < 3)
            return false;
        if (i == 0 && culled(polys[cur]))
            return false;
    }
    *result = polys[cur];
    return true;
}

// Bit p set when the vertex lies outside clip plane p.
int outcode(const float *v)
{
    int code = 0;
    for (int i = 0; i < CLIP_PLANES; i++)
        code |= inside(CLIP_PLANE_TABLE[i], v) ? 0 : 1 << i;
    return code;
}

void draw_triangle(const float *a, const float *b, const float *c, bool colored, bool batching)
{
    if (accepted(a) && accepted(b) && accepted(c)) {
        if (batching && g_bInBatch)
            Triangle_AddToBatch(a, b, c);
        else
            grDrawTriangle(a, b, c);
        return;
    }
    // Wholly outside one plane: clipping would leave nothing.
    if (outcode(a) & outcode(b) & outcode(c))
        return;
    ClipScratch scratch;
    scratch.used = 0;
    ClipPolygon poly;
    if (!clip_triangle(&poly, a, b, c, &scratch, colored))
        return;
    if (batching && g_bInBatch && g_bDeferredPass) {
        Triangle_EndBatch();
        draw_fan(poly);
        Triangle_StartBatch();
    } else {
        draw_fan(poly);
    }
}

void flush_batch()
{
    if (g_nTriVertArrayCount != 0)
        grDrawVertexArray(GR_TRIANGLES, (FxU32)g_nTriVertArrayCount, s_batch.data());
    g_nTriVertArrayCount = 0;
}

} // namespace

void Triangle_StartBatch()
{
    if (g_bInBatch)
        misc_assert_failed("Triangle_StartBatch(): Already in batch", "g_bInBatch", TRIANGLE_SOURCE, 143);
    if (g_nTriVertArrayCount)
        misc_assert_failed("Triangle_StartBatch(): Vert count not cleared", "g_nTriVertArrayCount", TRIANGLE_SOURCE,
                           145);
    g_bInBatch = 1;
}

void Triangle_EndBatch()
{
    if (!g_bInBatch) {
        misc_assert_failed("Triangle_EndBatch(): Not in batch", "!g_bInBatch", TRIANGLE_SOURCE, 158);
        return;
    }
    g_bInBatch = 0;
    flush_batch();
}

void Triangle_AddToBatch(const void *a, const void *b, const void *c)
{
    if (g_nTriVertArrayCount + 3 > TRIANGLE_BATCH_MAX)
        flush_batch();
    s_batch[g_nTriVertArrayCount++] = const_cast<void *>(a);
    s_batch[g_nTriVertArrayCount++] = const_cast<void *>(b);
    s_batch[g_nTriVertArrayCount++] = const_cast<void *>(c);
}

void Triangle_DrawClipped(const TriVertex *a, const TriVertex *b, const TriVertex *c)
{
    draw_triangle(&a->x, &b->x, &c->x, true, true);
}

void Triangle_DrawClippedTall(const TriVertexTall *a, const TriVertexTall *b, const TriVertexTall *c)
{
    draw_triangle(&a->x, &b->x, &c->x, false, true);
}

void Triangle_DrawClippedTallNoBatch(const TriVertexTall *a, const TriVertexTall *b, const TriVertexTall *c)
{
    draw_triangle(&a->x, &b->x, &c->x, false, false);
}

void Triangle_DrawConstantColor(const TriVertex *a, const TriVertex *b, const TriVertex *c)
{
    GameDrawState_SetConstantColor(a->argb);
    grDrawTriangle(a, b, c);
}

void Triangle_DownloadTextureLevel(const pexa_texture_t *texture, int lod, void *texels)
{
    grTexDownloadMipMapLevel(texture->tmu, texture->start_address, lod, texture->large_lod, texture->aspect,
                             texture->format, GR_MIPMAPLEVELMASK_BOTH, texels);
}
