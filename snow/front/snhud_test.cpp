// The in-race HUD on the graphics library in step mode: instruments against a filled sled
// record, the weapon icons, the ring, the slide-out and partial starts.
#include "snhud.h"

#include <cmath>

#include "snhud_test_support.h"
#include "snmap.h"
#include "snmsg.h"

namespace
{
// Drives the real HUD through vemko steps and reads the results back from the graphics library's
// sprites, strings and process list. A test changes the sled or rider record, steps some frames
// and compares rotations, scales, positions and hidden flags with worked-out values. SetUp creates
// the local racer after the base SetUp, which resets the roster, and attaches a rider at full
// health. Tests call snhud_start themselves, so they can alter the race, the roster or the image
// files first.
struct HudTest : RaceScreenTest {
    snow_ship_t *local = nullptr;
    player_object *rider = nullptr;

    void SetUp() override
    {
        RaceScreenTest::SetUp();
        local = racer(0, SNSHIP_LOCAL);
        // Static storage is shared by the tests, so the record is cleared here to keep one test's
        // weapons out of the next.
        static player_object record;
        rider = &record;
        *rider = {};
        local->player = rider;
        rider->health = 100.0f;
        snhud_load_textures();
    }
    void TearDown() override
    {
        // Must precede the base TearDown, which resets the graphics library under the sprites.
        // Some tests have already stopped the HUD, so a second stop has to do no harm.
        snhud_stop();
        RaceScreenTest::TearDown();
    }
    // No two layout rows share a texture, so the name identifies the sprite. Null when it was not
    // created.
    pexa_sprite_t *hud(int i) { return sprite(snhud_sprite_layout[i].texture); }
};

// Inverts the dial's mapping: 0 is 0.67 pi (2.104867) and full scale lies 1.44 pi (4.523894)
// further on.
float needle_value(const pexa_sprite_t *s) { return (s->rotation - 2.104867f) / 4.523894f; }
} // namespace

TEST_F(HudTest, StartMakesTheSpritesInOrderWithTheirScalesAndVisibility)
{
    // Sets up a linked race, without which the head-to-head row (visible 2) would not be expected
    // on screen.
    snselect_set_test_race(1, 0, 0);
    snhud_start();
    for (int i = 0; i < SNHUD_SPRITES; i++) {
        const snhud_sprite_layout_t &l = snhud_sprite_layout[i];
        pexa_sprite_t *s = hud(i);
        ASSERT_TRUE(s) << l.texture;
        EXPECT_EQ(s->x, l.x) << l.texture;
        EXPECT_EQ(s->y, l.y) << l.texture;
        EXPECT_FLOAT_EQ(s->z, l.z) << l.texture;
        // A layout scale of 0 leaves the sprite's own scale, which reads as 1.
        EXPECT_EQ(s->x_scale, l.scale == 0 ? 1.0f : l.scale) << l.texture;
        EXPECT_EQ(hidden(s), l.visible == 0) << l.texture;
    }
    EXPECT_TRUE(existp(SNHUD_CLASS, 0xFFFF));
    // Starting the HUD starts the map too, and the local sled is the one racer in the roster.
    EXPECT_EQ(snmap_get_blip_count(), 1);
}

TEST_F(HudTest, NeedleStepsAtMostFourHundredthsAndRestsAtTheStart)
{
    snhud_start();
    step();
    EXPECT_NEAR(hud(SNHUD_NEEDLE)->rotation, 0.67f * 3.14159265f, 0.001f);
    local->velocity = {2.0f, 0.0f, 0.0f}; // full scale
    float last = 0.0f;
    for (int n = 0; n < 60; n++) {
        step();
        const float v = needle_value(hud(SNHUD_NEEDLE));
        EXPECT_LE(v - last, 0.04f + 1e-5f);
        // Twenty steps of 0.04 reach 0.8, still short of the target of 1.0, so none of them is cut
        // short.
        if (n < 20) { // a full step a frame while far off
            EXPECT_NEAR(v - last, 0.04f, 1e-5f);
        }
        last = v;
    }
    // The needle trembles around its target, hence the wide tolerance.
    EXPECT_NEAR(last, 1.0f, 0.08f);
}

