// Draw states: a pool handed out in order, contexts that give states back, and a shadow of
// Glide's render state so that only changed groups are sent.
#include "drstate.h"

#include "glide.h"
#include "miff.h"
#include "misc.h"
#include "pexa/pexa.h"
#include "triangle.h"

#include <array>
#include <cmath>

namespace
{

constexpr const char *DRSTATE_SOURCE = "drstate";
constexpr int VERTEX_FORMATS = 4;
// Row 1 of the table below: texture coordinates only. set_base_vertex_layout must switch on
// exactly this set.
constexpr int BASE_VERTEX_FORMAT = 1;

// Optional vertex parameters per format: texture coordinates, packed colour, alpha.
struct VertexParam {
    FxU32 param;
    FxI32 offset;
};
// Packed colour and alpha share offset 20, so no format in the table below enables both.
constexpr VertexParam VERTEX_PARAMS[3] = {{GR_PARAM_ST0, 12}, {GR_PARAM_PARGB, 20}, {GR_PARAM_A, 20}};
constexpr bool VERTEX_FORMAT_PARAMS[VERTEX_FORMATS][3] = {
    {false, false, false},
    {true, false, false},
    {true, true, false},
    {true, false, true},
};

// Used from the front: the first g_nDrawStatesUsed entries are taken, and the pool shrinks only by
// lowering that count.
std::array<GameDrawState, MAXDRAWSTATES> s_states;
std::array<int, MAXDRAWSTATECONTEXTS> s_contexts; // the used count at each context's start

GameDrawState s_shadow; // every group as last sent to Glide
// The unit of the last selected texture. It is kept apart from the shadow because it decides how
// the texture combine words are sent, not what they are.
int s_currentTmu;
// Makes the next GameDrawState_Set send every group, whatever the shadow holds.
bool s_force;
bool s_forceConstantColor;

GameDrawState *s_hookState;
PexaHandle s_preHook;
PexaHandle s_postHook;

void report(const char *message, const char *expression, int line)
{
    misc_assert_failed(message, expression, DRSTATE_SOURCE, line);
}

bool group_differs(const GameDrawState *state, int first, int count)
{
    for (int i = first; i < first + count; i++)
        if (state->words[i] != s_shadow.words[i])
            return true;
    return false;
}

void copy_group(const GameDrawState *state, int first, int count)
{
    for (int i = first; i < first + count; i++)
        s_shadow.words[i] = state->words[i];
}

// Reads the words from the shadow and not from a state, so GameDrawState_SetTexture can send them
// again after a change of unit without knowing which state was set last.
void send_texture_combine()
{
    const uint32_t *w = &s_shadow.words[GDS_TEX_RGB_FUNCTION];
    GrChipID_t unit = GR_TMU0;
    if (s_currentTmu == 1) {
        // Unit 0 passes what unit 1 made through unchanged.
        grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_FUNCTION_SCALE_OTHER,
                     GR_COMBINE_FACTOR_ONE, FXFALSE, FXFALSE);
        unit = GR_TMU1;
    }
    grTexCombine(unit, (GrCombineFunction_t)w[0], (GrCombineFactor_t)w[1], (GrCombineFunction_t)w[2],
                 (GrCombineFactor_t)w[3], (FxBool)w[4], (FxBool)w[5]);
    // With unit 0 doing the work, unit 1 is given all zeros so that its earlier combine does not
    // linger.
    if (s_currentTmu != 1)
        grTexCombine(GR_TMU1, 0, 0, 0, 0, 0, 0);
}

// Sends all five parameters without comparing, then records the matching format. Later layout
// changes send only differences, so they need this known starting point.
void set_base_vertex_layout()
{
    grVertexLayout(GR_PARAM_XY, 0, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_Q, 8, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_ST0, 12, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_PARGB, 20, GR_PARAM_DISABLE);
    grVertexLayout(GR_PARAM_A, 20, GR_PARAM_DISABLE);
    s_shadow.words[GDS_VERTEX_FORMAT] = BASE_VERTEX_FORMAT;
}

// One group: sent when forced or when some word differs from the shadow.
template <typename Send> void set_group(const GameDrawState *state, int first, int count, bool all, Send send)
{
    if (!all && !group_differs(state, first, count))
        return;
    // The shadow is updated before sending because send_texture_combine ignores its argument and
    // reads the shadow.
    copy_group(state, first, count);
    send(state->words + first);
}

