// The select HUD on the graphics library itself (headless, step mode) with the sample images:
// the slide, the flip and the pulse of the cursor, the frozen highlight and the throb after a
// choice, the stat bars, the failed sprites, and a stop and unload of a HUD never made.
#include <gtest/gtest.h>

#include <filesystem>

#include "mkselhud.h"
#include "render_golden.h"
#include "snhud_test_support.h"
#include "snsldhud.h"
#include "test_paths.h"

namespace
{
struct SelectHud : RaceScreenTest {
    void SetUp() override
    {
        RaceScreenTest::SetUp();
        ASSERT_TRUE(mkselhud_write_all(folder.game.string()));
        Geolib_CreateTextureContext();
        sntest_set("sninterp_get_rotation", 0);
    }
    void TearDown() override
    {
        snsldhud_stop();
        snsldhud_unload();
        RaceScreenTest::TearDown();
    }
    static void start(int32_t mode)
    {
        snsldhud_load(mode);
        snsldhud_start();
        snsldhud_set_active(1);
    }
    static pexa_sprite_t *main_sprite(int i) { return sprite(snsldhud_main_names[0][i]); }
    static int flips_shown()
    {
        int n = 0;
        for (const char *name : snsldhud_flip_names)
            if (pexa_sprite_t *s = sprite(name))
                n += !hidden(s);
        return n;
    }
};
} // namespace

// Within 5 pixels a sprite moves one a frame, from further six, on each axis.
TEST_F(SelectHud, SlideRule)
{
    start(0);
    const struct {
        float d;
        float after;
    } cases[] = {{0, 0}, {1, 0}, {5, 4}, {-1, 0}, {-5, -4}, {6, 0}, {7, 1}, {-9, -3}, {0.5f, 0.5f}};
    pexa_sprite_t *title = main_sprite(0);
    ASSERT_TRUE(title);
    for (const auto &c : cases) {
        title->x = snsldhud_layout[0].x + c.d;
        title->y = snsldhud_layout[0].y;
        step();
        EXPECT_FLOAT_EQ(title->x - snsldhud_layout[0].x, c.after) << c.d;
        EXPECT_FLOAT_EQ(title->y, snsldhud_layout[0].y) << c.d;
    }
    // Not active: nothing moves.
    snsldhud_set_active(0);
    title->x = 100;
    step();
    EXPECT_FLOAT_EQ(title->x, 100);
}

// Held on one item the flip plays over 22 calls with a white cursor, then the cursor pulses.
TEST_F(SelectHud, FlipThenPulse)
{
    start(0);
    for (int call = 1; call <= 22; call++) {
        snsldhud_set_highlight(2, 0);
        ASSERT_EQ(flips_shown(), 1) << call;
        EXPECT_EQ(main_sprite(SNSLDHUD_LEFT_CURSOR)->color, 0xFFFFFFFFu) << call;
    }
    pexa_sprite_t *cursor = main_sprite(SNSLDHUD_LEFT_CURSOR);
    pexa_sprite_t *tile = main_sprite(snsldhud_item_tile[2]);
    EXPECT_FLOAT_EQ(cursor->x, tile->x + 11);
    EXPECT_FLOAT_EQ(cursor->y, tile->y + 7);
    const uint32_t alphas[] = {252, 249, 246};
    for (uint32_t alpha : alphas) {
        snsldhud_set_highlight(2, 0);
        EXPECT_EQ(flips_shown(), 0);
        EXPECT_EQ(cursor->color, alpha << 24 | 0xFFFFFFu);
        EXPECT_FALSE(hidden(cursor));
    }
    // The seventh key hides the cursors and changes nothing else.
    snsldhud_set_highlight(6, 0);
    EXPECT_TRUE(hidden(cursor));
    EXPECT_TRUE(hidden(main_sprite(SNSLDHUD_RIGHT_CURSOR)));
    EXPECT_FALSE(hidden(sprite(snsldhud_stat_place[snsldhud_item_plate[2]].name)));
}

