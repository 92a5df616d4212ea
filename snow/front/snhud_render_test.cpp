// The race screen as drawn over a plain background, with the sample images and the game's
// fonts, compared with golden frames (RENDER_GOLDEN_UPDATE=1 rewrites them).
#include "render_golden.h"
#include "snhud.h"
#include "snhud_test_support.h"
#include "snmap.h"
#include "snmsg.h"
#include "snplace.h"
#include "test_paths.h"

namespace
{
struct HudFrames : RaceScreenTest {
    void SetUp() override
    {
        RaceScreenTest::SetUp();
        pexa_set_background_color(0xFF304860);
        snow_ship_t *local = racer(0, SNSHIP_LOCAL, 200.0f, -1500.0f);
        local->heading = 200.0f;
        local->velocity = {1.2f, 0.0f, 0.0f};
        local->boost_time = 1000.0f;
        local->track_progress = 40;
        for (int32_t e = 1; e < MAX_ENTITIES; e++) { // two ahead, the rest behind
            snow_ship_t *s = racer(e, e == 1 ? SNSHIP_REMOTE : SNSHIP_DRONE, 200.0f + 20.0f * e, -1500.0f + 30.0f * e);
            s->heading = 170.0f + 5.0f * e;
            s->track_progress = e <= 2 ? 50 : 30 - e;
        }
        static player_object rider;
        rider = {};
        rider.health = 70.0f;
        rider.snowballs = 5;
        rider.super_attacks = 2;
        local->player = &rider;
        snhud_load_textures();
        snmsg2_load_textures();
        snmsg_init();
        snhud_start();
        snplace_start();
    }
    void TearDown() override
    {
        snplace_stop();
        snmsg_stop();
        snhud_stop();
        RaceScreenTest::TearDown();
    }
    // Passes that draw: the blinks are in their shown halves at these counts.
    static void frames(int n) { pexa_interface->run_frames(n); }
};
} // namespace

TEST_F(HudFrames, InstrumentsMapRadarAndPlace)
{
    snhud_select_weapon_icon(1);
    frames(42);
    EXPECT_EQ(snplace_get_place(0), 3);
    render_expect_golden(test_golden_dir, "hud_race");
}

TEST_F(HudFrames, CountAndWinnerBanners)
{
    snmsg2_start_countdown(3);
    frames(30);
    render_expect_golden(test_golden_dir, "hud_count");
    snmsg2_show_winner(434);
    frames(46); // out of the blink's dark half
    render_expect_golden(test_golden_dir, "hud_winner");
}