// With all set, the caller must already have called set_base_vertex_layout: the vertex format at
// the end is still sent as a difference from the shadow.
void send_state(const GameDrawState *state, bool all)
{
    set_group(state, GDS_BLEND_RGB_SRC, 4, all, [](const uint32_t *w) {
        grAlphaBlendFunction((GrAlphaBlendFnc_t)w[0], (GrAlphaBlendFnc_t)w[1], (GrAlphaBlendFnc_t)w[2],
                             (GrAlphaBlendFnc_t)w[3]);
    });
    set_group(state, GDS_ALPHA_FUNCTION, 5, all, [](const uint32_t *w) {
        grAlphaCombine((GrCombineFunction_t)w[0], (GrCombineFactor_t)w[1], (GrCombineLocal_t)w[2],
                       (GrCombineOther_t)w[3], (FxBool)w[4]);
    });
    set_group(state, GDS_ALPHA_TEST_FUNCTION, 1, all, [](const uint32_t *w) { grAlphaTestFunction((GrCmpFnc_t)w[0]); });
    // Only the low byte reaches Glide, so only that byte is compared: 0x1FF after 255 sends
    // nothing, 0x180 sends 128.
    if (all || (state->words[GDS_ALPHA_TEST_REFERENCE] & 0xFF) != (s_shadow.words[GDS_ALPHA_TEST_REFERENCE] & 0xFF)) {
        s_shadow.words[GDS_ALPHA_TEST_REFERENCE] = state->words[GDS_ALPHA_TEST_REFERENCE];
        grAlphaTestReferenceValue((GrAlpha_t)(state->words[GDS_ALPHA_TEST_REFERENCE] & 0xFF));
    }
    set_group(state, GDS_CHROMAKEY_MODE, 1, all, [](const uint32_t *w) { grChromakeyMode((GrChromakeyMode_t)w[0]); });
    set_group(state, GDS_CHROMAKEY_VALUE, 1, all, [](const uint32_t *w) { grChromakeyValue(w[0]); });
    set_group(state, GDS_COLOR_FUNCTION, 5, all, [](const uint32_t *w) {
        grColorCombine((GrCombineFunction_t)w[0], (GrCombineFactor_t)w[1], (GrCombineLocal_t)w[2],
                       (GrCombineOther_t)w[3], (FxBool)w[4]);
    });
    // Goes through the setter and not through set_group, because the colour may have to be turned
    // grey on its way to Glide.
    if (all || s_forceConstantColor || state->words[GDS_CONSTANT_COLOR] != s_shadow.words[GDS_CONSTANT_COLOR])
        GameDrawState_SetConstantColor(state->words[GDS_CONSTANT_COLOR]);
    set_group(state, GDS_CULL_MODE, 1, all, [](const uint32_t *w) { grCullMode((GrCullMode_t)w[0]); });
    set_group(state, GDS_DEPTH_BIAS, 1, all, [](const uint32_t *w) { grDepthBiasLevel((FxI32)w[0]); });
    set_group(state, GDS_DEPTH_FUNCTION, 1, all, [](const uint32_t *w) { grDepthBufferFunction((GrCmpFnc_t)w[0]); });
    set_group(state, GDS_DEPTH_MASK, 1, all, [](const uint32_t *w) { grDepthMask((FxBool)w[0]); });
    set_group(state, GDS_TEX_RGB_FUNCTION, 6, all, [](const uint32_t *) { send_texture_combine(); });
    set_group(state, GDS_FOG_MODE, 1, all, [](const uint32_t *w) { grFogMode((GrFogMode_t)w[0]); });
    GameDrawState_SetVertexLayout(state->words[GDS_VERTEX_FORMAT]);
}

// Truncated toward zero, low 8 bits kept; whatever the float, without undefined conversions.
uint32_t color_byte(float f)
{
    // NaN and the infinities have no integer value, so they become 0.
    if (!std::isfinite(f))
        return 0;
    // fmod brings the value within -255..255 before the cast, which keeps the conversion defined
    // for huge floats. 257 gives 1, -1 gives 0xFF, and 1e20 gives 0 as it is a multiple of 256.
    return (uint32_t)(int64_t)std::fmod(std::trunc(f), 256.0f) & 0xFF;
}

} // namespace

constexpr GameDrawState DEFAULT_DRAW_STATE = {{
    GR_BLEND_ONE,
    GR_BLEND_ZERO,
    GR_BLEND_ONE,
    GR_BLEND_ZERO,
    GR_COMBINE_FUNCTION_SCALE_OTHER,
    GR_COMBINE_FACTOR_ONE,
    GR_COMBINE_LOCAL_CONSTANT,
    GR_COMBINE_OTHER_TEXTURE,
    0,
    GR_CMP_ALWAYS,
    255,
    GR_CHROMAKEY_DISABLE,
    0xFF080008,
    GR_COMBINE_FUNCTION_SCALE_OTHER,
    GR_COMBINE_FACTOR_ONE,
    GR_COMBINE_LOCAL_CONSTANT,
    GR_COMBINE_OTHER_TEXTURE,
    0,
    0x00000001,
    0xFFFFFFFF,
    0,
    GR_CMP_LESS,
    1,
    GR_COMBINE_FUNCTION_LOCAL,
    GR_COMBINE_FACTOR_ZERO,
    GR_COMBINE_FUNCTION_LOCAL,
    GR_COMBINE_FACTOR_ZERO,
    0,
    0,
    1,
    1,
}};
// Initialised from a constant expression, so it is ready before constructors of globals elsewhere
// run.
const GameDrawState g_sDefaultDrawState = DEFAULT_DRAW_STATE;

