// Glide 3 as the game calls it, implemented by our software rasterizer (pc/glide).
// One 640x480 screen, RGB565 front and back buffers, a 16-bit w-buffer, two texture units.
// A bad call (unknown parameter, texture outside texture memory) prints a message on stderr
// and is refused: the state stays as it was, FXFALSE or 0 is returned where the call returns.
#pragma once
#include <cstdint>

typedef uint8_t FxU8;
typedef uint16_t FxU16;
typedef uint32_t FxU32;
typedef int32_t FxI32;
typedef int FxBool;
typedef float FxFloat;

#define FXTRUE 1
#define FXFALSE 0

typedef FxU32 GrColor_t;  // 0xAARRGGBB
typedef FxU8 GrAlpha_t;
typedef FxU8 GrFog_t;
typedef FxU32 GrContext_t;
typedef FxI32 GrChipID_t;
typedef FxI32 GrCombineFunction_t;
typedef FxI32 GrCombineFactor_t;
typedef FxI32 GrCombineLocal_t;
typedef FxI32 GrCombineOther_t;
typedef FxI32 GrAlphaBlendFnc_t;
typedef FxI32 GrCmpFnc_t;
typedef FxI32 GrChromakeyMode_t;
typedef FxI32 GrCullMode_t;
typedef FxI32 GrDepthBufferMode_t;
typedef FxI32 GrFogMode_t;
typedef FxI32 GrBuffer_t;
typedef FxI32 GrLfbSrcFmt_t;
typedef FxI32 GrLOD_t;
typedef FxI32 GrAspectRatio_t;
typedef FxI32 GrTextureFormat_t;
typedef FxI32 GrTextureFilterMode_t;
typedef FxI32 GrTextureClampMode_t;
typedef FxI32 GrMipMapMode_t;
typedef FxI32 GrTexTable_t;
typedef FxI32 GrScreenResolution_t;
typedef FxI32 GrScreenRefresh_t;
typedef FxI32 GrColorFormat_t;
typedef FxI32 GrOriginLocation_t;

// Texture units; unit 1 feeds unit 0, unit 0 feeds the colour and alpha combine.
#define GR_TMU0 0
#define GR_TMU1 1

// Colour and alpha combine.
#define GR_COMBINE_FUNCTION_ZERO 0x0
#define GR_COMBINE_FUNCTION_NONE GR_COMBINE_FUNCTION_ZERO
#define GR_COMBINE_FUNCTION_LOCAL 0x1
#define GR_COMBINE_FUNCTION_LOCAL_ALPHA 0x2
#define GR_COMBINE_FUNCTION_SCALE_OTHER 0x3
#define GR_COMBINE_FUNCTION_BLEND_OTHER GR_COMBINE_FUNCTION_SCALE_OTHER
#define GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL 0x4
#define GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL_ALPHA 0x5
#define GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL 0x6
#define GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL 0x7
#define GR_COMBINE_FUNCTION_BLEND GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL
#define GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL_ALPHA 0x8
#define GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL 0x9
#define GR_COMBINE_FUNCTION_BLEND_LOCAL GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL
#define GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL_ALPHA 0x10

