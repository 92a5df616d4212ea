/*
 * Checks the draw state code by the calls it makes: fakes record each Glide and pexa call as text,
 * and the tests compare those texts in order. The shadow of sent state is global, so each test
 * starts from a reset followed by a cleared record, and then sees only its own calls. Failed
 * assertions throw by default; tests that need the code after a report to run switch to continuing
 * and read the last report instead.
 */
#include "drstate.h"

#include "glide.h"
#include "miff.h"
#include "render_fakes.h"
#include "testlib.h"
#include "triangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

using Texts = std::vector<std::string>;

struct DrawState : ::testing::Test {
    void SetUp() override
    {
        fake_pexa_install();
        fake_textures.clear();
        // The reset itself sends the whole default state, so the record is cleared after it and
        // not before.
        GameDrawState_Reset();
        rec_clear();
    }
    void TearDown() override
    {
        // The assertion mode and grey scale outlive a test, so they are put back here even when
        // one fails halfway.
        testlib_throw_on_assert();
        Miff_SetGreyScale(0);
    }
};

// Everything the default state sends when forced, in order.
const Texts FULL_DEFAULT = {
    "grVertexLayout(0x1, 0, 1)",
    "grVertexLayout(0x4, 8, 1)",
    "grVertexLayout(0x40, 12, 1)",
    "grVertexLayout(0x30, 20, 0)",
    "grVertexLayout(0x10, 20, 0)",
    "grAlphaBlendFunction(4, 0, 4, 0)",
    "grAlphaCombine(3, 8, 1, 1, 0)",
    "grAlphaTestFunction(7)",
    "grAlphaTestReferenceValue(255)",
    "grChromakeyMode(0)",
    "grChromakeyValue(0xFF080008)",
    "grColorCombine(3, 8, 1, 1, 0)",
    "grConstantColorValue(0x00000001)",
    "grCullMode(-1)",
    "grDepthBiasLevel(0)",
    "grDepthBufferFunction(1)",
    "grDepthMask(1)",
    "grTexCombine(0, 1, 0, 1, 0, 0, 0)",
    "grTexCombine(1, 0, 0, 0, 0, 0, 0)",
    "grFogMode(1)",
};

TEST_F(DrawState, NewStateIsTheDefaultTable)
{
    // Written as plain numbers and not with the Glide names, so a changed constant or a moved word
    // shows up here.
    const uint32_t expect[GAMEDRAWSTATE_WORDS] = {4, 0, 4, 0,          3, 8, 1, 1, 0, 7, 255, 0, 0xFF080008, 3, 8, 1,
                                                  1, 0, 1, 0xFFFFFFFF, 0, 1, 1, 1, 0, 1, 0,   0, 0,          1, 1};
    GameDrawState *s = GameDrawState_New();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::memcmp(s->words, expect, sizeof expect), 0);
    EXPECT_EQ(std::memcmp(g_sDefaultDrawState.words, expect, sizeof expect), 0);
}

TEST_F(DrawState, ForcedSetSendsEverythingThenNothing)
{
    // The reset in SetUp has already used up its own force, so without this the first Set would
    // send nothing.
    GameDrawState_ForceAll();
    GameDrawState_Set(&g_sDefaultDrawState);
    EXPECT_EQ(rec_texts(), FULL_DEFAULT);
    rec_clear();
    GameDrawState_Set(&g_sDefaultDrawState);
    // A different object with equal words sends nothing either: states are compared by content,
    // not by address.
    GameDrawState *s = GameDrawState_New();
    GameDrawState_Set(s);
    EXPECT_TRUE(rec_calls().empty());
}