int g_nDrawStatesUsed;
int g_nDrawStateContextCount;

void GameDrawState_Init()
{
    GameDrawState_Reset();
    // Taken straight after the reset, so it is the first entry of the pool. Contexts entered later
    // record a count of at least 1 and cannot give it back.
    s_hookState = GameDrawState_New();
    // Differs from the default only in the vertex format: 0 switches the texture coordinates off
    // at the end of the frame.
    s_hookState->words[GDS_VERTEX_FORMAT] = 0;
    s_preHook = pexa_add_draw_object("DSPre", 0, 0, 1, nullptr, GameDrawState_PreDraw);
    s_postHook = pexa_add_draw_object("DSPost", 0, 0, 10000, nullptr, GameDrawState_PostDraw);
}

// The old hooks go first, then the pool and the contexts are emptied, and last the default state
// is sent in full. Pointers handed out earlier now point at zeroed entries that will be handed out
// again.
void GameDrawState_Reset()
{
    if (s_preHook)
        pexa_delete_draw_object(s_preHook);
    if (s_postHook)
        pexa_delete_draw_object(s_postHook);
    s_preHook = s_postHook = nullptr;
    g_nDrawStatesUsed = 0;
    g_nDrawStateContextCount = 0;
    s_states.fill(GameDrawState{});
    s_contexts.fill(0);
    // Both must be set before GameDrawState_Set below: the force flag makes it send everything,
    // and the unit decides which texture combine goes out.
    s_force = true;
    s_currentTmu = 0;
    GameDrawState_Set(&g_sDefaultDrawState);
}

void GameDrawState_Shutdown()
{
    // Cleared before the pool is wiped, so that GameDrawState_PostDraw cannot send a zeroed state.
    s_hookState = nullptr;
    GameDrawState_Reset();
}

// The caller gets a copy of the defaults to change freely, or null when the pool is full. The pool
// keeps ownership.
GameDrawState *GameDrawState_New()
{
    if (g_nDrawStatesUsed >= MAXDRAWSTATES) {
        report("GameDrawState_New(): MAXDRAWSTATES exceeded", "g_nDrawStatesUsed >= MAXDRAWSTATES", 104);
        return nullptr;
    }
    GameDrawState *state = &s_states[g_nDrawStatesUsed++];
    *state = g_sDefaultDrawState;
    return state;
}

// Frees nothing; an entry returns to the pool only when its context is left or everything is
// reset.
void GameDrawState_Delete(GameDrawState *state)
{
    if (!state)
        report("GameDrawState_Delete(): NULL DrawState", "state", 118);
}

void GameDrawState_EnterContext()
{
    // The + 1 leaves the last slot unused: with room for 8, seven contexts nest and the eighth is
    // refused.
    if (g_nDrawStateContextCount + 1 >= MAXDRAWSTATECONTEXTS) {
        report("GameDrawState_EnterContext(): MAXDRAWSTATECONTEXTS exceeded",
               "g_nDrawStateContextCount + 1 >= MAXDRAWSTATECONTEXTS", 127);
        return;
    }
    s_contexts[g_nDrawStateContextCount++] = g_nDrawStatesUsed;
}

void GameDrawState_ExitContext()
{
    if (g_nDrawStateContextCount <= 0) {
        report("GameDrawState_ExitContext(): Not in a context", "g_nDrawStateContextCount <= 0", 137);
        return;
    }
    // States made since the matching enter go back together. Their pointers must not be used
    // afterwards, since GameDrawState_New will hand the same entries out again.
    int prevUsed = s_contexts[--g_nDrawStateContextCount];
    if (prevUsed > g_nDrawStatesUsed) {
        // Never raise the count again: that would hand out states that were cleared.
        report("GameDrawState_ExitContext(): Bad context previous count", "g_nDrawStatesUsed > prevUsed", 141);
        return;
    }
    g_nDrawStatesUsed = prevUsed;
}

