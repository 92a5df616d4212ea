// Thrusters and the weather process over sleds of the sled tests' race, with the kit's flame
// pieces loaded by the sled load.
#include "snthrust.h"

#include <gtest/gtest.h>

#include <vector>

#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sectorm.h"
#include "sled_race.h"
#include "sncam.h"
#include "sneas.h"
#include "sneaspp.h"
#include "sntest.h"
#include "snfx.h"
#include "snphysic.h"
#include "snplayer.h"

namespace
{

// Steps real sled processes with vemko_step and checks what they leave behind: boost levels, flame
// sizes, visibility, particles and the weather field. The fixture loads thrusters, particles and
// the event script on top of the sled race and takes them down again; models and start make the
// sleds. Tests write ship fields directly between steps, so the order of writes and steps decides
// which frame sees a change. This helper looks an object up in the platform's draw list and reads
// its hidden flag.
bool hidden(const ObjlibObject &object)
{
    for (auto *e = static_cast<const pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); e; e = e->next)
        if (e->handle == object.drawObject)
            return (e->word & PEXA_DRAW_HIDDEN) != 0;
    // An object that is not in the list is not drawn, so it counts as hidden.
    return true;
}

class ThrustTest : public SledRaceTest
{
  protected:
    void SetUp() override
    {
        SledRaceTest::SetUp();
        // Comes after the base set-up, which loads the flame pieces that this call searches for by
        // prefix.
        snthrust_init();
        snfx_load_particle_textures();
        snfx_start();
        sneaspp_init();
    }
    void TearDown() override
    {
        sneaspp_kill();
        snfx_stop();
        // The processes end before snthrust_exit removes the objects they show and hide each
        // frame.
        killall(SNTHRUST_CLASS, 0xFFFF);
        snthrust_exit();
        SledRaceTest::TearDown();
    }
    // Sleds of these models, the first one local, the rest drones.
    void models(const std::vector<int32_t> &list)
    {
        // Roster entries are written before snship_init, which makes the sleds from them.
        for (size_t e = 0; e < list.size(); e++)
            snship_set_roster_entry(static_cast<int32_t>(e), e == 0 ? SNSHIP_LOCAL : SNSHIP_DRONE, list[e], 0);
        sectorm_system_init(0);
        sectorm_set_ship(snship_get_ship(0));
        snship_init();
    }
    // The race of the sled tests; the sector lists are set up first, as race set-up does, since the
    // thruster's first frame runs as the sled is made.
    void start(const std::vector<int32_t> &types)
    {
        sectorm_system_init(0);
        sectorm_set_ship(snship_get_ship(0));
        race(types);
    }
    static void weather_point(int32_t point, float density)
    {
        EASScriptBlock block{};
        // The third value is 1 + density, so a blend of it can be told apart from the density
        // blend: density 0.68 goes with 1.68.
        block.pathpoint = {SNFX_WEATHER_GROUP, point, {}, {density, density, 1.0f + density, 0.2f, 1.0f}};
        sneaspp_kind(SNEAS_KIND_OPEN, nullptr);
        sneaspp_kind(SNEAS_KIND_CLOSE, &block);
    }
};

TEST_F(ThrustTest, SetBoostStoresIdleOutsideTheLevels)
{
    start({SNSHIP_LOCAL});
    snow_ship_t *ship = snship_get_ship(0);
    EXPECT_EQ(ship->boost_level, SNTHRUST_IDLE); // made idle
    // No step is run between the call and the check, so the process cannot advance the level
    // first.
    for (auto [given, stored] : {std::pair{-1, 5}, {6, 5}, {3, 3}, {0, 0}}) {
        snthrust_set_boost(ship, given);
        EXPECT_EQ(ship->boost_level, stored) << given;
    }
}

// Model 0: level 0 reaches 2.0 x 11/12 in 12 frames, level 1 holds at 0.8.
TEST_F(ThrustTest, LocalFlameLengthFollowsTheLevels)
{
    start({SNSHIP_LOCAL});
    snow_ship_t *ship = put(0, 0.0f, 21.0f, 180.0f);
    // The process has now seen level 5, so the change to 0 below is a new level and loads its 12
    // frames.
    vemko_step(1); // idle taken
    snphysic_add_boost_time(ship, 3000.0f);
    ASSERT_EQ(ship->boost_level, 0);
    const thruster_flame_t *flames = snthrust_get_flames(0);
    std::vector<float> lengths;
    for (int frame = 0; frame < 25; frame++) {
        vemko_step(1);
        lengths.push_back(flames[0].length);
        // Index 11 is the twelfth frame of level 0: the countdown reaches 0 there and the next
        // level is written in the same frame.
        if (frame == 11) {
            EXPECT_EQ(ship->boost_level, 1);
        }
    }
    for (int k = 0; k < 12; k++)
        EXPECT_NEAR(lengths[k], 2.0f * k / 12.0f, 1e-5f) << k;
    // The last step, k = 6, gives 2.0 - 1.4 x 6 / 7 = 0.8, short of the level's end value 0.6.
    for (int k = 0; k < 7; k++)
        EXPECT_NEAR(lengths[12 + k], 2.0f - 1.4f * k / 7.0f, 1e-5f) << k;
    // Level 1 ended at frame 19 of 25; the remaining frames show that the length is held.
    EXPECT_NEAR(lengths.back(), 0.8f, 1e-5f);
    // Exact equality works because the random jitter is not stored in length.
    EXPECT_EQ(flames[1].length, flames[0].length);
    EXPECT_FALSE(hidden(flames[0].object));
}