// Changing one word sends only its group.
TEST_F(DrawState, OnlyChangedGroupsAreSent)
{
    // The reference value keeps its low byte: 0x180 becomes 128, while 0x1FF becomes 255, which is
    // already set. A texture word gives two calls, since both units are sent together.
    const struct {
        int word;
        uint32_t value;
        Texts expect;
    } cases[] = {
        {GDS_BLEND_ALPHA_DST, 5, {"grAlphaBlendFunction(4, 0, 4, 5)"}},
        {GDS_ALPHA_INVERT, 1, {"grAlphaCombine(3, 8, 1, 1, 1)"}},
        {GDS_ALPHA_TEST_FUNCTION, 4, {"grAlphaTestFunction(4)"}},
        {GDS_ALPHA_TEST_REFERENCE, 0x180, {"grAlphaTestReferenceValue(128)"}},
        {GDS_ALPHA_TEST_REFERENCE, 0x1FF, {}}, // the same low byte
        {GDS_CHROMAKEY_MODE, 1, {"grChromakeyMode(1)"}},
        {GDS_CHROMAKEY_VALUE, 0x123456, {"grChromakeyValue(0x00123456)"}},
        {GDS_COLOR_OTHER, 0, {"grColorCombine(3, 8, 1, 0, 0)"}},
        {GDS_CONSTANT_COLOR, 0xFF00FF00, {"grConstantColorValue(0xFF00FF00)"}},
        {GDS_CULL_MODE, 0, {"grCullMode(0)"}},
        {GDS_DEPTH_BIAS, 8, {"grDepthBiasLevel(8)"}},
        {GDS_DEPTH_FUNCTION, 7, {"grDepthBufferFunction(7)"}},
        {GDS_DEPTH_MASK, 0, {"grDepthMask(0)"}},
        {GDS_TEX_ALPHA_INVERT, 1, {"grTexCombine(0, 1, 0, 1, 0, 0, 1)", "grTexCombine(1, 0, 0, 0, 0, 0, 0)"}},
        {GDS_FOG_MODE, 0, {"grFogMode(0)"}},
        {GDS_VERTEX_FORMAT, 0, {"grVertexLayout(0x40, 12, 0)"}},
        {GDS_VERTEX_FORMAT, 2, {"grVertexLayout(0x30, 20, 1)"}},
        {GDS_VERTEX_FORMAT, 3, {"grVertexLayout(0x10, 20, 1)"}},
    };
    for (const auto &c : cases) {
        // Back to the default first, so that the case differs from the shadow in one word. The
        // calls this makes are cleared before the change is measured.
        GameDrawState_Set(&g_sDefaultDrawState);
        GameDrawState state = g_sDefaultDrawState;
        state.words[c.word] = c.value;
        rec_clear();
        GameDrawState_Set(&state);
        EXPECT_EQ(rec_texts(), c.expect) << c.word;
    }
}

// Formats switch only the parameters that differ between the old and the new one.
TEST_F(DrawState, VertexFormatChanges)
{
    // Formats 2 and 3 both use texture coordinates, so parameter 0x40 must not appear in the
    // change between them.
    GameDrawState_SetVertexLayout(2);
    rec_clear();
    GameDrawState_SetVertexLayout(3);
    EXPECT_EQ(rec_texts(), (Texts{"grVertexLayout(0x30, 20, 0)", "grVertexLayout(0x10, 20, 1)"}));
    rec_clear();
    GameDrawState_SetVertexLayout(0);
    EXPECT_EQ(rec_texts(), (Texts{"grVertexLayout(0x40, 12, 0)", "grVertexLayout(0x10, 20, 0)"}));
    rec_clear();
    try {
        GameDrawState_SetVertexLayout(4);
        FAIL();
    } catch (const AssertionFailure &f) {
        EXPECT_EQ(f.message, "GameDrawState_SetVertexLayout(): Bad format");
        EXPECT_EQ(f.file, "drstate");
    }
    // The bad format is refused before any parameter is sent.
    EXPECT_TRUE(rec_calls().empty());
}

TEST_F(DrawState, ForcedConstantColourIsSentAgain)
{
    GameDrawState_Set(&g_sDefaultDrawState);
    // The force lasts for one Set: the first sends the unchanged colour, the second sends nothing.
    GameDrawState_ForceConstantColor();
    rec_clear();
    GameDrawState_Set(&g_sDefaultDrawState);
    EXPECT_EQ(rec_texts(), Texts{"grConstantColorValue(0x00000001)"});
    rec_clear();
    GameDrawState_Set(&g_sDefaultDrawState);
    EXPECT_TRUE(rec_calls().empty());
}