// After the choice the highlight stays put; the cursor blinks 15 times, then throbs.
TEST_F(SelectHud, ChoiceFreezesAndThrobs)
{
    start(0);
    snsldhud_set_highlight(4, 1);
    snsldhud_set_highlight(1, 1);
    pexa_sprite_t *right = main_sprite(SNSLDHUD_RIGHT_CURSOR);
    EXPECT_FALSE(hidden(right));
    EXPECT_TRUE(hidden(main_sprite(SNSLDHUD_LEFT_CURSOR)));
    EXPECT_FLOAT_EQ(right->x, main_sprite(snsldhud_item_tile[4])->x - 11);
    // The throb began with the first choice: shown, then hidden and shown every 2 frames.
    std::vector<bool> seen;
    for (int frame = 0; frame < 30; frame++) {
        seen.push_back(!hidden(right));
        step();
    }
    std::vector<bool> blinks;
    for (int k = 0; k < 15; k++)
        blinks.insert(blinks.end(), 2, k % 2 == 0);
    EXPECT_EQ(seen, blinks);
    const uint32_t before = right->color;
    step();
    EXPECT_FALSE(hidden(right));
    EXPECT_NE(right->color, before);
}

// Stat bars: 88 pixels for a stat of 1.0 (rider 4's first, sled 1's third).
TEST_F(SelectHud, StatBars)
{
    start(0);
    snsldhud_set_highlight(4, 0);
    std::vector<pexa_sprite_t *> bars = sprites_named("statg_t1.vrk");
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_FLOAT_EQ(bars[0]->x_scale * 4, 88.0f);
    EXPECT_FLOAT_EQ(bars[0]->y_scale, 2.0f);
    EXPECT_FLOAT_EQ(bars[0]->x, 237);
    EXPECT_FLOAT_EQ(bars[0]->y, 92);
    snsldhud_set_highlight(1, 0);
    EXPECT_FLOAT_EQ(bars[2]->x_scale * 4, 88.0f);
    EXPECT_FLOAT_EQ(bars[2]->y, 62);
    // With a rotation the third bar is the sled's at the next key: item 0 shows sled 1.
    sntest_set("sninterp_get_rotation", 1);
    snsldhud_set_highlight(0, 0);
    EXPECT_FLOAT_EQ(bars[2]->x_scale * 4, 88.0f);
}

// A missing image ends its group with the message; the HUD goes on without it.
TEST_F(SelectHud, FailedSprites)
{
    std::filesystem::remove(folder.game / snsldhud_main_names[0][4]);
    std::filesystem::remove(folder.game / "stat2_a1.vrk");
    CapturedOutput out;
    start(0);
    const std::string text = out.text();
    EXPECT_NE(text.find("<snsldhud> Couldn't allocate background sprite!\n"), std::string::npos);
    EXPECT_NE(text.find("<snsldhud> Couldn't allocate stat sprite!\n"), std::string::npos);
    EXPECT_TRUE(main_sprite(3));
    EXPECT_FALSE(main_sprite(5));
    EXPECT_EQ(sprites_named("statg_t1.vrk").size(), 3u);
    EXPECT_FALSE(sprite("stat1_a1.vrk"));
    EXPECT_EQ(flips_shown(), 0);
    snsldhud_set_highlight(0, 0); // its tile is missing: no cursor, no crash
    step(3);
}

// End of race set-up after a select skip or the demo: no HUD was made, so nothing is stopped.
TEST_F(SelectHud, StopAndUnloadOnlyWhatExists)
{
    snsldhud_stop();
    snsldhud_unload();
    start(1);
    snsldhud_set_highlight(3, 0);
    EXPECT_FALSE(hidden(sprite("tn_sa_a1.vrk")));
    EXPECT_FALSE(hidden(sprite("ml4_2_a1.vrk")));
    EXPECT_TRUE(hidden(sprite("tn_hf_a1.vrk")));
    snsldhud_stop();
    snsldhud_unload();
    EXPECT_FALSE(sprite("tn_sa_a1.vrk"));
    snsldhud_stop();
    snsldhud_unload();
}

// The HUD at rest over a plain background, compared with golden frames (RENDER_GOLDEN_UPDATE=1
// rewrites them): the character select with its stats, the track select with its track.
TEST_F(SelectHud, GoldenFramesAtRest)
{
    os_srand(1); // the tiles' start positions
    pexa_set_background_color(0xFF304860);
    const struct {
        int32_t mode, item;
        const char *golden;
    } cases[] = {{0, 4, "select_sled"}, {1, 1, "select_track"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.golden);
        start(c.mode);
        pexa_interface->run_frames(60); // slid into place
        snsldhud_set_highlight(c.item, 0);
        pexa_interface->run_frames(1);
        render_expect_golden(test_golden_dir, c.golden);
        snsldhud_stop();
        snsldhud_unload();
    }
}
