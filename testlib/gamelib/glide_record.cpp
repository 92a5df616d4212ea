// A Glide that records every call the render modules make, instead of drawing.
#include "glide.h"
#include "render_fakes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

// All calls in the order they were made. Vertices hang on the draw call they belong to.
std::vector<RecCall> s_calls;
// Follow the vertex layout set last and decide whether a vertex carries a colour. Clearing the
// record leaves them alone, since the layout stays in force across it.
bool s_colorOn, s_alphaOn;

// Adds to the newest call, so the draw functions must record their own entry first; on an empty
// list there would be no last entry. The address is kept as well, so a test can tell which vertex
// was passed.
void record_vertex(const void *v)
{
    const float *f = static_cast<const float *>(v);
    RecVertex r = {v, f[0], f[1], f[2], f[3], f[4], 0};
    // The colour is four packed bytes after the five floats, at byte 20. It is copied as bits, not
    // converted from a float, and stays 0 while both layout parameters are off.
    if (s_colorOn || s_alphaOn)
        std::memcpy(&r.argb, f + 5, 4);
    s_calls.back().verts.push_back(r);
}

} // namespace

void rec_call(const char *fmt, ...)
{
    // Longer texts are cut to 159 characters, as vsnprintf keeps room for the closing zero.
    char text[160];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    s_calls.push_back({text, {}});
}

// Gives out the list itself, so a reference to an entry may become invalid once another call is
// recorded.
std::vector<RecCall> &rec_calls() { return s_calls; }

std::vector<std::string> rec_texts()
{
    std::vector<std::string> texts;
    for (const RecCall &c : s_calls)
        texts.push_back(c.text);
    return texts;
}

void rec_clear() { s_calls.clear(); }

void grDrawTriangle(const void *a, const void *b, const void *c)
{
    rec_call("grDrawTriangle");
    record_vertex(a);
    record_vertex(b);
    record_vertex(c);
}

void grDrawVertexArray(FxU32 mode, FxU32 count, void *pointers)
{
    rec_call("grDrawVertexArray(%u, %u)", mode, count);
    // The argument is an array of pointers to vertices, not the vertices themselves, and must hold
    // at least count of them.
    void **p = static_cast<void **>(pointers);
    for (FxU32 i = 0; i < count; i++)
        record_vertex(p[i]);
}

void grVertexLayout(FxU32 param, FxI32 offset, FxU32 mode)
{
    // Only the two colour parameters change what record_vertex reads; any other is just written to
    // the record.
    if (param == GR_PARAM_PARGB)
        s_colorOn = mode == GR_PARAM_ENABLE;
    if (param == GR_PARAM_A)
        s_alphaOn = mode == GR_PARAM_ENABLE;
    rec_call("grVertexLayout(0x%x, %d, %u)", param, offset, mode);
}

void grTexCombine(GrChipID_t tmu, GrCombineFunction_t a, GrCombineFactor_t b, GrCombineFunction_t c,
                  GrCombineFactor_t d, FxBool e, FxBool f)
{
    rec_call("grTexCombine(%d, %d, %d, %d, %d, %d, %d)", tmu, a, b, c, d, e, f);
}

void grAlphaBlendFunction(GrAlphaBlendFnc_t a, GrAlphaBlendFnc_t b, GrAlphaBlendFnc_t c, GrAlphaBlendFnc_t d)
{
    rec_call("grAlphaBlendFunction(%d, %d, %d, %d)", a, b, c, d);
}

void grAlphaCombine(GrCombineFunction_t a, GrCombineFactor_t b, GrCombineLocal_t c, GrCombineOther_t d, FxBool e)
{
    rec_call("grAlphaCombine(%d, %d, %d, %d, %d)", a, b, c, d, e);
}

void grColorCombine(GrCombineFunction_t a, GrCombineFactor_t b, GrCombineLocal_t c, GrCombineOther_t d, FxBool e)
{
    rec_call("grColorCombine(%d, %d, %d, %d, %d)", a, b, c, d, e);
}