TEST_F(DrawState, GreyScaleConstantColour)
{
    Miff_SetGreyScale(1);
    // The fraction is dropped, so 76.5 gives 76 = 0x4C in each colour byte, and the top byte 0x80
    // stays as it was.
    GameDrawState_SetConstantColor(0x80FF0000); // 0.30 x 255 = 76.5
    Miff_SetGreyScale(0);
    GameDrawState_SetConstantColor(0x80FF0000);
    EXPECT_EQ(rec_texts(), (Texts{"grConstantColorValue(0x804C4C4C)", "grConstantColorValue(0x80FF0000)"}));
}

// A texture on unit 1 makes unit 0 pass unit 1 through; back on unit 0 unit 1 is switched off.
TEST_F(DrawState, TextureUnitSwitchResendsTheCombine)
{
    pexa_texture_t t0 = {}, t1 = {};
    // The first texture is on unit 0, which is already current after the reset, so only the
    // selection is recorded.
    t0.handle = 5;
    t1.handle = 6;
    t1.tmu = 1;
    GameDrawState_SetTexture(&t0);
    EXPECT_EQ(rec_texts(), Texts{"pexa_select_texture(5)"});
    rec_clear();
    GameDrawState_SetTexture(&t1);
    EXPECT_EQ(rec_texts(), (Texts{"pexa_select_texture(6)", "grTexCombine(0, 3, 8, 3, 8, 0, 0)",
                                  "grTexCombine(1, 1, 0, 1, 0, 0, 0)"}));
    rec_clear();
    GameDrawState_SetTexture(&t0);
    EXPECT_EQ(rec_texts(), (Texts{"pexa_select_texture(5)", "grTexCombine(0, 1, 0, 1, 0, 0, 0)",
                                  "grTexCombine(1, 0, 0, 0, 0, 0, 0)"}));
    EXPECT_THROW(GameDrawState_SetTexture(nullptr), AssertionFailure);
}

TEST_F(DrawState, NoChangesInsideABatch)
{
    pexa_texture_t t = {};
    GameDrawState s = g_sDefaultDrawState;
    // The changed cull mode matters: a state equal to the shadow would send nothing even if the
    // batch check were gone.
    s.words[GDS_CULL_MODE] = 0;
    Triangle_StartBatch();
    // With reports returning instead of throwing, the early returns after them are what keeps
    // calls from going out.
    testlib_continue_on_assert();
    testlib_reset_asserts();
    GameDrawState_Set(&s);
    EXPECT_EQ(testlib_last_assert().message, "GameDrawState_Set(): Can't change draw state while in batch");
    GameDrawState_SetTexture(&t);
    EXPECT_EQ(testlib_last_assert().message, "GameDrawState_SetTexture(): Can't swap textures while in batch");
    EXPECT_EQ(testlib_assert_count(), 2);
    // The batch flag is global and has to be cleared for the tests that follow.
    Triangle_EndBatch();
    EXPECT_TRUE(rec_calls().empty());
}

TEST_F(DrawState, ContextsGiveStatesBack)
{
    // Made outside the context, so it survives the exit: the count goes from 3 back to 1, not to
    // 0.
    GameDrawState_New();
    GameDrawState_EnterContext();
    GameDrawState_New();
    GameDrawState_New();
    EXPECT_EQ(g_nDrawStatesUsed, 3);
    GameDrawState_ExitContext();
    EXPECT_EQ(g_nDrawStatesUsed, 1);
    EXPECT_THROW(GameDrawState_ExitContext(), AssertionFailure);
}

