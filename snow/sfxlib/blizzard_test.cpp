// The blizzard field: active counts, motion under the wind, births in the box, screen deaths
// and the flake triangles.
#include "blizzard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sfxfixture.h"
#include "testlib.h"

namespace
{

constexpr int FLAKES = 1500;
// On the fixture's camera the whole box lies on the screen: x 288..352, y 240..304, q <= 0.2.
constexpr float BOX[6] = {-5, 0, 5, 5, 10, 15};

struct Blizzard : testing::Test {
    blizzard_texture_t table[4] = {{"flake1.vrk", 0, 1}, {"flake2.vrk", 0, 3}, {"flake3.vrk", 0, 4}, {nullptr, 0, 0}};

    void SetUp() override
    {
        sfx_fixture_setup();
        os_srand(11);
        ASSERT_EQ(blizzard_load_textures(table, 3), 1);
        start();
    }
    void TearDown() override
    {
        blizzard_stop();
        blizzard_unload_textures();
        sfx_fixture_teardown();
    }
    static void start()
    {
        blizzard_stop();
        blizzard_init(FLAKES);
        blizzard_set_box(BOX);
        blizzard_set_floor(-1000.0f);
    }
    static int alive(int from, int to)
    {
        int n = 0;
        for (int i = from; i < to; i++)
            n += blizzard_get_flakes()[i].alive;
        return n;
    }
};

TEST_F(Blizzard, DensityGivesTheActiveCount)
{
    ASSERT_EQ(sfx_draw_entries(BLIZZARD_DRAW_ID).size(), 1u);
    EXPECT_EQ(sfx_draw_entries(BLIZZARD_DRAW_ID)[0].order, BLIZZARD_DRAW_ORDER);
    blizzard_set_density(0.5f);
    EXPECT_EQ(blizzard_get_active_count(), 750);
    vemko_step(2);
    EXPECT_EQ(alive(0, 750), 750);
    EXPECT_EQ(alive(750, FLAKES), 0);

    // Set before the init, the density is lost.
    blizzard_stop();
    EXPECT_EQ(blizzard_get_flakes(), nullptr);
    EXPECT_EQ(existp(BLIZZARD_PROCESS_CLASS, 0xFFFF), 0);
    EXPECT_TRUE(sfx_draw_entries(BLIZZARD_DRAW_ID).empty());
    blizzard_set_density(1.0f);
    start();
    vemko_step(2);
    EXPECT_EQ(alive(0, FLAKES), 0);
}

TEST_F(Blizzard, WindSlowsTheFlakesOwnMotion)
{
    blizzard_set_density(1.0f);
    vemko_step(2);
    const blizzard_flake_t before = blizzard_get_flakes()[0];
    EXPECT_EQ(before.spawned, 0);
    const Vector wind = {2, 0, 0};
    blizzard_set_wind(&wind);
    vemko_step(1);
    const blizzard_flake_t &after = blizzard_get_flakes()[0];
    EXPECT_FLOAT_EQ(after.position.x, before.position.x + 2 + 0.25f * before.velocity.x);
    EXPECT_FLOAT_EQ(after.position.y, before.position.y + 0.25f * before.velocity.y);
    EXPECT_EQ(after.previous_position.x, before.position.x);
    EXPECT_FLOAT_EQ(after.age, before.age + 1.0f / 60.0f);
}

// Births: inside the box, the vertical speed in its bands, the depth spread by the bias.
TEST_F(Blizzard, BirthsInTheBox)
{
    struct Case {
        float bias, mean_z;
    };
    for (Case c : {Case{0.25f, 0.324f}, Case{0.5f, 0.5f}, Case{0.75f, 0.676f}}) {
        SCOPED_TRACE(c.bias);
        start();
        const float box[6] = {0, 0, 0, 1, 1, 1};
        blizzard_set_box(box);
        blizzard_set_depth_bias(c.bias);
        blizzard_set_density(1.0f);
        vemko_step(1);
        double sum = 0;
        int bands[3] = {};
        const float d = 0.5f * 10 / 60;
        for (int i = 0; i < FLAKES; i++) {
            const blizzard_flake_t &f = blizzard_get_flakes()[i];
            sum += f.position.z;
            EXPECT_TRUE(f.position.x >= 0 && f.position.x <= 1 && f.position.y >= 0 && f.position.y <= 1);
            const float vy = f.velocity.y;
            bands[vy >= -d && vy <= -0.5f * d ? 0 : vy >= -4 * d && vy <= -2 * d ? 1 : 2]++;
            EXPECT_TRUE(f.size >= 0.75f / 30 && f.size <= 0.75f / 15);
        }
        EXPECT_NEAR(sum / FLAKES, c.mean_z, 0.03);
        // r squared up to 0.8 (r up to 0.894), then up to 0.9 (0.949), then the rest.
        EXPECT_NEAR(bands[0] / (double)FLAKES, 0.894, 0.04);
        EXPECT_NEAR(bands[1] / (double)FLAKES, 0.055, 0.03);
    }
}

// Heading turns the box about the vertical axis, around the centre.
TEST_F(Blizzard, HeadingAndCentre)
{
    const float box[6] = {1, 0, 0, 1, 0, 0};
    blizzard_set_box(box);
    blizzard_set_heading(3.14159265f / 2);
    const Vector centre = {10, 20, 30};
    blizzard_set_center(&centre);
    blizzard_set_density(1.0f / FLAKES);
    vemko_step(1);
    const blizzard_flake_t &f = blizzard_get_flakes()[0];
    EXPECT_NEAR(f.previous_position.x, 10.0f, 1e-5);
    EXPECT_NEAR(f.previous_position.z, 31.0f, 1e-5);
    EXPECT_NEAR(f.previous_position.y, 20.0f, 1e-5);
}

// Below the floor or off the screen a flake dies and is born again in the box.
TEST_F(Blizzard, DeathsAndRebirth)
{
    blizzard_set_density(1.0f / FLAKES);
    vemko_step(1);
    blizzard_flake_t &f = blizzard_get_flakes()[0];
    f.position.x = 1000;
    blizzard_draw(nullptr);
    EXPECT_EQ(f.alive, 0);
    EXPECT_TRUE(sfx_calls({"grDrawTriangle"}).empty());
    vemko_step(1);
    EXPECT_EQ(f.alive, 1);
    EXPECT_EQ(f.spawned, 1);
    EXPECT_LE(f.position.x, 5.0f);

    blizzard_set_floor(100.0f);
    const float age = f.age;
    vemko_step(1);
    EXPECT_EQ(f.alive, 1);
    EXPECT_EQ(f.spawned, 1); // died under the floor and born again in the same pass
    EXPECT_EQ(f.age, 0.0f);
    EXPECT_EQ(age, 0.0f);
}

// One triangle per flake, bound texture by texture; the mask picks the textures.
TEST_F(Blizzard, DrawsOneTrianglePerFlake)
{
    blizzard_set_texture_mask(4);
    blizzard_set_density(3.0f / FLAKES);
    vemko_step(1);
    blizzard_draw(nullptr);
    std::string tri = "grDrawTriangle";
    const std::string select = "pexa_select_texture(";
    EXPECT_EQ(sfx_calls({"pexa_select_texture", "grDraw"}),
              (std::vector<std::string>{select + std::to_string(table[0].handle) + ")",
                                        select + std::to_string(table[1].handle) + ")",
                                        select + std::to_string(table[2].handle) + ")", tri, tri, tri}));
    EXPECT_EQ(sfx_triangle_colors()[0], 0xCCFFFFFFu);

    // Without sway (age 0) the point projects as is; k is the side vector's screen length times size.
    const blizzard_flake_t &f = blizzard_get_flakes()[0];
    const Vector p = f.position;
    const float c = f.sway_amplitude; // cos 0 x amplitude, sin 0 = 0
    const float sx = 320 + 32 * (p.x + c) / (p.z + c), q = 1 / (p.z + c);
    const float k = 32 * q * f.size;
    std::vector<RecVertex> v = sfx_triangle_vertices();
    EXPECT_NEAR(v[0].x, sx - k, 1e-3);
    EXPECT_NEAR(v[1].x, sx + 3 * k, 1e-3);
    EXPECT_NEAR(v[2].y, v[0].y - 4 * k, 1e-3);
    EXPECT_FLOAT_EQ(v[1].s, 511.5f * q);
    EXPECT_FLOAT_EQ(v[2].t, 511.5f * q);

    // A mask no texture shares: handle 0, nothing drawn.
    start();
    blizzard_set_texture_mask(8);
    blizzard_set_density(1.0f);
    vemko_step(1);
    rec_clear();
    blizzard_draw(nullptr);
    EXPECT_TRUE(sfx_calls({"grDraw"}).empty());
}

TEST_F(Blizzard, Failures)
{
    // A failed load keeps the table in use.
    blizzard_texture_t other[2] = {{"gone.vrk", 0, 1}, {nullptr, 0, 0}};
    sfx_failing_textures = {"gone.vrk"};
    CapturedOutput out;
    EXPECT_EQ(blizzard_load_textures(other, 3), 0);
    EXPECT_NE(out.text().find("blizzard_load_textures(): ERROR could not create texture gone.vrk\n"), std::string::npos);
    blizzard_set_density(1.0f);
    vemko_step(1);
    EXPECT_EQ(blizzard_get_flakes()[0].texture_handle == table[0].handle ||
                  blizzard_get_flakes()[0].texture_handle == table[1].handle ||
                  blizzard_get_flakes()[0].texture_handle == table[2].handle,
              true);

    // No memory: the message, and neither process nor draw object.
    blizzard_stop();
    blizzard_init(-1);
    EXPECT_NE(out.text().find("blizzard_init(): ERROR could not allocate"), std::string::npos);
    EXPECT_EQ(blizzard_get_flakes(), nullptr);
    EXPECT_TRUE(sfx_draw_entries(BLIZZARD_DRAW_ID).empty());
    EXPECT_EQ(existp(BLIZZARD_PROCESS_CLASS, 0xFFFF), 0);
}

} // namespace
