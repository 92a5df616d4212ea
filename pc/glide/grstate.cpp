// Render state calls: each checks its arguments and refuses what it does not know.
#include "glide/grhost.h"
#include "grinternal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Holds the render state in one global, gr_state, and the calls that change it. A setter that can
// refuse its arguments checks them before it stores, so a refused call reports through gr_error
// and leaves the earlier state whole. gr_state_reset gives the defaults; it runs at program start,
// in grGlideInit and in grSstWinOpen. Two calls convert what they are given: grVertexLayout
// resolves parameters to byte offsets, and grClipWindow turns screen rows into frame rows by the
// origin of that moment, so the origin has to be set before the clip window.
GrState gr_state;

// Only reports: the caller still has to return or give its failure value itself. The newline is
// added here, so formats are passed without one.
void gr_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("glide: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

static const GrCombine default_combine = {GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE,
                                          GR_COMBINE_LOCAL_ITERATED, GR_COMBINE_OTHER_TEXTURE, 0};

// Assigning GrState{} first wipes whatever an earlier caller set, so a field added to the state
// starts from its initial value unless a line below gives it another.
void gr_state_reset()
{
    GrState &s = gr_state;
    s = GrState{};
    s.color_combine = default_combine;
    s.alpha_combine = default_combine;
    s.blend_rgb_src = s.blend_alpha_src = GR_BLEND_ONE;
    s.blend_rgb_dst = s.blend_alpha_dst = GR_BLEND_ZERO;
    s.alpha_test_function = GR_CMP_ALWAYS;
    s.depth_mode = GR_DEPTHBUFFER_WBUFFER;
    s.depth_function = GR_CMP_LESS;
    s.depth_mask = 1;
    s.color_mask = 1;
    for (GrTmuState &t : s.tmu) {
        // LOCAL for colour and alpha makes a unit hand on its own texel, with nothing taken from
        // the other unit.
        t.combine = {GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_FUNCTION_LOCAL,
                     GR_COMBINE_FACTOR_ZERO, 0, 0};
    }
    for (int &o : s.layout.offsets)
        o = 0;
    s.layout.xy = 0;
    s.layout.enabled[GR_PARAM_XY] = true;
    // Minus one means that the vertex does not carry the parameter. Zero cannot say that, since it
    // is a real offset: the one xy has here.
    s.layout.q = s.layout.st0 = s.layout.st1 = s.layout.pargb = s.layout.a = s.layout.rgb = -1;
    // The clip maxima are exclusive, one past the last column and row, so these values open the
    // screen to its right and bottom edges.
    s.clip_maxx = GR_WIDTH;
    s.clip_maxy = GR_HEIGHT;
    s.render_buffer = GR_BUFFER_BACKBUFFER;
    s.origin = GR_ORIGIN_UPPER_LEFT;
}

// Unlike grSstWinOpen, this also empties texture memory, the palette and the decoded textures,
// through gr_tex_reset.
void grGlideInit(void)
{
    grhost_draw_threads(gr_draw_threads_default());
    gr_state_reset();
    gr_buffers_reset();
    gr_tex_reset();
    gr_refusals_reset();
}

// Releases nothing. State and texture memory stay as they are until the next grGlideInit resets
// them.
void grGlideShutdown(void) {}

void grSstSelect(int which_sst)
{
    if (which_sst != 0)
        gr_error("grSstSelect(%d): there is one board, 0", which_sst);
}

static bool valid_origin(GrOriginLocation_t origin)
{
    return origin == GR_ORIGIN_UPPER_LEFT || origin == GR_ORIGIN_LOWER_LEFT;
}

// Returns the context handle 1, or 0 when refused, in which case no state has changed. Opening
// resets the render state and the buffers but keeps downloaded textures.
GrContext_t grSstWinOpen(FxU32, GrScreenResolution_t resolution, GrScreenRefresh_t, GrColorFormat_t format,
                         GrOriginLocation_t origin, int color_buffers, int)
{
    if (resolution != GR_RESOLUTION_640x480 || format != GR_COLORFORMAT_ARGB || !valid_origin(origin) ||
        color_buffers != 2) {
        gr_error("grSstWinOpen: only 640x480, ARGB, upper-left (0) or lower-left (1) origin, two colour buffers "
                 "(got resolution %d, format %d, origin %d, %d buffers)",
                 resolution, format, origin, color_buffers);
        return 0;
    }
    grhost_draw_threads(gr_draw_threads_default());
    gr_state_reset();
    gr_buffers_reset();
    // Has to follow gr_state_reset, which puts the origin back to the upper left.
    gr_state.origin = origin;
    return 1;
}

// Accepts the one handle that grSstWinOpen gives out. Nothing is closed or freed, so a second call
// with the same handle succeeds too.
FxBool grSstWinClose(GrContext_t context) { return context == 1; }

void grSstOrigin(GrOriginLocation_t origin)
{
    if (!valid_origin(origin)) {
        gr_error("grSstOrigin(%d): only upper-left (0) or lower-left (1)", origin);
        return;
    }
    gr_state.origin = origin;
}

// Converts a row of the game's screen to a row of the frame, which is kept top row first. With the
// origin at the lower left, y = 0 becomes 479 and y = 479 becomes 0; the same formula therefore
// also converts back.
int gr_frame_row(int y) { return gr_state.origin == GR_ORIGIN_LOWER_LEFT ? GR_HEIGHT - 1 - y : y; }

// ---- combine units

static bool valid_function(int f) { return (f >= 0 && f <= 9) || f == GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL_ALPHA; }
// The factor codes have a gap, so one range test would not do: 0 to 5 and 8 to 13 pass, 6 and 7
// are refused.
static bool valid_factor(int f) { return (f >= 0 && f <= 5) || (f >= 8 && f <= 0xd); }

// Shared by the colour and alpha units. `call` is the public function's name, so that the message
// points at the call the game made. The invert flag is not checked, because any non-zero value
// counts as on and the callers store it as 1.
static bool check_combine(const char *call, int function, int factor, int local, int other)
{
    if (!valid_function(function) || !valid_factor(factor) || local < 0 || local > 2 || other < 0 || other > 2) {
        gr_error("%s(function %d, factor %d, local %d, other %d): unknown value", call, function, factor, local,
                 other);
        return false;
    }
    return true;
}

void grColorCombine(GrCombineFunction_t function, GrCombineFactor_t factor, GrCombineLocal_t local,
                    GrCombineOther_t other, FxBool invert)
{
    if (check_combine("grColorCombine", function, factor, local, other))
        gr_state.color_combine = {function, factor, local, other, invert ? 1 : 0};
}

void grAlphaCombine(GrCombineFunction_t function, GrCombineFactor_t factor, GrCombineLocal_t local,
                    GrCombineOther_t other, FxBool invert)
{
    if (check_combine("grAlphaCombine", function, factor, local, other))
        gr_state.alpha_combine = {function, factor, local, other, invert ? 1 : 0};
}

// Has to pass before `tmu` is used as an index into gr_state.tmu.
static bool check_tmu(const char *call, GrChipID_t tmu)
{
    if (tmu < 0 || tmu >= GR_NUM_TMUS) {
        gr_error("%s: no texture unit %d", call, tmu);
        return false;
    }
    return true;
}

void grTexCombine(GrChipID_t tmu, GrCombineFunction_t rgb_function, GrCombineFactor_t rgb_factor,
                  GrCombineFunction_t alpha_function, GrCombineFactor_t alpha_factor, FxBool rgb_invert,
                  FxBool alpha_invert)
{
    if (!check_tmu("grTexCombine", tmu))
        return;
    if (!valid_function(rgb_function) || !valid_factor(rgb_factor) || !valid_function(alpha_function) ||
        !valid_factor(alpha_factor)) {
        gr_error("grTexCombine(%d, %d, %d, %d, %d): unknown value", tmu, rgb_function, rgb_factor, alpha_function,
                 alpha_factor);
        return;
    }
    gr_state.tmu[tmu].combine = {rgb_function, rgb_factor, alpha_function, alpha_factor, rgb_invert ? 1 : 0,
                                 alpha_invert ? 1 : 0};
}

// ---- pixel tests and blending

static bool valid_blend(int f) { return f >= GR_BLEND_ZERO && f <= GR_BLEND_ONE_MINUS_DST_ALPHA; }

// The four factors are checked together before the first is stored, so a bad one cannot leave half
// of the new blend mixed with half of the old.
void grAlphaBlendFunction(GrAlphaBlendFnc_t rgb_sf, GrAlphaBlendFnc_t rgb_df, GrAlphaBlendFnc_t alpha_sf,
                          GrAlphaBlendFnc_t alpha_df)
{
    if (!valid_blend(rgb_sf) || !valid_blend(rgb_df) || !valid_blend(alpha_sf) || !valid_blend(alpha_df)) {
        gr_error("grAlphaBlendFunction(%d, %d, %d, %d): unknown factor", rgb_sf, rgb_df, alpha_sf, alpha_df);
        return;
    }
    gr_state.blend_rgb_src = rgb_sf;
    gr_state.blend_rgb_dst = rgb_df;
    gr_state.blend_alpha_src = alpha_sf;
    gr_state.blend_alpha_dst = alpha_df;
}

// Relies on the compare functions being numbered without gaps from NEVER to ALWAYS.
static bool check_cmp(const char *call, int function)
{
    if (function < GR_CMP_NEVER || function > GR_CMP_ALWAYS) {
        gr_error("%s(%d): unknown compare function", call, function);
        return false;
    }
    return true;
}

void grAlphaTestFunction(GrCmpFnc_t function)
{
    if (check_cmp("grAlphaTestFunction", function))
        gr_state.alpha_test_function = function;
}

void grAlphaTestReferenceValue(GrAlpha_t value) { gr_state.alpha_ref = value; }

void grChromakeyMode(GrChromakeyMode_t mode)
{
    if (mode != GR_CHROMAKEY_DISABLE && mode != GR_CHROMAKEY_ENABLE) {
        gr_error("grChromakeyMode(%d): unknown mode", mode);
        return;
    }
    gr_state.chromakey_mode = mode;
}

void grChromakeyValue(GrColor_t value) { gr_state.chromakey_value = value; }
void grConstantColorValue(GrColor_t value) { gr_state.constant_color = value; }

void grCullMode(GrCullMode_t mode)
{
    // Replaced before the range check, so the state holds one of disable, negative or positive and
    // its readers need no case for the default word.
    if (mode == GR_CULL_DEFAULT_WORD)
        mode = GR_CULL_NEGATIVE;
    if (mode < GR_CULL_DISABLE || mode > GR_CULL_POSITIVE) {
        gr_error("grCullMode(%d): unknown mode", mode);
        return;
    }
    gr_state.cull_mode = mode;
}

void grDepthBufferMode(GrDepthBufferMode_t mode)
{
    // The depth buffer holds w values, so a request for a z-buffer is refused rather than treated
    // as the w-buffer.
    if (mode != GR_DEPTHBUFFER_DISABLE && mode != GR_DEPTHBUFFER_WBUFFER) {
        gr_error("grDepthBufferMode(%d): only the w-buffer (2) or none (0)", mode);
        return;
    }
    gr_state.depth_mode = mode;
}

void grDepthBufferFunction(GrCmpFnc_t function)
{
    if (check_cmp("grDepthBufferFunction", function))
        gr_state.depth_function = function;
}

void grDepthMask(FxBool enable) { gr_state.depth_mask = enable ? 1 : 0; }

void grDepthBiasLevel(FxI32 level)
{
    // Both limits are allowed. Depth is 16 bits wide, so a bias of 65536 either way already moves
    // any depth past the other end of the range.
    if (level < -0x10000 || level > 0x10000) {
        gr_error("grDepthBiasLevel(%d): outside -65536 .. 65536", level);
        return;
    }
    gr_state.depth_bias = level;
}

// The alpha flag is ignored because the 16-bit colour buffer has no alpha bits, as grGet reports
// for GR_BITS_RGBA.
void grColorMask(FxBool rgb, FxBool) { gr_state.color_mask = rgb ? 1 : 0; }

// ---- fog

void grFogMode(GrFogMode_t mode)
{
    if (mode < GR_FOG_DISABLE || mode > GR_FOG_WITH_TABLE_ON_Q) {
        gr_error("grFogMode(%d): unknown mode", mode);
        return;
    }
    gr_state.fog_mode = mode;
}

void grFogColorValue(GrColor_t value) { gr_state.fog_color = value; }

void grFogTable(const GrFog_t table[])
{
    if (!table) {
        gr_error("grFogTable: no table");
        return;
    }
    gr_draw_finish();  // the queued triangles read it
    // A triangle's Setup points to a fog table instead of holding a copy, hence the wait above,
    // which setters of plain values do without. The table is copied here, one byte an entry, so
    // the caller may reuse its own afterwards.
    memcpy(gr_state.fog_table.data(), table, GR_FOG_ENTRIES);
}

// ---- vertex layout and clipping

void grVertexLayout(FxU32 param, FxI32 offset, FxU32 mode)
{
    static const FxU32 known[] = {GR_PARAM_XY,  GR_PARAM_Z,   GR_PARAM_W,   GR_PARAM_Q,  GR_PARAM_A,  GR_PARAM_RGB,
                                  GR_PARAM_PARGB, GR_PARAM_ST0, GR_PARAM_ST1, GR_PARAM_Q0, GR_PARAM_Q1};
    bool is_known = false;
    // `param` becomes an index into the layout's arrays below, so this list is also their bounds
    // check. A parameter added to it must fit those arrays.
    for (FxU32 k : known)
        is_known |= k == param;
    // The largest offset, 252, lets a four-byte field end at byte 256.
    if (!is_known || (mode != GR_PARAM_ENABLE && mode != GR_PARAM_DISABLE) || offset < 0 || offset > 252) {
        gr_error("grVertexLayout(0x%x, %d, %u): unknown parameter, mode or offset", param, offset, mode);
        return;
    }
    GrLayout &l = gr_state.layout;
    l.offsets[param] = offset;
    l.enabled[param] = mode == GR_PARAM_ENABLE;
    // Offsets are resolved again after each change, so that a reader tests one number instead of a
    // flag and an offset. Enabling ST0 at 16 makes st0 16; disabling it makes it -1. Z, W, Q0 and
    // Q1 are accepted and recorded in the arrays but get no resolved offset here.
    auto at = [&](int p) { return l.enabled[p] ? l.offsets[p] : -1; };
    l.xy = at(GR_PARAM_XY);
    l.q = at(GR_PARAM_Q);
    l.st0 = at(GR_PARAM_ST0);
    l.st1 = at(GR_PARAM_ST1);
    l.pargb = at(GR_PARAM_PARGB);
    l.a = at(GR_PARAM_A);
    l.rgb = at(GR_PARAM_RGB);
}

void grClipWindow(FxU32 minx, FxU32 miny, FxU32 maxx, FxU32 maxy)
{
    // The arguments are unsigned, so a negative number from the game arrives as a huge one and
    // fails against the width or height. An empty window, with minx equal to maxx, is accepted.
    if (minx > maxx || miny > maxy || maxx > GR_WIDTH || maxy > GR_HEIGHT) {
        gr_error("grClipWindow(%u, %u, %u, %u): outside the 640x480 screen", minx, miny, maxx, maxy);
        return;
    }
    gr_state.clip_minx = (int)minx;
    gr_state.clip_maxx = (int)maxx;
    // Kept as rows of the frame: with y up, rows miny .. maxy - 1 are 480 - maxy .. 479 - miny.
    bool up = gr_state.origin == GR_ORIGIN_LOWER_LEFT;
    // With y up, the two limits change places as well as being mirrored, which keeps clip_miny at
    // or below clip_maxy. For example, miny 0 and maxy 100 become 380 and 480, the bottom hundred
    // rows of the frame.
    gr_state.clip_miny = up ? GR_HEIGHT - (int)maxy : (int)miny;
    gr_state.clip_maxy = up ? GR_HEIGHT - (int)miny : (int)maxy;
}

// ---- queries

FxU32 grGet(FxU32 pname, FxU32 plength, FxI32 *params)
{
    // Four is the most that a query below fills in; a longer answer needs a larger array.
    FxI32 values[4];
    int count = 1;
    switch (pname) {
    case GR_BITS_DEPTH: values[0] = 16; break;
    case GR_BITS_RGBA:
        values[0] = 5, values[1] = 6, values[2] = 5, values[3] = 0;
        count = 4;
        break;
    case GR_FOG_TABLE_ENTRIES: values[0] = GR_FOG_ENTRIES; break;
    case GR_GAMMA_TABLE_ENTRIES: values[0] = GR_GAMMA_ENTRIES; break;
    case GR_BITS_GAMMA: values[0] = 8; break;
    case GR_IS_BUSY: values[0] = 0; break;
    case GR_MAX_TEXTURE_SIZE: values[0] = 1 << GR_MAX_LOD; break;
    // A base-two logarithm: 3 stands for 8 to 1, the limit that check_mipmap in grtex.cpp keeps in
    // both directions.
    case GR_MAX_TEXTURE_ASPECT_RATIO: values[0] = 3; break;
    // Two colour buffers and the depth buffer, at two bytes a pixel.
    case GR_MEMORY_FB: values[0] = 3 * GR_PIXELS * 2; break;
    case GR_MEMORY_TMU: values[0] = (FxI32)GR_TMU_MEMORY; break;
    case GR_NUM_BOARDS: values[0] = 1; break;
    case GR_NUM_FB: values[0] = 1; break;
    case GR_NUM_TMU: values[0] = GR_NUM_TMUS; break;
    case GR_TEXTURE_ALIGN: values[0] = 8; break;
    case GR_VIEWPORT: {
        const float viewport[4] = {0.0f, 0.0f, (float)GR_WIDTH, (float)GR_HEIGHT};
        // The viewport is handed over as the bit patterns of four floats, so the caller has to
        // read params as floats for this query.
        memcpy(values, viewport, sizeof viewport);
        count = 4;
        break;
    }
    case GR_WDEPTH_MIN_MAX:
        values[0] = GR_WDEPTHVALUE_NEAREST, values[1] = GR_WDEPTHVALUE_FARTHEST;
        count = 2;
        break;
    default: gr_error("grGet(0x%x): unknown query", pname); return 0;
    }
    // plength counts bytes, not values. A larger buffer is fine and its rest is left untouched; a
    // smaller one gets nothing, and the return value is 0.
    FxU32 bytes = (FxU32)count * 4;
    if (!params || plength < bytes) {
        gr_error("grGet(0x%x): needs %u bytes, given %u", pname, bytes, plength);
        return 0;
    }
    memcpy(params, values, bytes);
    return bytes;
}

// The state is usable before grGlideInit.
static const bool state_ready = (gr_state_reset(), true);