// 3 > 4 > 5 and 2 > 5 for the local sled over the levels' frames; a drone's level moves on every
// frame and its flames stay without width.
TEST_F(ThrustTest, LevelsMoveOn)
{
    models({0, 4});
    snow_ship_t *local = put(0, 0.0f, 21.0f, 180.0f), *drone = put(1, 4.0f, 21.0f, 180.0f);
    vemko_step(1);
    struct Step {
        // A level of 10 frames is still current after 9 steps and has moved on after the tenth;
        // the same split tests the 50 and 80 frame levels.
        int32_t from;
        std::vector<std::pair<int, int32_t>> after; // frames, level
    } steps[] = {{3, {{9, 3}, {1, 4}, {49, 4}, {1, 5}}}, {2, {{79, 2}, {1, 5}}}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.from);
        snthrust_set_boost(local, s.from);
        for (auto [frames, level] : s.after) {
            vemko_step(frames);
            EXPECT_EQ(local->boost_level, level);
        }
    }
    // The drone loads no countdown, so one step is enough for each move.
    snthrust_set_boost(drone, 3);
    vemko_step(1);
    EXPECT_EQ(drone->boost_level, 4);
    vemko_step(1);
    EXPECT_EQ(drone->boost_level, 5);
    EXPECT_EQ(snthrust_get_flames(1)[5].width, 0.0f); // model 4: six flames
}

TEST_F(ThrustTest, ModelsWithoutFlamesEndAtOnce)
{
    for (int32_t model : {6, 7}) {
        SCOPED_TRACE(model);
        models({model});
        // Makes sure the roster kept the model, or the check below would prove nothing about it.
        EXPECT_EQ(snship_get_ship(0)->model, model);
        EXPECT_EQ(existp(SNTHRUST_CLASS, 0xFFFF), 0); // its first run returned
    }
}

TEST_F(ThrustTest, FlamesHiddenWhileTheRiderIsDown)
{
    start({SNSHIP_LOCAL});
    snow_ship_t *ship = put(0, 0.0f, 21.0f, 180.0f);
    // Starts zeroed, and the flames show in that state; only the state field is changed later.
    player_object rider{};
    ship->player = &rider;
    vemko_step(1);
    const thruster_flame_t *flames = snthrust_get_flames(0);
    // Seen visible first, so that the hidden result below is a real change.
    EXPECT_FALSE(hidden(flames[0].object));
    rider.state = SNPLAYER_STATE_DOWN;
    vemko_step(1);
    EXPECT_TRUE(hidden(flames[0].object));
    EXPECT_TRUE(hidden(flames[1].object));
    rider.state = 0;
    vemko_step(1);
    EXPECT_FALSE(hidden(flames[1].object));
    // The rider is a local, so the ship must let go of it before the tear-down runs.
    ship->player = nullptr;
}

TEST_F(ThrustTest, SmokeThreeThrowsAPuffAndSparksComeOneFrameIn125)
{
    start({SNSHIP_LOCAL});
    snow_ship_t *ship = put(0, 0.0f, 21.0f, 180.0f);
    // With the process gone, the direct emitter calls are the sole source of flame particles. The
    // flame itself stays usable, as it is not on the process's stack.
    killall(SNTHRUST_CLASS, 0xFFFF);
    thruster_flame_t *flame = &snthrust_get_flames(0)[0];
    // Not 1, so the checks can tell the scaled smoke from the puff, which ignores the scale.
    flame->scale = 1.5f;
    os_srand(3);
    const size_t before = particles().size();
    thruster_emit_smoke_3(flame, ship);
    std::vector<particle_t *> made = particles();
    ASSERT_EQ(made.size(), before + 2);
    // Order matters: the puff is thrown before the smoke.
    const particle_t *puff = made[before], *smoke = made[before + 1];
    EXPECT_EQ(puff->texture_handle, particle_textures[5].handle);
    EXPECT_FLOAT_EQ(puff->scale.x, 0.08f);
    EXPECT_EQ(puff->additive, 0);
    EXPECT_EQ(puff->life, 30);
    EXPECT_FLOAT_EQ(puff->gravity, 0.0005f);
    EXPECT_FLOAT_EQ(puff->alpha, 0.85f * 255.0f);
    EXPECT_EQ(puff->parent_position, &flame->emit_point);
    EXPECT_EQ(smoke->texture_handle, particle_textures[SNFX_TEX_FIRE].handle);
    // Undoes size x k x scale to recover the random k, which must also explain the opacity.
    const float k = smoke->scale.x / (0.16f * 1.5f);
    EXPECT_GE(k, 0.5f);
    EXPECT_LE(k, 0.75f);
    EXPECT_NEAR(smoke->alpha, k * 0.6f * 255.0f, 1e-3f);
    EXPECT_EQ(smoke->life, 8);

    size_t count = particles().size();
    int bursts = 0;
    // No steps are run in this loop, so particles do not age and a change in the count means a
    // burst.
    for (int frame = 0; frame < 2500; frame++) {
        thruster_emit_sparks(flame, ship);
        const size_t now = particles().size();
        if (now != count) {
            bursts++;
            EXPECT_GE(now - count, 2u);
            EXPECT_LE(now - count, 7u);
            EXPECT_EQ(particles().back()->life, 35);
        }
        count = now;
    }
    // 2500 calls at 1 in 125 give about 20 bursts; the limits are wide to allow for chance.
    EXPECT_GT(bursts, 5);
    EXPECT_LT(bursts, 45);
}

