// Sled physics on a small course made with the scene writer: the parameter sets, the edge cases
// of the stages, impulses, spin, boost, the ground probe's surfaces and colours, the vertical
// machine, the driven channels and the rider's animation, and a traced run at full drive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "mathlib.h"
#include "mktrack.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "scene_fixture.h"
#include "scene_test_support.h"
#include "sled_fixture.h"
#include "sncam.h"
#include "sntest.h"
#include "snfback.h"
#include "sngame.h"
#include "sngdbg.h"
#include "snphysic.h"
#include "snplayer.h"

namespace
{

// Each test starts from the same base: fresh test and camera state, the game in GS_RACE, the
// course loaded and its path current. A test that changes the game state need not put it back,
// because TearDown() does so.
class PhysicsTest : public SceneTest
{
  protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        sntest_reset();
        sncam_init();
        // A fixed seed makes the random draws repeat from run to run, so a failure can be
        // reproduced.
        os_srand(7);
        sngame_set_game_state(GS_RACE);
        // A failed ASSERT in SetUp() makes gtest skip the test body, so no test runs on a course
        // that did not load. The path lookup below needs the load to have succeeded.
        ASSERT_EQ(load("course.mif", sled_fixture_course()), 0);
        Pathlib_SetCurrentPath(Pathlib_FindPath("sledpth"));
    }
    void TearDown() override
    {
        // The current path is dropped before the base class tears the scene down, so nothing is
        // left selected from a scene that is going away.
        Pathlib_ClearCurrentPath();
        sngame_set_game_state(GS_START_ATTRACT);
        SceneTest::TearDown();
    }
    // A sled on the course's lane at d, facing down the track.
    static snow_ship_t *sled(float d, int32_t entity = 0, int32_t type = SNSHIP_LOCAL)
    {
        snow_ship_t *ship = sled_fixture_ship(entity, type, sled_world(SLED_COURSE_X, 0.0f, d), 180.0f);
        // Path vertices lie at d = 1 + 2 x index, so d = 20 gives 19 / 2 = 9.5, cut to vertex 9 at
        // d = 19. The reset and relocation tests count on from this index.
        ship->path_index = static_cast<int32_t>((d - 1.0f) / 2.0f);
        return ship;
    }
    static int logged(const std::string &prefix)
    {
        int n = 0;
        for (const std::string &call : sntest_log())
            n += call.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
};

TEST_F(PhysicsTest, ParameterSetsFollowTheEntityAndTheLocalSledTakesSetZero)
{
    // One entry per parameter set, picked by entity number modulo 5: entity 1 gets 1.2875, and
    // entity 6 would get the same again.
    const float top[SNPHYSIC_PARAM_SETS] = {1.25f, 1.2875f, 1.325f, 1.3125f, 1.2625f};
    const float contact0[SNPHYSIC_PARAM_SETS] = {100, 120, 120, 150, 200};
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        SCOPED_TRACE(e);
        snphysic_params_t p;
        snphysic_init_physics(&p, e, SNSHIP_DRONE);
        EXPECT_EQ(p.base_top_speed, top[e % 5]);
        EXPECT_EQ(p.contact[0], contact0[e % 5]);
        EXPECT_EQ(p.top_speed, p.base_top_speed);
        // The derived fields are compared exactly, not within a tolerance, because the test
        // repeats the same float division on the same operands.
        EXPECT_EQ(p.top_speed_recip, 1.0f / p.base_top_speed);
        EXPECT_EQ(p.ramp_up_unit, p.ramp_up / p.base_top_speed);
        EXPECT_EQ(p.ramp_down_unit, 0.014f / p.base_top_speed);
        EXPECT_EQ(p.word16, 1000);
        EXPECT_EQ(p.steer_response, 1.0f);
        EXPECT_EQ(p.turn_sharpness, 1.0f);
        EXPECT_EQ(p.boost_ms, 0.0f);
        EXPECT_EQ(p.catch_up, 1.0f);
        EXPECT_EQ(p.air_factor, 1.0f);
        // The record is reused on purpose: for a local sled set 0 must win whatever the entity
        // number, so 1.25 has to replace the drone's value.
        snphysic_init_physics(&p, e, SNSHIP_LOCAL);
        EXPECT_EQ(p.base_top_speed, 1.25f);
    }
    snphysic_params_t p{};
    try {
        // MAX_ENTITIES is the first number past the valid range. The assertion arrives here as an
        // exception, which lets the test read its text.
        snphysic_init_physics(&p, MAX_ENTITIES, SNSHIP_DRONE);
        // This is reached only if the call returns without throwing; without it a lost range check
        // would pass unnoticed.
        ADD_FAILURE() << "no assertion";
    } catch (const AssertionFailure &failure) {
        EXPECT_EQ(failure.message, "snphysic_init_physics(): entity number out of range");
        EXPECT_EQ(failure.expression, "(entity_number < 0) || (entity_number >= MAX_ENTITIES)");
    }
}