void grAlphaTestFunction(GrCmpFnc_t f) { rec_call("grAlphaTestFunction(%d)", f); }
void grAlphaTestReferenceValue(GrAlpha_t v) { rec_call("grAlphaTestReferenceValue(%d)", v); }
void grChromakeyMode(GrChromakeyMode_t m) { rec_call("grChromakeyMode(%d)", m); }
// Colours are padded to eight hex digits, so 0xFF is recorded as 0x000000FF and expected texts
// have a fixed form.
void grChromakeyValue(GrColor_t v) { rec_call("grChromakeyValue(0x%08X)", v); }
void grConstantColorValue(GrColor_t v) { rec_call("grConstantColorValue(0x%08X)", v); }
void grCullMode(GrCullMode_t m) { rec_call("grCullMode(%d)", m); }
void grDepthBiasLevel(FxI32 l) { rec_call("grDepthBiasLevel(%d)", l); }
void grDepthBufferFunction(GrCmpFnc_t f) { rec_call("grDepthBufferFunction(%d)", f); }
void grDepthMask(FxBool m) { rec_call("grDepthMask(%d)", m); }
void grFogMode(GrFogMode_t m) { rec_call("grFogMode(%d)", m); }
// The first texel of the rows stands for the data, so a test sees which rows were sent.
FxBool grTexDownloadMipMapLevelPartial(GrChipID_t tmu, FxU32 start, GrLOD_t lod, GrLOD_t large, GrAspectRatio_t aspect,
                                       GrTextureFormat_t format, FxU32 even_odd, void *data, int first, int last)
{
    // Copied byte by byte because the data pointer promises no alignment. Null data is recorded as
    // texel 0.
    uint16_t texel = 0;
    if (data)
        std::memcpy(&texel, data, sizeof texel);
    rec_call("grTexDownloadMipMapLevelPartial(%d, 0x%X, %d, %d, %d, %d, %u, texel %u, %d, %d)", tmu, start, lod, large,
             aspect, format, even_odd, texel, first, last);
    // Reports success, so the caller carries on as after a real download.
    return FXTRUE;
}
FxBool grTexDownloadMipMapLevel(GrChipID_t tmu, FxU32 start, GrLOD_t lod, GrLOD_t large, GrAspectRatio_t aspect,
                                GrTextureFormat_t format, FxU32 even_odd, void *data)
{
    // Tells only whether there was data; the texels are not read, so any non-null pointer will do.
    rec_call("grTexDownloadMipMapLevel(%d, 0x%X, %d, %d, %d, %d, %u, %s)", tmu, start, lod, large, aspect, format,
             even_odd, data ? "data" : "null");
    return FXTRUE;
}
FxBool grLfbWriteRegion(GrBuffer_t buffer, FxU32 x, FxU32 y, GrLfbSrcFmt_t format, FxU32 width, FxU32 height,
                        FxBool pipeline, FxI32 stride, void *)
{
    // The source pixels are neither read nor recorded, just the region and its format.
    rec_call("grLfbWriteRegion(%d, %u, %u, %d, %u, %u, %d, %d)", buffer, x, y, format, width, height, pipeline, stride);
    return FXTRUE;
}
// The screen grab and the viewer's gamma: a grab reads nothing, gamma has 256 entries.
FxBool grLfbReadRegion(GrBuffer_t buffer, FxU32 x, FxU32 y, FxU32 width, FxU32 height, FxU32 stride, void *)
{
    rec_call("grLfbReadRegion(%d, %u, %u, %u, %u, %u)", buffer, x, y, width, height, stride);
    // Reports failure, and the caller's buffer is left as it was.
    return FXFALSE;
}
FxU32 grGet(FxU32 pname, FxU32 plength, FxI32 *params)
{
    // Recorded before the checks, so a query that gets no answer shows up too.
    rec_call("grGet(0x%X)", pname);
    // The length is in bytes and must have room for one 4-byte value. The result is the number of
    // bytes written: 4 for the gamma size, 0 for any other query, with params untouched.
    if (pname != GR_GAMMA_TABLE_ENTRIES || plength < 4 || !params)
        return 0;
    params[0] = 256;
    return 4;
}
// The three colour tables are ignored; the record holds just the number of entries.
void grLoadGammaTable(FxU32 entries, FxU32 *, FxU32 *, FxU32 *) { rec_call("grLoadGammaTable(%u)", entries); }