TEST_F(ThrustTest, TearDownLeavesNoThrusterBehind)
{
    models({0, 4, 2});
    vemko_step(2);
    EXPECT_EQ(existp(SNTHRUST_CLASS, 0xFFFF), 1);
    snship_remove();
    // Follows the order the module needs: processes first, then the objects and lists.
    killall(SNTHRUST_CLASS, 0xFFFF);
    snthrust_exit();
    EXPECT_EQ(existp(SNTHRUST_CLASS, 0xFFFF), 0);
    EXPECT_EQ(Objlib_FindObjectById(SNTHRUST_DRAW_ID), nullptr);
    // Restores what SetUp had made, so the usual TearDown has something to take down.
    snthrust_init();
}

// Between two weather points the blend; on a point, before the first or with one point only the
// field keeps what it had.
TEST_F(ThrustTest, WeatherBlendsBetweenPointsAndKeepsItElsewhere)
{
    // Both points are given and patched before the race starts.
    weather_point(10, 0.2f);
    weather_point(20, 0.8f);
    sneaspp_patch_EASPathpoint();
    start({SNSHIP_LOCAL});
    snow_ship_t *ship = put(0, 0.0f, 31.0f, 180.0f);
    struct Case {
        int32_t progress;
        uint32_t mask;
        // Halfway, 15 gives 0.2 + 0.6 x 0.5 = 0.5; 12 gives 0.32 and 18 gives 0.68. The cases
        // depend on their order: 10 and 5 must keep the 0.5 from the first, and -1 the 0.68 before
        // it.
        float density;
    } cases[] = {{15, 5, 0.5f}, {10, 5, 0.5f}, {5, 5, 0.5f}, {12, 1, 0.32f}, {18, 4, 0.68f}, {-1, 4, 0.68f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.progress);
        ship->track_progress = c.progress;
        vemko_step(1);
        // Written again so that the second step starts from this progress whatever the first step
        // did to it.
        ship->track_progress = c.progress;
        vemko_step(1);
        EXPECT_EQ(snfx_get_weather()->texture_mask, c.mask);
        EXPECT_NEAR(snfx_get_weather()->density, c.density, 1e-5f);
    }
    // Blended like the density: 1.2 + 0.6 x 0.8 = 1.68, kept through the last case.
    EXPECT_NEAR(snfx_get_weather()->fall_speed, 1.68f, 1e-5f);
}

TEST_F(ThrustTest, FieldBoxFollowsTheSledTheDemoAndItsTracksideView)
{
    start({SNSHIP_LOCAL, SNSHIP_DRONE});
    snow_ship_t *local = put(0, 0.0f, 21.0f, 90.0f), *drone = put(1, 4.0f, 41.0f, 180.0f);
    local->ground_valid = 1;
    vemko_step(1);
    const snfx_placement_t *f = snfx_get_placement();
    EXPECT_EQ(f->center.z, local->position.z);
    EXPECT_EQ(f->box[0], -10.0f);
    EXPECT_EQ(f->box[5], 15.0f);
    EXPECT_EQ(f->depth_bias, 0.05f);
    // The sled was put down at 90 degrees; the field holds the opposite sign, in radians.
    EXPECT_NEAR(f->heading, -1.5708f, 1e-3f);

    sntest_set_demo_running(1);
    // Sled 1 is viewed from here on, so the centre must leave the local sled and follow the drone,
    // 20 units away in z.
    snship_set_view_ship(1);
    vemko_step(1);
    EXPECT_NEAR(f->center.z, drone->position.z, 0.1f); // the drone drives on after the field is placed
    EXPECT_EQ(f->box[0], -20.0f);
    EXPECT_EQ(f->box[5], 20.0f);
    // The same demo with another view: the box widens again and the wind's x is 0.
    sncam_get_state()->view = 6;
    vemko_step(1);
    EXPECT_EQ(f->box[0], -40.0f);
    EXPECT_EQ(f->box[4], 25.0f);
    EXPECT_EQ(f->depth_bias, 0.5f);
    EXPECT_EQ(f->wind.x, 0.0f);
    // Cleared so that the demo state does not carry over into later tests.
    sntest_set_demo_running(0);
}

} // namespace