// The Part's edge cases, one row each.
TEST_F(PhysicsTest, EdgeCases)
{
    // A row is a description for the failure trace and a check that gets its own new sled. The
    // loop below resets the shared state first, so rows do not depend on their order.
    struct Case {
        const char *what;
        std::function<void(snow_ship_t *)> check;
    } cases[] = {
        {"a decay step of 0.0004 is ignored, 0.00045 queued",
         [](snow_ship_t *ship) {
             // The initialiser carries an age of 5, yet the queued slot must read 0 below: adding
             // an impulse starts its age afresh instead of copying it.
             snphysic_impulse_t small = {SNPHYSIC_PUSH, 5, {1, 0, 0}, 0.2f, 0.0004f};
             snphysic_add_impulse(ship, &small);
             EXPECT_EQ(ship->impulses[0].weight, 0.0f);
             small.decay = 0.00045f;
             snphysic_add_impulse(ship, &small);
             EXPECT_EQ(ship->impulses[0].weight, 0.2f);
             EXPECT_EQ(ship->impulses[0].age, 0);
         }},
        {"drive weights of 1 or more leave out the sled's own forward",
         [](snow_ship_t *ship) {
             // Two drive impulses of 0.6 sum to 1.2, past the limit of 1. The motion is then
             // wholly along their +x, with nothing along z, the way the sled faces.
             snphysic_impulse_t left = {SNPHYSIC_DRIVE, 0, {1, 0, 0}, 0.6f, 0.009f};
             snphysic_add_impulse(ship, &left);
             snphysic_add_impulse(ship, &left);
             sled_fixture_control(ship, 1.0f, 1.0f);
             snphysic_velocity_stage(ship);
             EXPECT_FLOAT_EQ(ship->velocity.x, 1.25f);
             EXPECT_EQ(ship->velocity.z, 0.0f);
             // One stage takes one decay step off the weight: 0.6 - 0.009 = 0.591.
             EXPECT_NEAR(ship->impulses[0].weight, 0.591f, 1e-6);
         }},
        {"a velocity past top speed keeps its normalised y",
         [](snow_ship_t *ship) {
             // These three entries are the matrix's forward column, (0.6, 0.8, 0). A drive speed
             // of 5 is cut to 1.25, so x becomes 0.6 x 1.25 = 0.75, while y stays 0.8 and is not
             // scaled to 1.0.
             ship->matrix.m[2] = 0.6f, ship->matrix.m[6] = 0.8f, ship->matrix.m[10] = 0.0f;
             ship->drive_speed = 5.0f;
             ship->up = {0, 1, 0};
             snphysic_velocity_stage(ship);
             EXPECT_FLOAT_EQ(ship->velocity.x, 0.75f);
             EXPECT_FLOAT_EQ(ship->velocity.y, 0.8f);
             EXPECT_EQ(ship->speed, 1.25f);
         }},
        {"boost time given repeatedly stops at 8000 ms",
         [](snow_ship_t *ship) {
             // Four gifts of 3000 would make 12000 ms, so the cap of 8000 has to act. Adding time
             // sets the boost target at once but leaves the boost level as it was.
             for (int i = 0; i < 4; i++)
                 snphysic_add_boost_time(ship, 3000.0f);
             EXPECT_EQ(ship->physics.boost_ms, 8000.0f);
             EXPECT_EQ(ship->physics.boost_target, 1.3f);
             EXPECT_EQ(ship->boost_level, 0);
         }},
        {"0.36 down a smooth slope stays down, after flat ground takes off",
         [](snow_ship_t *ship) {
             // The stage compares successive ground heights. Here they run 0.72, 0.36, 0: two
             // equal drops, which is a steady slope, so the sled stays on the snow.
             ship->ground.h1 = 0.72f, ship->ground.ground_point.y = 0.36f; // the probe finds 0 next
             snfback_rumble(0.0f);
             snphysic_ground_stage(ship);
             EXPECT_EQ(ship->ground.vert_state, SNPHYSIC_GROUND);
             // Now the heights run 0.36, 0.36, 0: level ground and then the same drop of 0.36,
             // which counts as an edge and puts the sled in the air.
             ship->ground.h1 = 0.36f, ship->ground.ground_point.y = 0.36f;
             snphysic_ground_stage(ship);
             EXPECT_EQ(ship->ground.vert_state, SNPHYSIC_AIR);
             EXPECT_EQ(ship->ride_state, SNPHYSIC_AIR);
             EXPECT_FLOAT_EQ(snfback_get_rumble(), 0.75f);
         }},
        {"a fall of 0.3 onto a normal of y 0.9 bounces 0.0405",
         [](snow_ship_t *ship) {
             ship->position = sled_world(SLED_COURSE_X, 0.0f, 300.0f); // over the hole: the normal stays
             ship->ground.vert_state = ship->ride_state = SNPHYSIC_AIR;
             ship->ground.vert_y = 0.2f;
             ship->ground.vert_vy = -0.3f + ship->air_gravity; // -0.3 once this frame's gravity is off
             // The normal is of unit length: 0.81 + 0.19 = 1. It survives the stage because the
             // probe over the hole finds no ground to replace it.
             ship->ground.normal = {0.0f, 0.9f, 0.43588989f};
             ship->controls.steering = 1.0f;
             snphysic_ground_stage(ship);
             EXPECT_EQ(ship->ground.vert_state, SNPHYSIC_LANDING);
             // The roll rate and the shakes both scale with the bounce: 20 x 0.0405 = 0.81 for the
             // roll and 15 x 0.0405 = 0.6075 for the amplitude of both camera channels, which
             // differ only in decay.
             EXPECT_NEAR(ship->landing_roll.rate, 20.0f * 0.0405f, 1e-4);
             for (int channel : {2, 3}) {
                 const sncam_shake_t &s = sncam_get_state()->shake[channel];
                 EXPECT_EQ(s.phase, 180.0f);
                 EXPECT_EQ(s.step, 4.0f);
                 EXPECT_NEAR(s.amplitude, 0.6075f, 1e-4f);
                 EXPECT_EQ(s.decay, channel == 2 ? 0.01f : 0.008f);
             }
             EXPECT_EQ(sncam_get_state()->shake_interval, 1.0f);
             EXPECT_EQ(ship->ground.vert_vy, 0.0f);
         }},
        {"a sled whose rider is down never counts as stuck",
         [](snow_ship_t *ship) {
             // The sled keeps a pointer to this rider after the lambda has returned, so the rider
             // is static and not a local that would be gone by then.
             static player_object rider;
             rider.state = SNPLAYER_STATE_DOWN;
             ship->player = &rider;
             // 400 frames go well past frame 181, on which a sled with a rider in the saddle would
             // be reset by the same kind of input.
             for (int frame = 0; frame < 400; frame++) {
                 sled_fixture_control(ship, 1.0f, 0.1f);
                 snphysic_velocity_stage(ship);
                 ASSERT_EQ(ship->stuck, 0);
             }
             EXPECT_EQ(sncam_get_state()->snap, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The log, the camera and the game state are shared between rows; without this reset a
        // shake or snap left by one row would show up in the next.
        sntest_reset();
        sncam_init();
        sngame_set_game_state(GS_RACE);
        c.check(sled(20.0f));
    }
}

TEST_F(PhysicsTest, FullSlotsGiveWayToTheOldestDriveImpulseOnly)
{
    snow_ship_t *ship = sled(20.0f);
    snphysic_impulse_t push = {SNPHYSIC_PUSH, 0, {1, 0, 0}, 0.5f, 0.001f};
    snphysic_impulse_t turn = {SNPHYSIC_DRIVE, 0, {0, 0, 1}, 0.5f, 0.001f};
    for (int i = 0; i < SNSHIP_IMPULSES; i++)
        snphysic_add_impulse(ship, &push);
    for (snphysic_impulse_t &slot : ship->impulses)
        slot.age = 9; // the pushes are older than every drive below: age alone never picks
    // The weight of 0.9 marks this impulse: it differs from the 0.5 in the slots, so the checks
    // can tell whether, and where, it was stored.
    snphysic_impulse_t late = {SNPHYSIC_PUSH, 0, {0, 0, -1}, 0.9f, 0.001f};
    snphysic_add_impulse(ship, &late); // only pushes: dropped
    for (const snphysic_impulse_t &slot : ship->impulses)
        EXPECT_EQ(slot.weight, 0.5f);

    ship->impulses[0] = turn; // slot 0 of kind 1 but never aged: taken as the last resort
    snphysic_add_impulse(ship, &late);
    EXPECT_EQ(ship->impulses[0].weight, 0.9f);

    // Three drive slots compete with ages 3, 7 and 7. The oldest wins and the first of equals is
    // taken, so slot 20 is replaced while slots 10 and 30 stay.
    ship->impulses[10] = turn, ship->impulses[10].age = 3;
    ship->impulses[20] = turn, ship->impulses[20].age = 7;
    ship->impulses[30] = turn, ship->impulses[30].age = 7;
    snphysic_add_impulse(ship, &late);
    EXPECT_EQ(ship->impulses[20].weight, 0.9f);
    EXPECT_EQ(ship->impulses[20].age, 0);
    EXPECT_EQ(ship->impulses[30].weight, 0.5f);
    // The loop starts at 1 because slot 0 already holds the earlier replacement. Outside the three
    // drive slots the original pushes must be untouched.
    for (int i = 1; i < SNSHIP_IMPULSES; i++) {
        bool drive = i == 10 || i == 20 || i == 30;
        EXPECT_TRUE(drive || (ship->impulses[i].kind == SNPHYSIC_PUSH && ship->impulses[i].weight == 0.5f)) << i;
    }

    snphysic_clear_impulses(ship);
    for (const snphysic_impulse_t &slot : ship->impulses) {
        EXPECT_EQ(slot.weight, 0.0f);
        EXPECT_EQ(slot.kind, SNPHYSIC_PUSH);
        EXPECT_TRUE(math_vector_is_zero(&slot.direction));
    }
}

TEST_F(PhysicsTest, SpinOffsetsDecayAndTurnTheHeadingWithinTheLimit)
{
    snow_ship_t *ship = sled(20.0f);
    // The three offsets sum to 1.4, which the limit cuts to 1.25 degrees for the frame. Each then
    // moves 0.145 toward zero: 1.0 to 0.855, 0.5 to 0.355, and -0.1 stops at 0 instead of changing
    // sign.
    snphysic_add_spin(ship, 1.0f);
    snphysic_add_spin(ship, 0.5f);
    snphysic_add_spin(ship, -0.1f);
    EXPECT_EQ(snphysic_apply_spin(ship), 1);
    EXPECT_FLOAT_EQ(ship->heading, 181.25f); // 1.4 clamped
    EXPECT_FLOAT_EQ(ship->spin_offsets[0], 0.855f);
    EXPECT_FLOAT_EQ(ship->spin_offsets[1], 0.355f);
    EXPECT_EQ(ship->spin_offsets[2], 0.0f);
    // The largest offset, 0.855, needs six more steps of 0.145. Ten calls therefore empty the
    // slots, and the next call reports that there was nothing to apply.
    for (int i = 0; i < 10; i++)
        snphysic_apply_spin(ship);
    EXPECT_EQ(snphysic_apply_spin(ship), 0);

    // With the slots full of -2 a further offset overwrites the last one. The sum is still far
    // below the limit, so the heading turns by just -1.25.
    for (int i = 0; i < SNSHIP_SPIN_OFFSETS; i++)
        snphysic_add_spin(ship, -2.0f);
    snphysic_add_spin(ship, 0.75f); // none free: the last slot
    EXPECT_EQ(ship->spin_offsets[SNSHIP_SPIN_OFFSETS - 1], 0.75f);
    float before = ship->heading;
    snphysic_apply_spin(ship);
    EXPECT_FLOAT_EQ(ship->heading, before - 1.25f);
}

TEST_F(PhysicsTest, ReflectionGivesTheDotProductOrHalfForNothingLeft)
{
    struct Case {
        Vector d, n, out;
        // The second row traces the formula: (1, -1, 0) on an upward normal has a dot product of
        // -1, reflects to (1, 1, 0) and is normalised. A zero direction has nothing to reflect, so
        // the normal comes out with 0.5.
        float result;
    } cases[] = {
        {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, 0.5f},
        {{1, -1, 0}, {0, 1, 0}, {0.70710677f, 0.70710677f, 0}, -1.0f},
        {{0, -2, 0}, {0, 1, 0}, {0, 1, 0}, -2.0f},
    };
    for (const Case &c : cases) {
        Vector out;
        EXPECT_FLOAT_EQ(snphysic_reflect_vector(&c.d, &c.n, &out), c.result);
        EXPECT_FLOAT_EQ(out.x, c.out.x);
        EXPECT_FLOAT_EQ(out.y, c.out.y);
        EXPECT_FLOAT_EQ(out.z, c.out.z);
    }
}

// Boost time runs down by 16.66667 ms a frame in float.
TEST_F(PhysicsTest, BoostTimeLastsItsFramesAndRaisesTopSpeed)
{
    struct Case {
        float ms;
        int frames;
    } cases[] = {{3000, 180}, {5000, 301}, {8000, 481}};
    // 5000 / 16.66667 is 300 frames, but float subtraction can leave a scrap of time that costs
    // one more. Hence the 301 and 481 in the table and the tolerance of one frame.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        snow_ship_t *ship = sled(20.0f);
        ship->boost_level = 1;
        snphysic_add_boost_time(ship, c.ms);
        int frames = 0;
        float top = 0.0f;
        // The frame bound keeps the test from hanging should the boost time ever stop running
        // down.
        while (ship->physics.boost_ms > 0.0f && frames < 1000) {
            snphysic_update_velocity_parameters(ship);
            top = std::max(top, ship->physics.top_speed);
            frames++;
        }
        EXPECT_NEAR(frames, c.frames, 1);
        EXPECT_FLOAT_EQ(top, 1.25f * 1.3f);
        EXPECT_EQ(ship->physics.boost_target, 1.0f);
        EXPECT_EQ(ship->boost_level, 2);
        // Top speed does not drop at once when the time is used up: the multiplier eases back, and
        // 13 more updates are enough to reach 1.25 again.
        for (int i = 0; i < 13; i++)
            snphysic_update_velocity_parameters(ship);
        EXPECT_FLOAT_EQ(ship->physics.top_speed, 1.25f);
    }
    sngame_set_game_state(GS_RACE_START); // outside the race: no boost
    snow_ship_t *ship = sled(20.0f);
    snphysic_add_boost_time(ship, 3000.0f);
    // The multiplier is forced up by hand, so a top speed of 1.25 shows that the boost is ignored
    // outside the race. The 3000 ms must not run down either.
    ship->physics.boost_mult = 1.3f;
    snphysic_update_velocity_parameters(ship);
    EXPECT_EQ(ship->physics.top_speed, 1.25f);
    EXPECT_EQ(ship->physics.boost_ms, 3000.0f);
}

TEST_F(PhysicsTest, ProbeReadsSurfaceKindsAndBlendsVertexColours)
{
    struct Kind {
        float d;
        int32_t kind;
        uint32_t flags;
    } kinds[] = {{5, 1, 4}, {15, 2, 16}, {25, 5, 128}, {35, 6, 512}, {45, 1, 4 | 16}, {55, 0, 0}, {65, 1, 4}};
    // The course changes surface every 10 units, and the samples sit mid-strip. The strip at d =
    // 45 carries both 4 and 16 and must read as kind 1, so flag 4 wins over 16; no flags gives
    // kind 0.
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.d);
        Vector at = sled_world(15.0f, 0.0f, k.d), hit;
        snphysic_surface_t surface{};
        ASSERT_EQ(snphysic_probe_ground(&at, &hit, &surface, 50.0f), 1);
        EXPECT_EQ(surface.kind, k.kind);
        EXPECT_EQ(surface.flags, k.flags);
    }
    // Flags 32 and 64 are not among the strips sampled above, so their kinds are asked for
    // directly.
    EXPECT_EQ(snphysic_surface_kind(32), 3);
    EXPECT_EQ(snphysic_surface_kind(64), 4);

    // The red, green and blue triangle: right angle at red (x -20, d 0), green along x, blue along d.
    struct Colour {
        float x, d;
        uint32_t rgb;
    } colours[] = {{-19.99f, 0.01f, 0xFF0000},
                   {-10.02f, 0.01f, 0x00FF00},
                   {-19.99f, 9.98f, 0x0000FF},
                   {-20.0f + 10.0f / 3, 10.0f / 3, 0x713855}}; // centre: (255 x 2/3) x 2/3, 255/3 x 2/3, 255/3
    for (const Colour &c : colours) {
        SCOPED_TRACE(c.x);
        Vector at = sled_world(c.x, 0.0f, c.d), hit;
        snphysic_surface_t surface{};
        ASSERT_EQ(snphysic_probe_ground(&at, &hit, &surface, 10.0f), 1);
        // Each colour byte is compared on its own with a tolerance of 1. Comparing whole numbers
        // would weigh an error in red 65536 times as much as one in blue.
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(static_cast<int>((surface.color >> shift) & 0xFF), static_cast<int>((c.rgb >> shift) & 0xFF), 1)
                << shift;
    }

    // The other form writes the point's height, the kind and the normal; the ramp slopes up ahead.
    Vector point = sled_world(5.0f, 0.0f, 75.0f), normal = {0, 0, 0};
    // The starting value of -1 is not a result expected here, so the kind of 1 below has to come
    // from the probe.
    int32_t kind = -1;
    ASSERT_EQ(snphysic_probe_ground(&point, &kind, &normal, 100.0f), 1);
    // The ramp climbs 0.1 per unit of d, reaching 1.5 at d = 75. That slope gives a unit normal of
    // about (0, 0.995, 0.0995), with positive z because the track runs toward -z.
    EXPECT_NEAR(point.y, 1.5f, 1e-5);
    EXPECT_EQ(kind, 1);
    EXPECT_GT(normal.y, 0.99f);
    EXPECT_GT(normal.z, 0.09f);
    // Over the hole nothing is found and the kind is 0; ground above the start height is not ground.
    Vector hole = sled_world(5.0f, 0.0f, 300.0f);
    EXPECT_EQ(snphysic_probe_ground(&hole, &kind, &normal, 100.0f), 0);
    EXPECT_EQ(kind, 0);
    // At the same slope the ramp is about 2.5 high at d = 85, above the start height of 1 given
    // here, so the probe must find nothing.
    Vector low = sled_world(5.0f, 0.0f, 85.0f);
    EXPECT_EQ(snphysic_probe_ground(&low, &kind, &normal, 1.0f), 0);
}

