// A Glide that draws nothing, for benchmarks of the drawing code's own cost.
#include "glide.h"

#include <benchmark/benchmark.h>

// Answers Glide calls with empty bodies or fixed results, so time measured around them belongs to
// the caller. The functions keep no state, need no set-up or call order, and never read or write
// through a pointer they are given.
void grDrawTriangle(const void *, const void *, const void *) {}
// Passing the count and a null test to the benchmark library makes the compiler work out both
// arguments; the vertices themselves are not read.
void grDrawVertexArray(FxU32, FxU32 count, void *pointers) { benchmark::DoNotOptimize(count + (pointers != nullptr)); }
void grVertexLayout(FxU32, FxI32, FxU32) {}
void grTexCombine(GrChipID_t, GrCombineFunction_t, GrCombineFactor_t, GrCombineFunction_t, GrCombineFactor_t, FxBool,
                  FxBool)
{
}
void grAlphaBlendFunction(GrAlphaBlendFnc_t, GrAlphaBlendFnc_t, GrAlphaBlendFnc_t, GrAlphaBlendFnc_t) {}
void grAlphaCombine(GrCombineFunction_t, GrCombineFactor_t, GrCombineLocal_t, GrCombineOther_t, FxBool) {}
void grColorCombine(GrCombineFunction_t, GrCombineFactor_t, GrCombineLocal_t, GrCombineOther_t, FxBool) {}
void grAlphaTestFunction(GrCmpFnc_t) {}
void grAlphaTestReferenceValue(GrAlpha_t) {}
void grChromakeyMode(GrChromakeyMode_t) {}
void grChromakeyValue(GrColor_t) {}
void grConstantColorValue(GrColor_t) {}
void grCullMode(GrCullMode_t) {}
void grDepthBiasLevel(FxI32) {}
void grDepthBufferFunction(GrCmpFnc_t) {}
void grDepthMask(FxBool) {}
void grFogMode(GrFogMode_t) {}
FxBool grTexDownloadMipMapLevel(GrChipID_t, FxU32, GrLOD_t, GrLOD_t, GrAspectRatio_t, GrTextureFormat_t, FxU32, void *)
{
    // Reports success without reading the texels, so a caller that checks the result carries on as
    // after a real download.
    return FXTRUE;
}
FxBool grTexDownloadMipMapLevelPartial(GrChipID_t, FxU32, GrLOD_t, GrLOD_t, GrAspectRatio_t, GrTextureFormat_t, FxU32,
                                       void *, int, int)
{
    return FXTRUE;
}
FxBool grLfbWriteRegion(GrBuffer_t, FxU32, FxU32, GrLfbSrcFmt_t, FxU32, FxU32, FxBool, FxI32, void *) { return FXTRUE; }
// Fails because the destination buffer is left unfilled.
FxBool grLfbReadRegion(GrBuffer_t, FxU32, FxU32, FxU32, FxU32, FxU32, void *) { return FXFALSE; }
FxU32 grGet(FxU32, FxU32, FxI32 *) { return 0; }
void grLoadGammaTable(FxU32, FxU32 *, FxU32 *, FxU32 *) {}