#define GR_COMBINE_FACTOR_ZERO 0x0
#define GR_COMBINE_FACTOR_NONE GR_COMBINE_FACTOR_ZERO
#define GR_COMBINE_FACTOR_LOCAL 0x1
#define GR_COMBINE_FACTOR_OTHER_ALPHA 0x2
#define GR_COMBINE_FACTOR_LOCAL_ALPHA 0x3
#define GR_COMBINE_FACTOR_TEXTURE_ALPHA 0x4
#define GR_COMBINE_FACTOR_TEXTURE_RGB 0x5
#define GR_COMBINE_FACTOR_DETAIL_FACTOR GR_COMBINE_FACTOR_TEXTURE_ALPHA  // texture combine: reads 0
#define GR_COMBINE_FACTOR_LOD_FRACTION 0x5                               // texture combine: reads 0
#define GR_COMBINE_FACTOR_ONE 0x8
#define GR_COMBINE_FACTOR_ONE_MINUS_LOCAL 0x9
#define GR_COMBINE_FACTOR_ONE_MINUS_OTHER_ALPHA 0xa
#define GR_COMBINE_FACTOR_ONE_MINUS_LOCAL_ALPHA 0xb
#define GR_COMBINE_FACTOR_ONE_MINUS_TEXTURE_ALPHA 0xc
#define GR_COMBINE_FACTOR_ONE_MINUS_DETAIL_FACTOR GR_COMBINE_FACTOR_ONE_MINUS_TEXTURE_ALPHA
#define GR_COMBINE_FACTOR_ONE_MINUS_LOD_FRACTION 0xd

#define GR_COMBINE_LOCAL_ITERATED 0x0
#define GR_COMBINE_LOCAL_CONSTANT 0x1
#define GR_COMBINE_LOCAL_NONE GR_COMBINE_LOCAL_CONSTANT
#define GR_COMBINE_LOCAL_DEPTH 0x2  // top 8 bits of the pixel's w-buffer value

#define GR_COMBINE_OTHER_ITERATED 0x0
#define GR_COMBINE_OTHER_TEXTURE 0x1
#define GR_COMBINE_OTHER_CONSTANT 0x2
#define GR_COMBINE_OTHER_NONE GR_COMBINE_OTHER_CONSTANT

// Alpha blending. There is no destination alpha buffer: destination alpha reads as 255.
#define GR_BLEND_ZERO 0x0
#define GR_BLEND_SRC_ALPHA 0x1
#define GR_BLEND_SRC_COLOR 0x2  // as a destination factor
#define GR_BLEND_DST_COLOR 0x2  // as a source factor
#define GR_BLEND_DST_ALPHA 0x3
#define GR_BLEND_ONE 0x4
#define GR_BLEND_ONE_MINUS_SRC_ALPHA 0x5
#define GR_BLEND_ONE_MINUS_SRC_COLOR 0x6  // as a destination factor
#define GR_BLEND_ONE_MINUS_DST_COLOR 0x6  // as a source factor
#define GR_BLEND_ONE_MINUS_DST_ALPHA 0x7

#define GR_CMP_NEVER 0x0
#define GR_CMP_LESS 0x1
#define GR_CMP_EQUAL 0x2
#define GR_CMP_LEQUAL 0x3
#define GR_CMP_GREATER 0x4
#define GR_CMP_NOTEQUAL 0x5
#define GR_CMP_GEQUAL 0x6
#define GR_CMP_ALWAYS 0x7

// Chroma key: a pixel whose texture colour (unit 0's output, RGB) equals the key is dropped.
#define GR_CHROMAKEY_DISABLE 0x0
#define GR_CHROMAKEY_ENABLE 0x1

// Culling by the sign of area = (b - a) x (c - a) in the caller's screen pixels (y as the origin
// counts it): NEGATIVE drops triangles of negative area, POSITIVE of positive area. GR_CULL_DEFAULT_WORD
// (0xFFFFFFFF, the draw states' default) culls as GR_CULL_NEGATIVE, which is what the game
// culls by itself before it clips. Any other value is refused.
#define GR_CULL_DISABLE 0x0
#define GR_CULL_NEGATIVE 0x1
#define GR_CULL_POSITIVE 0x2
#define GR_CULL_DEFAULT_WORD ((GrCullMode_t)0xFFFFFFFF)

// Depth is always a w-buffer (the vertices carry q = 1/w, no z): 16 bits, 4-bit exponent and
// 12-bit mantissa of w, 0 for w <= 1, 0xFFFF farthest. The bias level is added to it.
#define GR_DEPTHBUFFER_DISABLE 0x0
#define GR_DEPTHBUFFER_WBUFFER 0x2
#define GR_WDEPTHVALUE_NEAREST 0x0000
#define GR_WDEPTHVALUE_FARTHEST 0xFFFF