TEST_F(HudTest, HealthBarAndMeterFollowTheRider)
{
    snhud_start();
    // The bar's angle is health minus 89 degrees: 25 gives -64 and 100 gives 11. At 0 the bar is
    // hidden. The cases sit on both sides of the limits 25 and 60, where the meter's blink
    // changes; from 60 up it stays lit.
    const struct {
        float health;
        bool bar;
        float degrees;
        int shown, cycle;
    } cases[] = {{0, false, 0, 10, 15},   {24.9f, true, -64.1f, 10, 15}, {25, true, -64, 20, 30},
                 {59.99f, true, -29.01f, 20, 30}, {60, true, -29, 60, 60}, {100, true, 11, 60, 60}};
    for (const auto &c : cases) {
        rider->health = c.health;
        int shown = 0;
        for (int n = 0; n < 60; n++) {
            step();
            shown += !hidden(hud(SNHUD_HEALTH_METER));
        }
        pexa_sprite_t *bar = hud(SNHUD_HEALTH_BAR);
        EXPECT_EQ(!hidden(bar), c.bar) << c.health;
        if (c.bar) {
            EXPECT_NEAR(bar->rotation * 180.0f / 3.14159265f, c.degrees, 0.01f) << c.health;
        }
        // Shown frames out of 60: 60 * 10 / 15 and 60 * 20 / 30 both give 40. The blink's phase
        // carries over from the case before, so the count may be off by 2.
        EXPECT_NEAR(shown, 60 * c.shown / c.cycle, 2) << c.health;
    }
}

TEST_F(HudTest, TurboSnowballAndRingBlinkInTheirCycles)
{
    snhud_start();
    local->boost_time = 500.0f;
    rider->snowballs = 3;
    const struct {
        int count;
        // The ring's size depends on the super attacks left and stops growing at three, so 5 gives
        // the same scale as 3.
        float scale;
    } rings[] = {{1, 0.875f}, {2, 1.03654f}, {3, 1.21154f}, {5, 1.21154f}};
    for (const auto &r : rings) {
        rider->super_attacks = r.count;
        int turbo = 0, snowball = 0, ring = 0;
        // The turbo lamp repeats every 16 frames and the other two every 31. Their product, 496
        // frames, holds whole cycles of both, so the counts below are exact whatever phase the
        // blinks start in.
        for (int n = 0; n < 16 * 31; n++) {
            step();
            turbo += !hidden(hud(SNHUD_TURBO));
            snowball += !hidden(hud(SNHUD_SNOWBALL));
            if (!hidden(hud(SNHUD_RING))) {
                ring++;
                EXPECT_FLOAT_EQ(hud(SNHUD_RING)->x_scale, r.scale);
                EXPECT_FALSE(hidden(hud(SNHUD_SATTACK)));
            }
        }
        EXPECT_EQ(turbo, 31 * 10) << r.count;
        EXPECT_EQ(snowball, 16 * 20) << r.count;
        EXPECT_EQ(ring, 16 * 20) << r.count;
    }
    local->boost_time = 0.0f;
    rider->snowballs = rider->super_attacks = 0;
    // Longer than one 31-frame cycle, so a blink under way has time to end.
    step(40);
    EXPECT_TRUE(hidden(hud(SNHUD_TURBO)));
    EXPECT_TRUE(hidden(hud(SNHUD_SNOWBALL)));
    EXPECT_TRUE(hidden(hud(SNHUD_RING)));
    EXPECT_TRUE(hidden(hud(SNHUD_SATTACK)));
}