// Seven contexts nest; the eighth and the 301st state are reported and nothing is written
// past the arrays.
TEST_F(DrawState, ContextAndPoolLimits)
{
    testlib_continue_on_assert();
    testlib_reset_asserts();
    // Each context holds one state, so the recorded counts run from 0 to 6 and the pool has 7
    // entries in use afterwards.
    for (int i = 0; i < MAXDRAWSTATECONTEXTS - 1; i++) {
        GameDrawState_EnterContext();
        GameDrawState_New();
    }
    EXPECT_EQ(testlib_assert_count(), 0);
    GameDrawState_EnterContext();
    EXPECT_EQ(testlib_assert_count(), 1);
    EXPECT_EQ(testlib_last_assert().message, "GameDrawState_EnterContext(): MAXDRAWSTATECONTEXTS exceeded");
    EXPECT_EQ(testlib_last_assert().expression, "g_nDrawStateContextCount + 1 >= MAXDRAWSTATECONTEXTS");
    EXPECT_EQ(g_nDrawStateContextCount, 7);

    while (g_nDrawStatesUsed < MAXDRAWSTATES)
        ASSERT_NE(GameDrawState_New(), nullptr);
    EXPECT_EQ(GameDrawState_New(), nullptr);
    EXPECT_EQ(testlib_last_assert().message, "GameDrawState_New(): MAXDRAWSTATES exceeded");
    // Each exit lowers the count to what was recorded, and the outermost context recorded 0. All
    // the states made after the seventh enter go with the first exit.
    for (int i = 7; i > 0; i--)
        GameDrawState_ExitContext();
    EXPECT_EQ(g_nDrawStatesUsed, 0);
    // Only the refused context and the refused state were reported; the seven exits matched their
    // enters.
    EXPECT_EQ(testlib_assert_count(), 2);
}

TEST_F(DrawState, PackAndUnpack)
{
    float rgb[3];
    GameDrawState_UnpackColor(0xAB123456, rgb);
    // The bytes 0x12, 0x34 and 0x56 are 18, 52 and 86; the top byte 0xAB is ignored.
    EXPECT_EQ(rgb[0], 18.0f);
    EXPECT_EQ(rgb[1], 52.0f);
    EXPECT_EQ(rgb[2], 86.0f);
    EXPECT_EQ(GameDrawState_PackColor(rgb), 0x123456u);
    const struct {
        float in[3];
        uint32_t out;
    } cases[] = {
        {{255.9f, 0.5f, 1.0f}, 0xFF0001},
        {{256.0f, 257.0f, -1.0f}, 0x0001FF}, // low 8 bits kept
        {{NAN, INFINITY, 1e20f}, 0x000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GameDrawState_PackColor(c.in), c.out) << c.in[0];
}

// Init adds the frame hooks; "DSPre" starts the frame from the white texture and the default
// state in full, "DSPost" ends it with the hook state in full.
TEST_F(DrawState, FrameHooks)
{
    // The fake texture is on unit 0, so the full send that follows uses the same combine calls as
    // FULL_DEFAULT.
    pexa_texture_t white = {};
    std::strcpy(white.name, "WHITE.VRK");
    white.handle = 9;
    fake_textures.push_back(white);
    GameDrawState_Init();
    Texts init = rec_texts();
    // Only the last two calls are compared, because the reset inside GameDrawState_Init sends the
    // default state first.
    Texts added(init.end() - 2, init.end());
    EXPECT_EQ(added, (Texts{"pexa_add_draw_object(DSPre, 0, 0, 1)", "pexa_add_draw_object(DSPost, 0, 0, 10000)"}));

    rec_clear();
    GameDrawState_PreDraw(nullptr);
    Texts expect = {"pexa_select_texture(9)"};
    expect.insert(expect.end(), FULL_DEFAULT.begin(), FULL_DEFAULT.end());
    EXPECT_EQ(rec_texts(), expect);

    rec_clear();
    GameDrawState_PostDraw(nullptr);
    Texts post = rec_texts();
    // The hook state repeats the full default, as its other words are the same, and adds two
    // calls: texture coordinates off and the final pexa call.
    ASSERT_EQ(post.size(), FULL_DEFAULT.size() + 2);
    EXPECT_EQ(post[post.size() - 2], "grVertexLayout(0x40, 12, 0)"); // the hook state's format 0
    EXPECT_EQ(post.back(), "pexa_set_draw_state(7, 0)");

    rec_clear();
    GameDrawState_Shutdown();
    Texts shutdown = rec_texts();
    // The hooks are deleted before the reset sends the default state, so the two deletions come
    // first in the record.
    Texts shut(shutdown.begin(), shutdown.begin() + 2);
    EXPECT_EQ(shut, (Texts{"pexa_delete_draw_object", "pexa_delete_draw_object"}));
}

} // namespace