// Each sled keeps the colour of its own last hit, even while another sled's probe misses.
TEST_F(PhysicsTest, GroundColourBelongsToTheSled)
{
    snow_ship_t *red = sled_fixture_ship(0, SNSHIP_LOCAL, sled_world(-19.9f, 0.0f, 0.1f), 180.0f);
    snow_ship_t *over_hole = sled(300.0f, 1, SNSHIP_DRONE);
    over_hole->ground_color = 0x123456;
    // The order matters: the red sled's hit comes first, so a last colour shared between sleds
    // would overwrite 0x123456 when the second probe misses.
    snphysic_ground_stage(red);
    snphysic_ground_stage(over_hole);
    EXPECT_EQ(snphysic_get_ground_color(over_hole), 0x123456u);
    EXPECT_GE(snphysic_get_ground_color(red), 0xF00000u);
    EXPECT_EQ(over_hole->ground_valid, 0);
    EXPECT_EQ(red->ground_valid, 1);
}

TEST_F(PhysicsTest, NoGroundResetsAfter120FramesOr300InTheAir)
{
    for (int air = 0; air < 2; air++) {
        SCOPED_TRACE(air);
        snow_ship_t *ship = sled(300.0f);
        ship->path_index = -1; // no path to go back to: the reset leaves it
        ship->ride_state = ship->ground.vert_state = air ? SNPHYSIC_AIR : SNPHYSIC_GROUND;
        // No gravity and a height of 50 keep the airborne sled aloft for the whole count, so the
        // frame limit alone ends it.
        ship->air_gravity = 0.0f;
        ship->ground.vert_y = 50.0f;
        int limit = air ? 300 : 120;
        // The counter must match the frame number through the limit itself; the reset belongs to
        // the call after it, 121 or 301.
        for (int frame = 1; frame <= limit; frame++) {
            snphysic_ground_stage(ship);
            ASSERT_EQ(ship->no_ground, frame);
        }
        snphysic_ground_stage(ship);
        EXPECT_EQ(ship->no_ground, 0);
    }
}