TEST_F(HudTest, ASledWithoutARiderReadsFullHealthAndNoWeapons)
{
    local->player = nullptr;
    snhud_start();
    step(40);
    EXPECT_FALSE(hidden(hud(SNHUD_HEALTH_METER)));
    // 11 degrees is the angle for a health of 100.
    EXPECT_NEAR(hud(SNHUD_HEALTH_BAR)->rotation * 180.0f / 3.14159265f, 11.0f, 0.01f);
    EXPECT_TRUE(hidden(hud(SNHUD_SNOWBALL)));
    EXPECT_TRUE(hidden(hud(SNHUD_SATTACK)));
}

TEST_F(HudTest, WeaponIconZoomsInAndTheCountFollowsTheRider)
{
    snhud_start();
    rider->snowballs = 12;
    snhud_select_weapon_icon(1);
    pexa_sprite_t *icon = hud(SNHUD_ICON_1);
    EXPECT_FALSE(hidden(icon));
    // At the start of the zoom the icon is already unhidden but has no size.
    EXPECT_EQ(icon->x_scale, 0.0f);
    pexa_string_t *count = string_with("12\n");
    ASSERT_TRUE(count);
    // The count stands 12 to the right of the snowball indicator, whose x is 463. The string
    // exists before any frame has run.
    EXPECT_EQ(count->x, 475.0f);
    step(10);
    EXPECT_NEAR(icon->x_scale, 0.5f, 1e-5f);
    step(10);
    // The zoom takes 20 frames and must end at exactly 1, with no rounding left over.
    EXPECT_EQ(icon->x_scale, 1.0f);

    snhud_select_weapon_icon(1); // again: nothing
    EXPECT_EQ(icon->x_scale, 1.0f);
    rider->snowballs = 7;
    step();
    // Read through the pointer found earlier: the same string object is rewritten, not replaced.
    EXPECT_STREQ(count->text, "7\n");

    // Keeps the running count's handle, because one process exists before and after the switch and
    // the handle alone tells a restart from a survivor.
    process_ptr before = nullptr;
    for (auto *p = get_process_head(); p; p = p->next)
        if (p->class_id == SNHUD_ASBCNT_CLASS)
            before = p->handle;
    snhud_select_weapon_icon(0); // the other: the count restarts
    EXPECT_TRUE(hidden(icon));
    EXPECT_FALSE(hidden(hud(SNHUD_ICON_0)));
    int counts = 0;
    for (auto *p = get_process_head(); p; p = p->next)
        if (p->class_id == SNHUD_ASBCNT_CLASS) {
            counts++;
            EXPECT_NE(p->handle, before);
        }
    EXPECT_EQ(counts, 1);

    rider->snowballs = 0; // the count ends with the snowballs
    step();
    EXPECT_FALSE(existp(SNHUD_ASBCNT_CLASS, 0xFFFF));
    EXPECT_FALSE(string_with("7\n"));
    snhud_clear_weapon_icon();
    EXPECT_TRUE(hidden(hud(SNHUD_ICON_0)));
}

TEST_F(HudTest, CountStringGoesWhenTheRaceLeavesState9)
{
    snhud_start();
    rider->snowballs = 4;
    snhud_select_weapon_icon(1);
    ASSERT_TRUE(string_with("4\n"));
    sngame_set_game_state(GS_RACE_OVER);
    // One frame after the state changes is enough for the count to remove its string.
    step();
    EXPECT_FALSE(string_with("4\n"));
}