// Table fog. The table's 64 entries stand for w = 2^(3 + i/4) / (8 - i%4), interpolated
// between entries. Modes 1 and 2 both look the table up by w = 1/q: vertices carry no fog
// coordinate, so the game's mode 1 means fog by depth.
#define GR_FOG_DISABLE 0x0
#define GR_FOG_WITH_TABLE_ON_FOGCOORD_EXT 0x1
#define GR_FOG_WITH_TABLE_ON_Q 0x2
#define GR_FOG_WITH_TABLE_ON_W GR_FOG_WITH_TABLE_ON_Q

#define GR_BUFFER_FRONTBUFFER 0x0
#define GR_BUFFER_BACKBUFFER 0x1

#define GR_LFB_SRC_FMT_565 0x0
#define GR_LFB_SRC_FMT_1555 0x2

// Vertex layout parameters and their modes.
#define GR_PARAM_XY 0x01
#define GR_PARAM_Z 0x02  // accepted, not used (no z-buffer)
#define GR_PARAM_W 0x03  // accepted, not used (q carries 1/w)
#define GR_PARAM_Q 0x04
#define GR_PARAM_A 0x10
#define GR_PARAM_RGB 0x20
#define GR_PARAM_PARGB 0x30
#define GR_PARAM_ST0 0x40
#define GR_PARAM_ST1 0x41
#define GR_PARAM_Q0 0x50  // accepted, not used: both units use q
#define GR_PARAM_Q1 0x51
#define GR_PARAM_DISABLE 0x00
#define GR_PARAM_ENABLE 0x01

// grDrawVertexArray modes.
#define GR_POLYGON 3
#define GR_TRIANGLE_STRIP 4
#define GR_TRIANGLE_FAN 5
#define GR_TRIANGLES 6

// grGet queries. Each value is one 32-bit word (floats for GR_VIEWPORT).
#define GR_BITS_DEPTH 0x01
#define GR_BITS_RGBA 0x02
#define GR_FOG_TABLE_ENTRIES 0x04
#define GR_GAMMA_TABLE_ENTRIES 0x05
#define GR_IS_BUSY 0x08
#define GR_MAX_TEXTURE_SIZE 0x0a
#define GR_MAX_TEXTURE_ASPECT_RATIO 0x0b
#define GR_MEMORY_FB 0x0c
#define GR_MEMORY_TMU 0x0d
#define GR_NUM_BOARDS 0x0f
#define GR_NUM_FB 0x11
#define GR_NUM_TMU 0x13
#define GR_TEXTURE_ALIGN 0x24
#define GR_VIEWPORT 0x26         // 4 floats: x, y, width, height
#define GR_WDEPTH_MIN_MAX 0x27   // 2 words
#define GR_BITS_GAMMA 0x2a

// Textures. Texture coordinates run 0..256 across the texture's longer side.
#define GR_LOD_LOG2_1 0
#define GR_LOD_LOG2_256 8
#define GR_ASPECT_LOG2_8x1 3  // log2(width / height), -3 .. 3
#define GR_ASPECT_LOG2_1x1 0
#define GR_ASPECT_LOG2_1x8 -3

#define GR_TEXFMT_RGB_332 0x0
#define GR_TEXFMT_ALPHA_8 0x2
#define GR_TEXFMT_INTENSITY_8 0x3
#define GR_TEXFMT_ALPHA_INTENSITY_44 0x4
#define GR_TEXFMT_P_8 0x5  // palette from grTexDownloadTable(GR_TEXTABLE_PALETTE)
#define GR_TEXFMT_ARGB_8332 0x8
#define GR_TEXFMT_RGB_565 0xa
#define GR_TEXFMT_ARGB_1555 0xb
#define GR_TEXFMT_ARGB_4444 0xc
#define GR_TEXFMT_ALPHA_INTENSITY_88 0xd

