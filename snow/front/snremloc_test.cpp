// Remote locators: scale and opacity by distance, the fade with the game state, the projection's
// edges, and the module's start, create and stop.
#include "snremloc.h"

#include <cmath>

#include "camera.h"
#include "snhud_test_support.h"

namespace
{
struct RemlocTest : RaceScreenTest {
    void SetUp() override
    {
        RaceScreenTest::SetUp();
        camera_reset();
        CameraInfo *c = camera_get_camera();
        c->position = {0, 3, 0};
        c->target = {0, 3, -10};
        c->distanceScale = 1.0f;
        camera_compute_camera_matrix();
        snremloc_load_textures();
    }
    void TearDown() override
    {
        snremloc_stop();
        RaceScreenTest::TearDown();
    }
    static void fade_in() // the factor at 1
    {
        for (int n = 0; n < 101; n++)
            step();
    }
};
} // namespace

TEST_F(RemlocTest, DroneMarkersSizeAndOpacityByDistance)
{
    snremloc_start();
    Vector at{};
    ASSERT_EQ(snremloc_create(3, &at, 1, 3), 1);
    fade_in();
    const pexa_sprite_t *s = snremloc_get(3)->sprite;
    const struct {
        float d, scale;
        bool shown;
    } cases[] = {{10, 0, true},     {20, 0, true},      {30, 0.375f, true}, {40, 0.75f, true}, {45, 0.75f, true},
                 {50, 0.75f, true}, {150, 0.25f, true}, {200, 0, true},     {250, 0, false}};
    for (const auto &c : cases) {
        at = {0, 0, -c.d};
        step();
        EXPECT_EQ(!hidden(s), c.shown) << c.d;
        if (!c.shown)
            continue;
        EXPECT_NEAR(s->x_scale, c.scale, 1e-5f) << c.d;
        EXPECT_EQ(s->color >> 24, static_cast<uint32_t>(std::min(s->x_scale, 1.0f) * 255.0f)) << c.d;
        EXPECT_EQ(s->color & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_NEAR(s->x, 320.0f, 0.01f) << c.d;
    }
}

TEST_F(RemlocTest, FadesInOverAHundredFramesAndOutAfterTheRace)
{
    snremloc_start();
    Vector at{0, 0, -45};
    snremloc_create(1, &at, 0, 1);
    const pexa_sprite_t *s = snremloc_get(1)->sprite;
    EXPECT_STREQ(s->name, "remloc2.vrk");
    sngame_set_game_state(GS_RACE_START);
    step(5);
    EXPECT_EQ(snremloc_get_opacity(), 0.0f);
    sngame_set_game_state(GS_RACE);
    step(100);
    EXPECT_LT(snremloc_get_opacity(), 1.0f);
    EXPECT_EQ(s->color >> 24, 254u);
    step();
    EXPECT_EQ(snremloc_get_opacity(), 1.0f);
    EXPECT_EQ(s->color >> 24, 255u);
    EXPECT_EQ(s->x_scale, 1.2f);
    sngame_set_game_state(GS_RACE_OVER);
    step(101);
    EXPECT_EQ(snremloc_get_opacity(), 0.0f);
}

TEST_F(RemlocTest, ProjectionEdges)
{
    snremloc_start();
    Vector at{};
    snremloc_create(0, &at, 0, 0);
    snremloc_create(2, &at, 1, 2);
    fade_in();
    const pexa_sprite_t *player = snremloc_get(0)->sprite, *drone = snremloc_get(2)->sprite;

    at = {0, 30, -20}; // high on the screen: the player's marker is held at 400
    step();
    EXPECT_EQ(player->y, 400.0f);
    EXPECT_GT(drone->y, 400.0f);

    at = {0, 0, 30}; // behind the camera: at the bottom edge
    step();
    EXPECT_FLOAT_EQ(player->y, 16.0f * 1.2f);
    EXPECT_FLOAT_EQ(drone->y, 16.0f * 0.375f);

    at = {-60, 0, -30}; // off the left edge
    step();
    EXPECT_TRUE(hidden(player));
    EXPECT_TRUE(hidden(drone));

    at = {0, 0, 0}; // in the eye's plane: w is tiny, never zero
    step();
    EXPECT_TRUE(std::isfinite(player->y));
}

TEST_F(RemlocTest, CreateStartAndStop)
{
    Vector at{};
    EXPECT_EQ(snremloc_create(1, &at, 1, 1), 0); // before the start
    EXPECT_TRUE(sprites_named("remlocd.vrk").empty());
    snremloc_start();
    EXPECT_TRUE(existp(SNREMLOC_CLASS, 0xFFFF));
    CapturedOutput captured;
    EXPECT_EQ(snremloc_create(12, &at, 1, 12), 0);
    EXPECT_EQ(snremloc_create(-1, &at, 1, -1), 0);
    EXPECT_EQ(snremloc_create(5, &at, 0, 14), 1); // keeps the drone marker
    EXPECT_EQ(snremloc_create(9, &at, 0, 9), 1);  // a row without a number: the drone marker
    EXPECT_NE(captured.text().find("Remote locator number 14 exceeds the number of textures"), std::string::npos);
    EXPECT_EQ(sprites_named("remlocd.vrk").size(), 2u);

    std::filesystem::remove(folder.game / "remloc3.vrk");
    pexa_delete_textures(static_cast<int>(Geolib_GetTextureContext()));
    captured.clear();
    EXPECT_EQ(snremloc_create(2, &at, 0, 2), 0); // the game goes on
    EXPECT_NE(captured.text().find("Couldn't allocate sprite"), std::string::npos);

    snremloc_stop();
    EXPECT_FALSE(existp(SNREMLOC_CLASS, 0xFFFF));
    snremloc_stop();
    EXPECT_EQ(snremloc_create(1, &at, 1, 1), 0); // after the stop
}