TEST_F(HudTest, SlideOutMoves555PixelsAndTheZoomFinishes)
{
    snhud_start();
    step();
    snhud_show_head2head(320, 384, 0.9f, 0.9f, 15);
    // Five of the zoom's 15 frames run before the race ends, so the remaining ten fall within the
    // slide-out.
    step(5);
    sngame_set_game_state(GS_RACE_OVER);
    step(59);
    // The slide lasts 60 frames. After 59 the offset is 545, and the last frame adds the final 10.
    EXPECT_EQ(hud(SNHUD_DIAL)->x, 555.0f + 545.0f);
    step();
    EXPECT_EQ(hud(SNHUD_DIAL)->x, 555.0f + 555.0f);
    EXPECT_EQ(hud(SNHUD_NEEDLE)->x, 555.0f + 555.0f);
    // The instruments on the left leave to the left, so their offset is subtracted.
    EXPECT_EQ(hud(SNHUD_MAP_BACK)->x, 72.0f - 555.0f);
    EXPECT_EQ(hud(SNHUD_PLACE_GLASS)->x, 196.0f - 555.0f);
    // The sign does not slide with the instruments; it keeps the x it was shown at.
    EXPECT_EQ(hud(SNHUD_HEAD2HEAD)->x, 320.0f);
    EXPECT_FLOAT_EQ(hud(SNHUD_HEAD2HEAD)->x_scale, 0.9f);
    EXPECT_EQ(snmap_get_blip_count(), 0); // the map went with the slide-out
    EXPECT_FALSE(sprite("LVL1tmap.vrk"));
    step(5);
    // The offset stays at 555 once the slide is done.
    EXPECT_EQ(hud(SNHUD_DIAL)->x, 555.0f + 555.0f);
}

TEST_F(HudTest, ASpriteFailingAtEachStepLeavesAHudThatRuns)
{
    for (int failing = 0; failing < SNHUD_SPRITES; failing++) {
        const char *name = snhud_sprite_layout[failing].texture;
        // The loaded texture is dropped as well as the file moved away, so that neither can supply
        // this sprite's picture.
        if (pexa_texture_t *t = pexa_find_texture(name, static_cast<int>(Geolib_GetTextureContext())))
            pexa_delete_texture(t);
        std::filesystem::rename(folder.game / name, folder.game / "gone.vrk");
        CapturedOutput captured;
        snhud_start();
        const std::string out = captured.text();
        // A missing ring is the one failure that prints no allocation error.
        EXPECT_EQ(out.find("ERROR: Couldn't allocate") != std::string::npos, failing != SNHUD_RING) << name;
        // The HUD process runs if the sprites up to the super-attack indicator were made; a
        // failure from the map frame on does not prevent it.
        EXPECT_EQ(existp(SNHUD_CLASS, 0xFFFF) != 0, failing > SNHUD_SATTACK) << name;
        // The table loop stops at its first failure, so failing at 5 leaves sprites 0 to 4. The
        // sign and the ring are made separately, and losing one of them costs no other sprite.
        for (int i = 0; i < SNHUD_SPRITES; i++)
            EXPECT_EQ(hud(i) != nullptr, failing < SNHUD_TABLE_SPRITES ? i < failing : i != failing) << name;
        // Each entry point is used on the partial HUD, where the sprite it needs may be absent.
        rider->snowballs = rider->super_attacks = 2;
        snhud_select_weapon_icon(1);
        snhud_set_sattack_ring(1.0f, 1.0f);
        snhud_show_head2head(320, 384, 0.9f, 0.9f, 15);
        step(30);
        sngame_set_game_state(GS_RACE_OVER);
        step(3);
        snhud_stop();
        // Back to racing before the next round starts a new HUD.
        sngame_set_game_state(GS_RACE);
        EXPECT_TRUE(sprites_named(snhud_sprite_layout[0].texture).empty());
        std::filesystem::rename(folder.game / "gone.vrk", folder.game / name);
    }
}

TEST_F(HudTest, StopBeforeTheSlideOutAlsoEndsTheMap)
{
    // Must come before snhud_start, since the map makes its blips from the racers present at that
    // moment.
    racer(3, SNSHIP_DRONE, 10.0f, 10.0f);
    snhud_start();
    step();
    ASSERT_EQ(snmap_get_blip_count(), 2);
    snhud_stop();
    EXPECT_EQ(snmap_get_blip_count(), 0);
    // Radar blips use the drone image for every racer, so this also covers the local sled's radar
    // blip.
    EXPECT_TRUE(sprites_named("blip_d.vrk").empty());
    EXPECT_FALSE(sprite("LVL1tmap.vrk"));
    EXPECT_FALSE(existp(SNHUD_CLASS, 0xFFFF));
}