// Mipmap level masks: every download and source takes both even and odd levels.
#define GR_MIPMAPLEVELMASK_EVEN 0x1
#define GR_MIPMAPLEVELMASK_ODD 0x2
#define GR_MIPMAPLEVELMASK_BOTH 0x3

#define GR_TEXTUREFILTER_POINT_SAMPLED 0x0
#define GR_TEXTUREFILTER_BILINEAR 0x1
#define GR_TEXTURECLAMP_WRAP 0x0
#define GR_TEXTURECLAMP_CLAMP 0x1
#define GR_MIPMAP_DISABLE 0x0
#define GR_MIPMAP_NEAREST 0x1
#define GR_TEXTABLE_PALETTE 0x2

#define GR_RESOLUTION_640x480 0x7
#define GR_REFRESH_60Hz 0x0
#define GR_COLORFORMAT_ARGB 0x0
#define GR_ORIGIN_UPPER_LEFT 0x0
#define GR_ORIGIN_LOWER_LEFT 0x1  // screen y counts up from the bottom row

typedef struct {
    GrLOD_t smallLodLog2;
    GrLOD_t largeLodLog2;
    GrAspectRatio_t aspectRatioLog2;
    GrTextureFormat_t format;
    void *data;  // the levels, largest first, packed
} GrTexInfo;

// Start-up. grGlideInit and grSstWinOpen put every state to its default: w-buffer with
// GR_CMP_LESS and writes on, no blending, no culling, fog off, point sampling, wrap.
// The origin (grSstWinOpen's, or grSstOrigin's) places y = 0 on the top or the bottom row for
// vertices, culling, the clip window and LFB regions; the frame is presented the right way up
// either way.
void grGlideInit(void);
void grGlideShutdown(void);
void grSstSelect(int which_sst);
GrContext_t grSstWinOpen(FxU32 hwnd, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                         GrColorFormat_t format, GrOriginLocation_t origin, int color_buffers, int aux_buffers);
FxBool grSstWinClose(GrContext_t context);
void grSstOrigin(GrOriginLocation_t origin);
FxU32 grGet(FxU32 pname, FxU32 plength, FxI32 *params);  // bytes written, 0 when refused

// Vertices and drawing. Vertices are read through the layout: x, y in pixels, q = 1/w,
// s/w and t/w per unit, packed ARGB or a float alpha 0..255.
void grVertexLayout(FxU32 param, FxI32 offset, FxU32 mode);
void grDrawTriangle(const void *a, const void *b, const void *c);
void grDrawVertexArray(FxU32 mode, FxU32 count, void *pointers);  // an array of vertex pointers
void grClipWindow(FxU32 minx, FxU32 miny, FxU32 maxx, FxU32 maxy);  // in the origin in effect now

// Render state.
void grColorCombine(GrCombineFunction_t function, GrCombineFactor_t factor, GrCombineLocal_t local,
                    GrCombineOther_t other, FxBool invert);
void grAlphaCombine(GrCombineFunction_t function, GrCombineFactor_t factor, GrCombineLocal_t local,
                    GrCombineOther_t other, FxBool invert);
void grTexCombine(GrChipID_t tmu, GrCombineFunction_t rgb_function, GrCombineFactor_t rgb_factor,
                  GrCombineFunction_t alpha_function, GrCombineFactor_t alpha_factor, FxBool rgb_invert,
                  FxBool alpha_invert);
void grAlphaBlendFunction(GrAlphaBlendFnc_t rgb_sf, GrAlphaBlendFnc_t rgb_df, GrAlphaBlendFnc_t alpha_sf,
                          GrAlphaBlendFnc_t alpha_df);