void GameDrawState_Set(const GameDrawState *state)
{
    // Returns before the force flags are touched, so a full send that was asked for is still due
    // after the batch.
    if (g_bInBatch) {
        report("GameDrawState_Set(): Can't change draw state while in batch", "g_bInBatch", 152);
        return;
    }
    // The flag is copied and cleared here, so one request gives one full send. That send includes
    // the constant colour, so its own flag is settled too.
    bool all = s_force;
    if (all) {
        s_force = false;
        s_forceConstantColor = false;
        set_base_vertex_layout();
    }
    send_state(state, all);
}

void GameDrawState_SetTexture(const pexa_texture_t *texture)
{
    if (g_bInBatch) {
        report("GameDrawState_SetTexture(): Can't swap textures while in batch", "g_bInBatch", 171);
        return;
    }
    if (texture == nullptr) {
        report("GameDrawState_SetTexture(): NULL texture", "texture == NULL_TEXTURE", 173);
        return;
    }
    pexa_select_texture(texture->handle);
    // The texture is selected on each call, but the combine is sent again only when the unit
    // changes.
    if (texture->tmu != s_currentTmu) {
        s_currentTmu = texture->tmu;
        send_texture_combine();
    }
}

void GameDrawState_SetVertexLayout(uint32_t format)
{
    if (format >= VERTEX_FORMATS) {
        report("GameDrawState_SetVertexLayout(): Bad format", "format", 196);
        return;
    }
    // Used as a table index, so the shadow may hold only formats 0 to 3. That holds because the
    // only writers are the base layout and this function, after its range check. Going from 2 to 3
    // switches packed colour off and alpha on and leaves the texture coordinates alone.
    uint32_t old = s_shadow.words[GDS_VERTEX_FORMAT];
    for (int i = 0; i < 3; i++) {
        bool on = VERTEX_FORMAT_PARAMS[format][i];
        if (on != VERTEX_FORMAT_PARAMS[old][i])
            grVertexLayout(VERTEX_PARAMS[i].param, VERTEX_PARAMS[i].offset, on ? GR_PARAM_ENABLE : GR_PARAM_DISABLE);
    }
    s_shadow.words[GDS_VERTEX_FORMAT] = format;
}

void GameDrawState_SetConstantColor(uint32_t color)
{
    // The shadow keeps the colour as asked for, before the grey conversion. Switching grey scale
    // therefore makes no difference in send_state, and GameDrawState_ForceConstantColor is needed
    // to have the same colour sent again.
    s_shadow.words[GDS_CONSTANT_COLOR] = color;
    if (Miff_GetGreyScale())
        color = Miff_GreyColor(color);
    grConstantColorValue(color);
    s_forceConstantColor = false;
}

void GameDrawState_ForceConstantColor() { s_forceConstantColor = true; }

// Sends nothing itself; the next GameDrawState_Set does the work and assumes texture unit 0 unless
// a texture is selected in between.
void GameDrawState_ForceAll()
{
    s_force = true;
    s_currentTmu = 0;
}

// These answer from the shadow: what was last sent, not what some state asks for.
uint32_t GameDrawState_GetCullMode() { return s_shadow.words[GDS_CULL_MODE]; }
uint32_t GameDrawState_GetVertexLayout() { return s_shadow.words[GDS_VERTEX_FORMAT]; }

// The top byte is dropped, so packing the result again gives it back as 0: 0xAB123456 returns as
// 0x00123456.
void GameDrawState_UnpackColor(uint32_t color, float rgb[3])
{
    rgb[0] = (float)((color >> 16) & 0xFF);
    rgb[1] = (float)((color >> 8) & 0xFF);
    rgb[2] = (float)(color & 0xFF);
}

uint32_t GameDrawState_PackColor(const float rgb[3])
{
    return (color_byte(rgb[0]) << 16) | (color_byte(rgb[1]) << 8) | color_byte(rgb[2]);
}

// The frame's drawing used to switch the x87 unit to single precision between these hooks;
// on x86-64 floats are computed in SSE registers at their own precision, so there is nothing to do.
void GameDrawState_PreDraw(void *)
{
    s_force = true;
    // The texture comes before the state because its unit decides which combine the full send
    // uses. If it is not found, the unit stays as it was.
    if (const pexa_texture_t *white = pexa_find_texture("WHITE.VRK", 0)) {
        pexa_select_texture(white->handle);
        s_currentTmu = white->tmu;
    }
    GameDrawState_Set(&g_sDefaultDrawState);
}

void GameDrawState_PostDraw(void *)
{
    // Set even when there is no hook state, so the next GameDrawState_Set is a full one either
    // way.
    s_force = true;
    if (s_hookState)
        GameDrawState_Set(s_hookState);
    pexa_set_draw_state(7, 0);
}
