// The race and attract cameras over sled records a test writes by hand (the sleds' own processes
// are ended), on the physics course of the sled tests: the fly-in, the buttons, the height, pitch
// and spin rules, snap, blend, the far chase, zoom, shake and quake, the ground clearance, the
// attract shots and the trackside point, and the swing off a wall scraped or run at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "camera.h"
#include "iolib/vboard.h"
#include "mathlib.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sled_race.h"
#include "snai.h"
#include "sncam.h"
#include "sntest.h"
#include "snfback.h"
#include "sngame.h"
#include "sngdbg.h"
#include "snphysic.h"
#include "snplayer.h"

namespace
{

void expect_near(const Vector &a, const Vector &b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class CameraTest : public SledRaceTest
{
  protected:
    void SetUp() override
    {
        SledRaceTest::SetUp();
        vboard_reset();
        race_camera_ready = 0;
        snfback_rumble(0.0f);
    }
    void TearDown() override
    {
        sngdbg_exit();
        killall(SNCAM_CLASS, 0xFFFF);
        for (int32_t n = 0; n < AI_MAX_PATHS; n++)
            ai_drone_paths[n] = nullptr;
        ai_drone_path_count = 0;
        SledRaceTest::TearDown();
    }
    static sncam_t &cam() { return *sncam_get_state(); }
    // Sleds of these classes standing still on the course at d 20, 25, ..., the camera on the
    // first: the sleds' own processes are ended, so only the test moves them. With a track
    // number, the attract demo's camera.
    void start(const std::vector<int32_t> &types, int32_t state = GS_RACE, int32_t attract_track = -1)
    {
        race(types);
        killall(SNSHIP_PROCESS_CLASS, 0xFFFF);
        for (size_t e = 0; e < types.size(); e++)
            put(static_cast<int32_t>(e), SLED_COURSE_X, 20.0f + 5.0f * static_cast<float>(e), 180.0f);
        sngame_set_game_state(state);
        sntest_set_demo_running(attract_track >= 0);
        sngame_set_track_index(attract_track);
        sncam_create();
    }
    static void press(int button)
    {
        vboard_press(button);
        vemko_step(1);
        vboard_release(button);
        vemko_step(1);
    }
    static snow_ship_t *ship() { return snship_get_ship(0); }
    // The debug navigation on (GAME_DEBUG_USE), in path mode or, after a press of its button, in
    // free flight; its process is ended then, so only the mode stays.
    static void debug_mode(int32_t mode)
    {
        setenv("GAME_DEBUG_USE", "1", 1);
        sngdbg_init();
        unsetenv("GAME_DEBUG_USE");
        if (mode == SNGDBG_FREE) {
            ship()->controls.buttons = SNGDBG_BUTTON_FREE;
            ship()->controls.prev_buttons = 0;
            vemko_step(1);
            ship()->controls.buttons = 0;
        }
        killall(SNGDBG_PROCESS_CLASS, 0xFFFF);
        ASSERT_EQ(sngdbg_get_mode(), mode);
    }
};

TEST_F(CameraTest, FlyInEndsOnFrame70WithTheFlag)
{
    start({SNSHIP_LOCAL}, GS_RACE_SETUP);
    EXPECT_EQ(cam().angle, 25.0f);
    EXPECT_EQ(cam().distance, 6.5f);
    EXPECT_EQ(cam().height, 3.5f);
    sngame_set_game_state(GS_RACE_START);
    vemko_step(69);
    EXPECT_EQ(race_camera_ready, 0);
    EXPECT_GT(cam().angle, 0.0f);
    vemko_step(1);
    EXPECT_EQ(race_camera_ready, 1);
    EXPECT_EQ(cam().angle, 0.0f);
    EXPECT_EQ(cam().distance, 4.5f);
    EXPECT_EQ(cam().height, 1.5f);
    EXPECT_EQ(ship()->camera_sign, 1); // behind the sled, looking along the course's path
}

TEST_F(CameraTest, ButtonsCycleTheViewAndTheWatchedSled)
{
    start({SNSHIP_LOCAL, SNSHIP_DRONE});
    for (int32_t expected : {1, 0, 1}) {
        press(6);
        EXPECT_EQ(cam().watched, expected);
        EXPECT_EQ(cam().ship, snship_get_ship(expected));
        expect_near(*sncam_get_focus_point(), snship_get_ship(expected)->position, 0.0f);
    }
    for (int32_t expected : {1, 2, 3, 4, 5, 0}) {
        press(5);
        EXPECT_EQ(sncam_get_view_index(), expected);
    }
    debug_mode(SNGDBG_PATH); // the debug navigation has the buttons
    press(5);
    press(6);
    EXPECT_EQ(sncam_get_view_index(), 0);
    EXPECT_EQ(cam().watched, 1);
    sngdbg_exit();
    vboard_press(5); // held: one press
    vemko_step(3);
    EXPECT_EQ(sncam_get_view_index(), 1);
}

// In the air the height rises once more than 20 frames are counted, by at most 0.055 a frame,
// up to 9 above the rest height; a held count does not rise.
TEST_F(CameraTest, HeightRulesInTheAirAndOnLanding)
{
    start({SNSHIP_LOCAL});
    const float rest = 1.5f;
    ship()->ride_state = SNPHYSIC_AIR;
    cam().height = rest;
    float expected = rest;
    for (int32_t frame = 1; frame <= 90; frame++) {
        vemko_step(1);
        if (frame > 20)
            expected += std::min((frame - 20) * 0.001375f, 0.055f);
        ASSERT_NEAR(cam().height, expected, 1e-4f) << frame;
    }
    EXPECT_EQ(cam().air_count, 90);
    EXPECT_TRUE(ship()->flags & SNCAM_SHIP_IN_AIR);
    cam().height = rest + 8.99f;
    vemko_step(1);
    EXPECT_EQ(cam().height, rest + 9.0f);

    struct Hold {
        const char *name;
        int32_t hold;
        uint32_t flags;
    } holds[] = {{"hold word", 1, 0}, {"state bit", 0, SNCAM_SHIP_HOLD_AIR}};
    for (const Hold &h : holds) {
        SCOPED_TRACE(h.name);
        ship()->camera_hold = h.hold;
        ship()->flags |= h.flags;
        cam().height = rest;
        vemko_step(40);
        EXPECT_EQ(cam().air_count, 0);
        EXPECT_EQ(cam().height, rest);
        ship()->camera_hold = 0;
        ship()->flags &= ~h.flags;
    }

    // Landed: the flags change over and the height falls back toward the rest height.
    ship()->ride_state = SNPHYSIC_GROUND;
    cam().height = rest + 1.0f;
    vemko_step(1);
    EXPECT_FALSE(ship()->flags & SNCAM_SHIP_IN_AIR);
    EXPECT_TRUE(ship()->flags & SNCAM_SHIP_LANDING);
    EXPECT_FLOAT_EQ(cam().height, rest + 1.0f - 0.0145f);
    cam().height = rest + 0.05f;
    vemko_step(1);
    EXPECT_NEAR(cam().height, rest + 0.05f * (1.0f - 0.145f), 1e-6f);
    cam().height = rest - 0.5f; // below the rest height: back on it, the landing over
    vemko_step(1);
    EXPECT_EQ(cam().height, rest);
    EXPECT_FALSE(ship()->flags & SNCAM_SHIP_LANDING);
}

TEST_F(CameraTest, PitchRules)
{
    start({SNSHIP_LOCAL});
    struct Case {
        const char *name;
        int32_t state, ride;
        float slope, pitch, expected;
    } cases[] = {
        {"fly-in: the slope", GS_RACE_START, SNPHYSIC_GROUND, 0.2f, -0.3f, 0.2f},
        {"air, from below -0.5", GS_RACE, SNPHYSIC_AIR, 0.0f, -0.7f, -0.699f},
        {"air, just below -0.5", GS_RACE, SNPHYSIC_AIR, 0.0f, -0.5005f, -0.5f},
        {"air, from above 0", GS_RACE, SNPHYSIC_AIR, 0.0f, 0.1f, 0.096f},
        {"air, from between", GS_RACE, SNPHYSIC_AIR, 0.0f, -0.2f, -0.202f},
        {"air, just above -0.5", GS_RACE, SNPHYSIC_AIR, 0.0f, -0.499f, -0.5f},
        {"ground, down from a positive pitch", GS_RACE, SNPHYSIC_GROUND, 0.0f, 0.2f, 0.2f - 0.2f * 0.07f},
        {"ground, down from a negative pitch", GS_RACE, SNPHYSIC_GROUND, -0.3f, -0.1f, -0.1f - 0.2f * 0.03f},
        {"ground, up", GS_RACE, SNPHYSIC_GROUND, 0.2f, 0.0f, 0.006f},
        {"ground, up to 0.3", GS_RACE, SNPHYSIC_GROUND, 0.9f, 0.299f, 0.3f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sngame_set_game_state(c.state);
        ship()->ride_state = c.ride;
        ship()->forward.y = c.slope;
        cam().pitch = c.pitch;
        vemko_step(1);
        EXPECT_NEAR(cam().pitch, c.expected, 1e-6f);
    }
}

// A crash spin circles the sled and slows to rest near the side view; its end restores the view.
TEST_F(CameraTest, SpinViewSlowsNearTheSide)
{
    start({SNSHIP_LOCAL});
    cam().view = SNCAM_VIEW_FRONT;
    vemko_step(1);
    sncam_start_spin_view(2.0f, 0.01f, 0.02f);
    EXPECT_EQ(sncam_get_view_index(), SNCAM_VIEW_SPIN);
    static player_object rider;
    rider = player_object{};
    ship()->player = &rider;
    ship()->player->state = SNPLAYER_STATE_DOWN;
    math_matrix_copy(&ship()->player->matrix, &ship()->matrix);
    vemko_step(1);
    EXPECT_FLOAT_EQ(cam().spin_speed, 0.015f);
    EXPECT_FLOAT_EQ(cam().angle, 180.0f + 0.03f); // from the front view's angle
    for (int frame = 0; frame < 600; frame++)
        vemko_step(1);
    EXPECT_EQ(cam().spin_speed, 0.0f);
    EXPECT_GT(cam().angle, 45.0f);
    EXPECT_LT(cam().angle, 135.0f);
    EXPECT_NEAR(cam().distance_drift, 601 * 0.01f, 1e-3f); // rider down: the drifts grow
    EXPECT_NEAR(cam().rider_blend, 1.0f, 1e-6f);
    sncam_end_spin_view();
    EXPECT_EQ(sncam_get_view_index(), SNCAM_VIEW_FRONT);
    EXPECT_EQ(cam().spin_rate, 0.7f);
    EXPECT_EQ(cam().spin_speed, 1.0f);
    EXPECT_EQ(cam().distance_drift, 0.0f);
    ship()->player = nullptr;
}

// After a snap the first frame shows no sway, no bank and no zoom.
TEST_F(CameraTest, SnapDropsSwayBankAndZoom)
{
    start({SNSHIP_LOCAL});
    ship()->speed = 1.0f;
    ship()->yaw_rate = 0.8f;
    ship()->boost_time = 500.0f;
    vemko_step(120);
    const CameraInfo *c = camera_get_camera();
    EXPECT_GT(cam().speed_factor, 0.5f);
    EXPECT_NE(cam().bank, 0.0f);
    EXPECT_NE(c->viewDistance, 1.8f);
    sncam_snap();
    vemko_step(1);
    EXPECT_EQ(cam().speed_factor * cam().yaw_factor, 0.0f); // sway
    EXPECT_EQ(cam().bank, 0.0f);
    EXPECT_EQ(c->angle[0], 0.0f);
    EXPECT_EQ(c->viewDistance, 1.8f);
    EXPECT_EQ(c->distanceScale, 1.0f);
    EXPECT_EQ(cam().snap, 0);
}

// Outside the race the camera of a sled at rest stands still; moved, it glides over 45 frames.
TEST_F(CameraTest, BlendOver45Frames)
{
    start({SNSHIP_LOCAL}, GS_RACE_SETUP);
    vemko_step(3);
    const CameraInfo *c = camera_get_camera();
    const Vector from = c->position;
    ship()->position.x += 10.0f;
    math_matrix_set_translation(&ship()->matrix, &ship()->position);
    sncam_blend_over(45);
    vemko_step(1); // frame k shows (46 - k) / 45 of the way back
    expect_near(c->position, from, 1e-4f);
    vemko_step(22);
    EXPECT_NEAR(c->position.x, from.x + 10.0f * 22.0f / 45.0f, 1e-4f);
    vemko_step(23);
    EXPECT_NEAR(c->position.x, from.x + 10.0f, 1e-4f);
    EXPECT_EQ(cam().blend_left, 0);
}

// The far chase stands 20 back along the sled's body and 2.5 up, whatever the distance rules say.
TEST_F(CameraTest, FarChaseStandsTwentyBack)
{
    start({SNSHIP_LOCAL}, GS_RACE_SETUP);
    ship()->matrix = math_identity_matrix;
    cam().view = SNCAM_VIEW_FAR;
    for (float distance : {4.5f, 9.0f}) {
        SCOPED_TRACE(distance);
        cam().distance = distance;
        vemko_step(1);
        const CameraInfo *c = camera_get_camera();
        expect_near(c->position, {0.0f, 2.5f, -20.0f}, 0.0f);
        expect_near(c->target, {0.0f, 0.0f, 0.0f}, 0.0f);
    }
}

TEST_F(CameraTest, ZoomTargetsAndTheBoostQuake)
{
    start({SNSHIP_LOCAL, SNSHIP_DRONE});
    struct Case {
        const char *name;
        float boost, speed, sway_factors;
        uint32_t flags;
        float scale_target, zoom_target;
    } cases[] = {
        {"cruising", 0.0f, 0.5f, 0.0f, 0, 1.0f, 1.0f},
        {"popped", 0.0f, 0.5f, 0.0f, SNSHIP_FLAG_POP_WINDOW, 1.25f, 1.0f},
        {"boosting", 500.0f, 1.0f, 0.0f, 0, 1.2f, 0.75f},
        {"boosting slowly", 500.0f, 0.4f, 0.0f, 0, 1.0f, 1.0f},
        {"boosting in full sway", 500.0f, 1.0f, 1.0f, 0, 0.6f, 0.6f},
        {"cruising in full sway", 0.0f, 1.0f, 1.0f, 0, 0.6f, 0.6f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ship()->boost_time = c.boost;
        ship()->speed = c.speed;
        ship()->flags = c.flags;
        ship()->yaw_rate = c.sway_factors;
        cam().speed_factor = cam().yaw_factor = c.sway_factors;
        cam().zoom = cam().scale = {1.0f, 1.0f, 0.0f};
        vemko_step(1);
        EXPECT_FLOAT_EQ(cam().scale.target, c.scale_target);
        EXPECT_FLOAT_EQ(cam().zoom.target, c.zoom_target);
        EXPECT_EQ(camera_get_camera()->viewDistance, cam().zoom.value * 1.8f);
    }
    EXPECT_EQ(cam().quake.jolts, 0);

    // Faster than 1.25 a frame while boosting: the quake, and the wheel's rumble for the player's sled.
    for (int32_t entity : {1, 0}) {
        SCOPED_TRACE(entity);
        cam().ship = snship_get_ship(entity);
        cam().quake = {};
        snfback_rumble(0.0f);
        cam().ship->boost_time = 500.0f;
        cam().ship->velocity = {0.0f, 0.0f, -1.5f};
        vemko_step(1);
        EXPECT_EQ(cam().quake.jolts, 40);
        EXPECT_FLOAT_EQ(cam().quake.strength, 0.25f);
        EXPECT_FLOAT_EQ(snfback_get_rumble(), entity == 0 ? 0.5f : 0.0f);
    }
}

TEST_F(CameraTest, ShakeChannelsUpdateEveryIntervalAllAtOnce)
{
    start({SNSHIP_LOCAL});
    for (int32_t channel = 0; channel < SNCAM_SHAKE_CHANNELS; channel++)
        sncam_start_shake(channel, 90.0f, 10.0f, 1.0f + channel, 0.1f, 2);
    sncam_start_shake(4, 0.0f, 0.0f, 9.0f, 0.0f, 2); // no such channel
    EXPECT_EQ(sncam_get_shake_amplitude(4), 0.0f);
    std::vector<int> updates;
    for (int frame = 1; frame <= 8; frame++) {
        const float before[2] = {sncam_get_shake_amplitude(0), sncam_get_shake_amplitude(3)};
        vemko_step(1);
        const bool a = sncam_get_shake_amplitude(0) != before[0], b = sncam_get_shake_amplitude(3) != before[1];
        EXPECT_EQ(a, b) << frame;
        if (a)
            updates.push_back(frame);
    }
    EXPECT_EQ(updates, (std::vector<int>{2, 4, 6, 8}));
    EXPECT_FLOAT_EQ(sncam_get_shake_amplitude(1), 2.0f - 0.4f);
    EXPECT_FLOAT_EQ(cam().shake[1].output, std::sin(120.0f * 3.14159265f / 180.0f) * 1.7f);
    EXPECT_FLOAT_EQ(cam().shake[1].phase, 130.0f);

    sngame_set_game_state(GS_RACE_OVER); // after the finish nothing starts
    sncam_start_shake(0, 0.0f, 1.0f, 5.0f, 0.0f, 1);
    EXPECT_FLOAT_EQ(sncam_get_shake_amplitude(0), 0.6f);
}

TEST_F(CameraTest, QuakeStartsReplacesAndEnds)
{
    start({SNSHIP_LOCAL});
    sncam_start_shake(1, 0.0f, 10.0f, 1.0f, 0.0f, 1);
    sncam_start_quake(0.1f, 0.2f, 1.0f, 10, 2);
    EXPECT_EQ(sncam_get_shake_amplitude(1), 0.0f); // the quake stops the sine channels
    struct Case {
        const char *name;
        int32_t state;
        float horizontal, vertical, strength;
        int32_t jolts, frames;
        bool taken;
    } cases[] = {
        {"weaker", GS_RACE, 0.3f, 0.3f, 0.5f, 10, 2, false},
        {"as strong", GS_RACE, 0.2f, 0.5f, 1.0f, 3, 2, true},
        {"after the finish", GS_RACE_OVER, 0.3f, 0.3f, 2.0f, 10, 2, false},
        {"no jolts", GS_RACE, 0.3f, 0.3f, 2.0f, 0, 2, false},
        {"negative jolts", GS_RACE, 0.3f, 0.3f, 2.0f, -1, 2, false},
        {"a negative amplitude", GS_RACE, -0.3f, 0.3f, 2.0f, 10, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sngame_set_game_state(c.state);
        const sncam_quake_t before = cam().quake;
        sncam_start_quake(c.horizontal, c.vertical, c.strength, c.jolts, c.frames);
        const sncam_quake_t &q = cam().quake;
        if (c.taken) {
            EXPECT_EQ(q.horizontal, c.horizontal);
            EXPECT_EQ(q.jolts, c.jolts);
            EXPECT_FLOAT_EQ(q.loss, c.strength / c.jolts);
        } else {
            EXPECT_EQ(q.horizontal, before.horizontal);
            EXPECT_EQ(q.jolts, before.jolts);
        }
    }
    // Three jolts two frames apart, each smaller, within the amplitudes times the strength.
    sngame_set_game_state(GS_RACE);
    float strength = 1.0f;
    for (int jolt = 1; jolt <= 3; jolt++) {
        vemko_step(1);
        EXPECT_EQ(cam().quake.jolts, 4 - jolt);
        vemko_step(1);
        EXPECT_EQ(cam().quake.jolts, 3 - jolt);
        EXPECT_LE(std::fabs(cam().shake[1].output), 0.2f * strength);
        EXPECT_LE(std::fabs(cam().shake[3].output), 0.5f * strength);
        strength -= 1.0f / 3.0f;
    }
    EXPECT_EQ(cam().quake.strength, 0.0f);
    EXPECT_EQ(cam().shake[0].output, 0.0f);
    EXPECT_EQ(cam().shake[2].output, 0.0f);
    vemko_step(1); // the idle channels clear the rest
    EXPECT_EQ(cam().shake[1].output, 0.0f);
    EXPECT_EQ(cam().shake[3].output, 0.0f);
    sncam_start_quake(0.1f, 0.1f, 0.1f, 5, 0); // any strength once it is over; at least a frame a jolt
    EXPECT_EQ(cam().quake.frames_per_jolt, 1);
}

TEST_F(CameraTest, StatesAfterTheFinishPullBack)
{
    start({SNSHIP_LOCAL}, GS_RACE_OVER);
    const float height = cam().height, distance = cam().distance;
    vemko_step(10);
    EXPECT_NEAR(cam().height, height + 10 * 0.002f, 1e-5f);
    EXPECT_NEAR(cam().distance, distance + 10 * 0.006f, 1e-5f);
}

// The matrix is built at least 0.65 above the ground under the eye; a higher floor is reached
// 0.25 a frame, a lower one at once.
TEST_F(CameraTest, GroundClearance)
{
    start({SNSHIP_LOCAL}, GS_RACE_SETUP);
    cam().view = SNCAM_VIEW_TRACKSIDE;
    cam().trackside = sled_world(SLED_COURSE_X, 0.1f, 20.0f);
    vemko_step(2);
    EXPECT_FLOAT_EQ(camera_get_eye_position()->y, 0.65f);
    EXPECT_FLOAT_EQ(camera_get_camera()->position.y, 0.1f); // put back after the matrix

    const Vector over_ramp = sled_world(SLED_COURSE_X, 5.0f, 80.0f);
    Vector hit;
    snphysic_surface_t surface;
    ASSERT_TRUE(snphysic_probe_ground(&over_ramp, &hit, &surface, 5.0f));
    ASSERT_FLOAT_EQ(hit.y, 2.0f); // the ramp
    cam().trackside = sled_world(SLED_COURSE_X, 2.1f, 80.0f);
    std::vector<float> eye;
    for (int frame = 1; frame <= 9; frame++) {
        vemko_step(1);
        eye.push_back(camera_get_eye_position()->y);
    }
    const std::vector<float> expected = {2.1f, 2.1f, 2.1f, 2.1f, 2.1f, 2.15f, 2.4f, 2.65f, 2.65f};
    for (size_t i = 0; i < eye.size(); i++)
        EXPECT_NEAR(eye[i], expected[i], 1e-5f) << i + 1;

    cam().trackside = sled_world(SLED_COURSE_X, 0.1f, 20.0f);
    vemko_step(1);
    EXPECT_FLOAT_EQ(camera_get_eye_position()->y, 0.65f);
    debug_mode(SNGDBG_FREE); // free flight goes through the ground
    cam().trackside.y = -1.0f;
    vemko_step(1);
    EXPECT_FLOAT_EQ(camera_get_eye_position()->y, -1.0f);
}

TEST_F(CameraTest, DirectionSignFollowsTheLookAgainstThePath)
{
    start({SNSHIP_LOCAL});
    vemko_step(1);
    EXPECT_EQ(ship()->camera_sign, 1);
    cam().view = SNCAM_VIEW_FRONT;
    vemko_step(1);
    EXPECT_EQ(ship()->camera_sign, -1);
}

TEST_F(CameraTest, AttractShotLists)
{
    EXPECT_EQ(sncam_get_shot_list(25), sncam_get_shot_list(0));
    EXPECT_EQ(sncam_get_shot_list(-1), sncam_get_shot_list(0));
    EXPECT_EQ(sncam_get_shot_list(19), sncam_get_shot_list(2));
    const sncam_shot_t *shared = sncam_get_shot_list(2), *three = sncam_get_shot_list(3);
    int count = 0, differ = 0;
    for (; shared[count].frames; count++)
        differ += shared[count].view != three[count].view || shared[count].frames != three[count].frames;
    EXPECT_EQ(count, 16);
    EXPECT_EQ(differ, 1);
    EXPECT_EQ(three[14].frames, 120);

    // The demo on track 25 runs list 0: a frame of view 4 sets the spin going from 270.
    start({SNSHIP_DRONE}, GS_RACE, 25);
    EXPECT_EQ(cam().shots, sncam_get_shot_list(0));
    EXPECT_EQ(cam().shot_count, 15);
    EXPECT_EQ(cam().base_distance, 5.0f);
    EXPECT_EQ(cam().look_height, 1.75f);
    EXPECT_EQ(sncam_get_view_index(), SNCAM_VIEW_SPIN); // the creation's frame was view 4's
    EXPECT_EQ(cam().angle, 270.0f);
    vemko_step(1);
    EXPECT_FLOAT_EQ(cam().angle, 270.7f);
    int total = 0;
    for (const sncam_shot_t *s = sncam_get_shot_list(0); s->frames; s++)
        total += s->frames;
    vemko_step(total - 1); // round the list once: the spin shot again
    EXPECT_EQ(cam().shot, 1);
    EXPECT_EQ(cam().shot_frames, 180);
}

// View 6 stands near the drone path vertex nearest to where the sled will be halfway through the
// shot; missing paths are passed over; without any the predicted point stays. Then a random
// step aside and up.
TEST_F(CameraTest, TracksidePointFromTheDronePaths)
{
    PathVert far_verts[] = {{0.0f, 0.0f, -200.0f, 0, 0}, {0.0f, 0.0f, -300.0f, 0, 0}};
    PathVert near_verts[] = {{40.0f, 1.0f, -70.0f, 0, 0}, {8.0f, 2.0f, -80.0f, 0, 0}};
    PathInfo far_path{"far", 100.0f, 2, far_verts, nullptr}, near_path{"near", 10.0f, 2, near_verts, nullptr};
    struct Case {
        const char *name;
        int32_t count;
        Vector expected; // before the random step
    } cases[] = {
        {"paths 0 and 3", 4, {8.0f, 2.0f, -80.0f}},
        {"no paths", 0, sled_world(SLED_COURSE_X, 0.0f, 80.0f)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ai_drone_paths[0] = &far_path;
        ai_drone_paths[3] = &near_path;
        ai_drone_path_count = c.count;
        start({SNSHIP_DRONE}, GS_RACE, 4);      // list 4: view 6 is set up 119 + 1 + 120 + 180 frames on
        ship()->velocity = {0.0f, 0.0f, -1.0f}; // 60 on in half of view 6's 120 frames
        os_srand(11);
        int frames = 0;
        while (sncam_get_view_index() != SNCAM_VIEW_TRACKSIDE && frames++ < 1000)
            vemko_step(1);
        ASSERT_EQ(frames, 420);
        os_srand(11);
        Vector expected = c.expected;
        expected.x += math_rand_float(-3.0f, 3.0f);
        expected.y += math_rand_float(3.0f, 6.0f);
        expected.z += math_rand_float(-3.0f, 3.0f);
        expect_near(cam().trackside, expected, 0.0f);
        vemko_step(1);
        expect_near(camera_get_camera()->position, expected, 0.0f);
        killall(SNCAM_CLASS, 0xFFFF);
    }
}

// A thrown rider is followed only while neither line to it crosses the wall: the one from the
// sled's point on the racing line (x 5, d 149 here) and the one from where the camera had the
// rider last. The wall stands at x 15 over d 100..200; a line past its end goes by it.
TEST_F(CameraTest, AThrownRiderIsFollowedOnlyWhileNoLineToItCrossesAWall)
{
    struct Case {
        const char *name;
        float rider_x, rider_d, last_x, last_d;
        bool followed;
    } cases[] = {
        {"both lines clear", 10.0f, 150.0f, 12.0f, 150.0f, true},
        {"from the racing line through the wall, from the last point past its end", 20.0f, 210.0f, 12.0f, 205.0f, false},
        {"from the racing line past the wall's end, from the last point through it", 20.0f, 240.0f, 12.0f, 150.0f, false},
        {"both lines through the wall", 20.0f, 150.0f, 12.0f, 150.0f, false},
    };
    start({SNSHIP_LOCAL});
    put(0, SLED_COURSE_X, 150.0f, 180.0f);
    vemko_step(1);
    static player_object rider;
    rider = player_object{};
    rider.state = SNPLAYER_STATE_DOWN;
    ship()->player = &rider;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Vector at = sled_world(c.rider_x, 1.0f, c.rider_d), last = sled_world(c.last_x, 1.0f, c.last_d);
        rider.matrix = math_identity_matrix;
        math_matrix_set_translation(&rider.matrix, &at);
        cam().rider_point = last;
        vemko_step(1);
        expect_near(cam().rider_point, c.followed ? at : last, 0.0f);
    }
    ship()->player = nullptr;
}

// The view swings off a wall the sled scrapes, and off one it runs at steeply before the hit: the
// picture turns from the face while the sled can still be seen. The wall stands at x 15 facing
// the course; the sled at d 150, at a unit a frame.
TEST_F(CameraTest, TheViewSwingsOffAWallTheSledScrapesOrRunsAtSteeply)
{
    struct Case {
        const char *name;
        float x, degrees; // off the course's line toward the wall
        float speed;
        bool swings;
    } cases[] = {
        {"scraping it, standing", 13.5f, 0.0f, 0.0f, true},
        {"running straight at it, 7 frames off", 8.0f, 90.0f, 1.0f, true},
        {"running at it 40 degrees, 4 frames off", 12.5f, 40.0f, 1.0f, true},
        {"running straight at it, 12 frames off", 3.0f, 90.0f, 1.0f, false},
        {"closing on it at 20 degrees, 3 frames off", 12.0f, 20.0f, 3.0f, false},
        {"along it, 7 off", 8.0f, 0.0f, 1.0f, false},
    };
    const Vector origin = sled_world(0.0f, 0.0f, 0.0f), x1 = sled_world(1.0f, 0.0f, 0.0f), d1 = sled_world(0.0f, 0.0f, 1.0f);
    Vector across, along;
    math_vector_subtract(&across, &x1, &origin);
    math_vector_subtract(&along, &d1, &origin);
    start({SNSHIP_LOCAL});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(0, c.x, 150.0f, 180.0f);
        cam().wall_swing = 0.0f;
        const float r = c.degrees * std::numbers::pi_v<float> / 180.0f;
        ship()->velocity = {0.0f, 0.0f, 0.0f};
        math_vector_add_scaled(&ship()->velocity, &across, c.speed * std::sin(r));
        math_vector_add_scaled(&ship()->velocity, &along, c.speed * std::cos(r));
        vemko_step(1);
        EXPECT_EQ(cam().wall_swing > 0.0f, c.swings) << cam().wall_swing;
    }
}

} // namespace