void grAlphaTestFunction(GrCmpFnc_t function);
void grAlphaTestReferenceValue(GrAlpha_t value);
void grChromakeyMode(GrChromakeyMode_t mode);
void grChromakeyValue(GrColor_t value);
void grConstantColorValue(GrColor_t value);
void grCullMode(GrCullMode_t mode);
void grDepthBufferMode(GrDepthBufferMode_t mode);
void grDepthBufferFunction(GrCmpFnc_t function);
void grDepthMask(FxBool enable);
void grDepthBiasLevel(FxI32 level);
void grColorMask(FxBool rgb, FxBool alpha);
void grFogMode(GrFogMode_t mode);
void grFogColorValue(GrColor_t value);
void grFogTable(const GrFog_t table[]);  // grGet(GR_FOG_TABLE_ENTRIES) entries

// Buffers. grBufferClear clears the clip window of the render buffer; the depth buffer only
// while depth writes are on.
void grBufferClear(GrColor_t color, GrAlpha_t alpha, FxU32 depth);
void grBufferSwap(FxU32 swap_interval);
void grRenderBuffer(GrBuffer_t buffer);
// LFB regions: row i of the caller's data is screen row y + i, so with the lower-left origin the
// data's first row is the region's bottom row.
FxBool grLfbReadRegion(GrBuffer_t src_buffer, FxU32 src_x, FxU32 src_y, FxU32 src_width, FxU32 src_height,
                       FxU32 dst_stride, void *dst_data);  // RGB565, as stored
FxBool grLfbWriteRegion(GrBuffer_t dst_buffer, FxU32 dst_x, FxU32 dst_y, GrLfbSrcFmt_t src_format,
                        FxU32 src_width, FxU32 src_height, FxBool pixel_pipeline, FxI32 src_stride,
                        void *src_data);
// The gamma table applies when the front buffer is presented, never to the buffers themselves.
void grLoadGammaTable(FxU32 nentries, FxU32 *red, FxU32 *green, FxU32 *blue);

// Texture memory: each unit has its own bytes, addresses 0 .. grTexMaxAddress (exclusive).
// Levels are stored largest first, packed; a mipmap's size is rounded up to 8 bytes.
FxU32 grTexMinAddress(GrChipID_t tmu);
FxU32 grTexMaxAddress(GrChipID_t tmu);
FxU32 grTexCalcMemRequired(GrLOD_t small_lod, GrLOD_t large_lod, GrAspectRatio_t aspect, GrTextureFormat_t format);
void grTexSource(GrChipID_t tmu, FxU32 start_address, FxU32 even_odd, GrTexInfo *info);
void grTexDownloadMipMap(GrChipID_t tmu, FxU32 start_address, FxU32 even_odd, GrTexInfo *info);
FxBool grTexDownloadMipMapLevel(GrChipID_t tmu, FxU32 start_address, GrLOD_t this_lod, GrLOD_t large_lod,
                                GrAspectRatio_t aspect, GrTextureFormat_t format, FxU32 even_odd, void *data);
// Rows start .. end (inclusive) of one level; data points at row `start`.
FxBool grTexDownloadMipMapLevelPartial(GrChipID_t tmu, FxU32 start_address, GrLOD_t this_lod, GrLOD_t large_lod,
                                       GrAspectRatio_t aspect, GrTextureFormat_t format, FxU32 even_odd,
                                       void *data, int start, int end);
void grTexDownloadTable(GrTexTable_t type, void *data);  // palette: 256 words 0x00RRGGBB
void grTexFilterMode(GrChipID_t tmu, GrTextureFilterMode_t min_filter, GrTextureFilterMode_t mag_filter);
void grTexClampMode(GrChipID_t tmu, GrTextureClampMode_t s_mode, GrTextureClampMode_t t_mode);
// GR_MIPMAP_NEAREST picks one level per triangle from its texel-to-pixel ratio.
void grTexMipMapMode(GrChipID_t tmu, GrMipMapMode_t mode, FxBool lod_blend);