TEST_F(PhysicsTest, HeightIsClampedToTwoAFrameInTheRaceOnly)
{
    struct Case {
        // From 500 a racing sled may fall 2 in a frame, to 498. Before the start, or on a frame
        // marked as relocated, it goes straight to the snow at 0, and the mark is cleared by that
        // frame.
        int32_t state;
        int relocated;
        float y;
    } cases[] = {{GS_RACE, 0, 498.0f}, {GS_RACE_OVER, 0, 498.0f}, {GS_RACE_START, 0, 0.0f}, {GS_RACE, 1, 0.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        sngame_set_game_state(c.state);
        snow_ship_t *ship = sled_fixture_ship(0, SNSHIP_LOCAL, sled_world(5.0f, 500.0f, 20.0f), 180.0f);
        ship->relocated = c.relocated;
        sled_fixture_control(ship, 0.0f, 0.0f);
        sled_fixture_frame(ship);
        EXPECT_EQ(ship->position.y, c.y);
        EXPECT_EQ(ship->relocated, 0);
    }
}

TEST_F(PhysicsTest, StuckSledsAreResetOnFrame181AndTheCounterFallsByThree)
{
    struct Case {
        int32_t type;
        int camera;
        int32_t recovery;
    } cases[] = {{SNSHIP_LOCAL, 1, 240}, {SNSHIP_DRONE, 0, 240}, {SNSHIP_DRONE_B, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        sntest_reset();
        sncam_init();
        snow_ship_t *ship = sled(20.0f, 0, c.type);
        int reset_frame = 0;
        // The counter has to be above 0 from the first frame on, since the first 0 seen is taken
        // as the reset. 180 frames are counted and the next one resets.
        for (int frame = 1; frame <= 200 && !reset_frame; frame++) {
            sled_fixture_control(ship, 1.0f, 0.2f);
            snphysic_velocity_stage(ship);
            if (ship->stuck == 0)
                reset_frame = frame;
        }
        EXPECT_EQ(reset_frame, 181);
        // Vertex 9 + 15 = 24 lies at d = 1 + 2 x 24 = 49, which is z = -49.
        EXPECT_EQ(ship->position.z, -49.0f); // 15 points of 2 past its path index 9
        EXPECT_EQ(ship->speed, 1.25f);
        EXPECT_EQ(ship->drive_speed, 1.0f);
        EXPECT_EQ(ship->recovery_timer, c.recovery);
        EXPECT_EQ(sncam_get_state()->snap, c.camera);
        EXPECT_EQ(sncam_get_state()->blend_left, 45 * c.camera);
    }
    snow_ship_t *ship = sled(20.0f);
    ship->stuck = 7;
    // From 7 the counter falls by 3 a frame, to 4 and 1, and then stops at 0 instead of going
    // negative.
    for (int32_t expected : {4, 1, 0}) {
        sled_fixture_control(ship, 1.0f, 1.0f);
        snphysic_velocity_stage(ship);
        EXPECT_EQ(ship->stuck, expected);
    }
    // Near the path's end nothing counts.
    ship = sled(560.0f);
    for (int frame = 0; frame < 300; frame++) {
        sled_fixture_control(ship, 1.0f, 0.2f);
        snphysic_velocity_stage(ship);
    }
    EXPECT_EQ(ship->stuck, 0);
    EXPECT_EQ(sncam_get_state()->snap, 0);
}

// The debug navigation's forward jump: from vertex 9, 25 vertices on (d = 69, on the ramp whose
// ground there is 0.9 high), facing down the path.
TEST_F(PhysicsTest, DebugRelocationPlacesTheLocalSled)
{
    vemko_reset();
    vemko_set_step_mode(true);
    setenv("GAME_DEBUG_USE", "1", 1);
    sngdbg_init();
    snow_ship_t *ship = sled(20.0f);
    // The wrong heading and the queued push are leftovers for the relocation to clear: afterwards
    // the sled must face 180 and have an empty first slot.
    ship->heading = 90.0f;
    snphysic_impulse_t push = {SNPHYSIC_PUSH, 0, {1, 0, 0}, 0.5f, 0.001f};
    snphysic_add_impulse(ship, &push);
    sled_fixture_control(ship, 1.0f, 1.0f);
    ship->controls.buttons = SNGDBG_BUTTON_FORWARD;
    vemko_step(1);
    snphysic_velocity_stage(ship);
    sngdbg_exit();
    // The variable is taken away again so that later tests in the same process do not start with
    // debug navigation on.
    unsetenv("GAME_DEBUG_USE");
    vemko_reset();
    EXPECT_EQ(ship->path_index, 34);
    EXPECT_EQ(ship->position.x, SLED_COURSE_X);
    EXPECT_NEAR(ship->position.y, 0.9f, 1e-5f);
    EXPECT_EQ(ship->prev_position.z, -69.0f);
    EXPECT_FLOAT_EQ(ship->heading, 180.0f);
    EXPECT_NEAR(ship->forward.z, -1.0f, 1e-4);
    EXPECT_EQ(ship->speed, 0.0f);
    EXPECT_EQ(ship->drive_speed, 0.0f);
    EXPECT_NEAR(ship->ground.ground_point.y, 0.9f, 1e-5f);
    EXPECT_EQ(ship->impulses[0].weight, 0.0f);
    // The stage leaves the mark set, because the rest of the frame needs it to skip the limit of 2
    // on height changes.
    EXPECT_EQ(ship->relocated, 1);
}

// Directions whose normalised z rounds past 1 must not give a heading that is not a number.
TEST_F(PhysicsTest, HeadingOfADirectionIsAlwaysANumber)
{
    struct Case {
        Vector d;
        // The height part is ignored, as {0, 5, -2} shows. A direction with no horizontal part has
        // no heading, so the fallback of 123 is returned.
        float heading;
    } cases[] = {{{0, 0, 1}, 0.0f},    {{1, 0, 0}, 90.0f},  {{0, 5, -2}, 180.0f},
                 {{-1, 0, 0}, 270.0f}, {{0, 3, 0}, 123.0f}, {{0, 0, 0}, 123.0f}};
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(snphysic_heading(&c.d, 123.0f), c.heading);
    for (int i = 0; i < 20000; i++) {
        Vector d = {math_rand_float(-1e-3f, 1e-3f), 0.0f, math_rand_float(0.1f, 1000.0f)};
        float h = snphysic_heading(&d, 0.0f);
        ASSERT_FALSE(std::isnan(h)) << d.x << " " << d.z;
    }
}

// A carrying track object spins the sled a whole turn at 8 degrees a frame: off on frame 46.
TEST_F(PhysicsTest, DrivenChannelEndsAfterItsLastTurn)
{
    snow_ship_t *ship = sled(20.0f);
    snphysic_set_ship_driven(ship, 8.0f, 1.0f, 1);
    snphysic_set_ship_driven(ship, 2.0f, 1.0f, 5); // ignored while one runs
    EXPECT_EQ(ship->driven[1].rate, 8.0f);
    int frames = 0;
    // 45 frames of 8 degrees make exactly 360, which does not yet end the turn; frame 46 passes
    // it. The bound of 100 stops a channel that would run on.
    while ((ship->flags & SNPHYSIC_FLAG_DRIVEN_PITCH) && frames < 100) {
        sled_fixture_control(ship, 0.0f, 0.0f);
        sled_fixture_frame(ship);
        frames++;
    }
    EXPECT_EQ(frames, 46);
    EXPECT_EQ(ship->driven[1].angle, 0.0f);

    // Two turns: the first wraps by 360 and keeps one to go.
    snphysic_set_ship_driven(ship, 8.0f, 1.0f, 2);
    // 46 x 8 = 368, so after one wrap 8 degrees are left over and one of the two turns remains.
    for (int i = 0; i < 46; i++)
        sled_fixture_frame(ship);
    EXPECT_TRUE(ship->flags & SNPHYSIC_FLAG_DRIVEN_PITCH);
    EXPECT_FLOAT_EQ(ship->driven[1].angle, 8.0f);
    EXPECT_EQ(ship->driven[1].turns, 1);
}

// The course at full drive: speed, the jump at the lip, the hole and the stuck sled, traced.
TEST_F(PhysicsTest, FullDriveTraceOverTheCourse)
{
    FILE *out = std::fopen("physics_trace.txt", "w");
    ASSERT_NE(out, nullptr);
    sled_trace_header(out);
    snow_ship_t *ship = sled(2.0f);
    float top = 0.0f;
    std::string states;
    int hole_reset = 0, take_off_d = 0, shakes = 0;
    for (int frame = 1; frame <= 400 && !hole_reset; frame++) {
        ship->path_index = Pathlib_FindNearestVert(&ship->position); // as the control process does
        sled_fixture_control(ship, 1.0f, 1.0f);
        float before = ship->position.z;
        // The amplitudes are read before the frame so that a change from zero to non-zero can be
        // counted as the start of a shake.
        const float idle[2] = {sncam_get_shake_amplitude(2), sncam_get_shake_amplitude(3)};
        sled_fixture_frame(ship);
        // No camera runs, so a shake keeps its amplitude: count the starts.
        for (int channel : {2, 3})
            if (idle[channel - 2] == 0.0f && sncam_get_shake_amplitude(channel) != 0.0f) {
                shakes++;
                EXPECT_LE(sncam_get_shake_amplitude(channel), 0.75f); // at most 0.05 x 15
            }
        sled_trace_row(out, frame, ship);
        top = std::max(top, ship->speed);
        char s = static_cast<char>('0' + ship->ground.vert_state);
        // Repeats are folded, so the string lists changes of vertical state and not frames: "0120"
        // is ground, air, landing, ground.
        if (states.empty() || states.back() != s)
            states += s;
        if (s == '1' && !take_off_d)
            take_off_d = static_cast<int>(-ship->position.z);
        // At a top speed of 1.25 a frame cannot cover 10 units by driving, so a jump of that size
        // down the track must be the reset past the hole.
        if (ship->position.z < before - 10.0f) // jumped ahead: put back past the hole
            hole_reset = frame;
        ASSERT_FALSE(std::isnan(ship->position.y));
    }
    std::fclose(out);
    EXPECT_FLOAT_EQ(top, 1.25f);
    EXPECT_EQ(states, "0120");
    EXPECT_NEAR(take_off_d, 91, 2);
    EXPECT_EQ(shakes, 2); // both of the landing
    ASSERT_GT(hole_reset, 0);
    EXPECT_GT(-ship->position.z, 420.0f);
    EXPECT_EQ(ship->ground.vert_state, SNPHYSIC_GROUND);
}

// The sample track "LVL1": from the grid at full throttle along its path, over its first ramp
// (about 1500 units on, in the 25 seconds driven).
TEST_F(PhysicsTest, FullDriveOnTheSampleTrack)
{
    // The course from SetUp() is cleared away before the sample track goes in; the path is
    // deselected first, as it belongs to the scene being freed.
    Pathlib_ClearCurrentPath();
    Miff_FreeAll();
    Gridlib_FreeAll();
    scene_fixture_init();
    fake_pexa_install();
    write("LVL1.MIF", mktrack_build(0));
    ASSERT_EQ(Miff_LoadFile("LVL1.MIF"), 0);
    Miff_ProcessChunks();
    const PathInfo *path = Pathlib_FindPath("lvl1pth");
    ASSERT_NE(path, nullptr);
    Pathlib_SetCurrentPath(const_cast<PathInfo *>(path));
    // Starting before the race lets the sled drop from 500 to the grid at once, since the limit on
    // height changes holds in the race.
    sngame_set_game_state(GS_RACE_START);
    snow_ship_t *ship = sled_fixture_ship(0, SNSHIP_LOCAL, {5.0f, 500.0f, -15.0f}, 180.0f);
    FILE *out = std::fopen("physics_trace_lvl1.txt", "w");
    ASSERT_NE(out, nullptr);
    sled_trace_header(out);
    std::string states;
    float top = 0.0f;
    for (int frame = 1; frame <= 1500; frame++) {
        if (frame == 60)
            sngame_set_game_state(GS_RACE);
        // Steer as a driver would: toward the path a few points on.
        ship->path_index = Pathlib_FindNearestVert(&ship->position);
        // The aim is 8 vertices ahead and is held at the last vertex, so the index stays inside
        // the path near its end.
        const PathVert &aim = path->verts[std::min(ship->path_index + 8, path->numVerts - 1)];
        Vector toward = {aim.x - ship->position.x, 0.0f, aim.z - ship->position.z};
        // If the sled stands exactly on the aim point there is no direction to take, and the
        // present heading is kept.
        ship->heading = snphysic_heading(&toward, ship->heading);
        sled_fixture_control(ship, 1.0f, frame < 60 ? 0.0f : 1.0f);
        sled_fixture_frame(ship);
        sled_trace_row(out, frame, ship);
        top = std::max(top, ship->speed);
        char s = static_cast<char>('0' + ship->ground.vert_state);
        if (states.empty() || states.back() != s)
            states += s;
        if (frame == 59) { // settled on the grid
            EXPECT_EQ(ship->ground_valid, 1);
            EXPECT_EQ(ship->position.y, ship->ground.ground_point.y);
        }
        ASSERT_EQ(ship->no_ground, 0) << frame;
    }
    std::fclose(out);
    EXPECT_FLOAT_EQ(top, 1.25f);
    // The comparison stops after four states, because later bumps on the longer track may add
    // further jumps.
    EXPECT_EQ(states.substr(0, 4), "0120");
}

} // namespace
