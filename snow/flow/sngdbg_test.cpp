// The debug navigation in step mode: its process run by the scheduler over a path the test makes,
// the local sled's buttons and the board's throttle as the cabinet gives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "camera.h"
#include "control.h"
#include "iolib/vboard.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sncam.h"
#include "sncntrl.h"
#include "sntest.h"
#include "sngame.h"
#include "sngdbg.h"
#include "snship.h"
#include "testlib.h"

namespace
{
struct DebugNavigation : testing::Test {
    std::vector<PathVert> verts;
    PathInfo path{};
    snow_ship_t &ship = *snship_get_ship(snship_get_local_ship());

    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(true);
        vboard_reset();
        control_init();
        sntest_reset();
        ship = snow_ship_t{};
        ship.type = SNSHIP_LOCAL;
        sngame_set_game_state(GS_RACE);
        make_path(40);
        setenv("GAME_DEBUG_USE", "1", 1);
    }
    void TearDown() override
    {
        sngdbg_exit();
        for (const char *name : {"GAME_DEBUG_USE", "GAME_DEBUG_STEPS", "GAME_DEBUG_VERBOSE", "GAME_DEBUG_FORWARD"})
            unsetenv(name);
        Pathlib_ClearCurrentPath();
        ship = snow_ship_t{};
        camera_reset();
        vemko_reset();
    }
    // Vertex i at x = i, z = -2i, in sector i / 10 (sector -1 for vertices 20..29).
    void make_path(int count)
    {
        verts.clear();
        for (int i = 0; i < count; i++)
            verts.push_back({static_cast<float>(i), 3.0f, -2.0f * i, i / 10 == 2 ? -1 : i / 10, 0});
        path.numVerts = count;
        path.verts = verts.data();
        Pathlib_SetCurrentPath(&path);
    }
    // A new press of the button bits in this pass.
    void press(uint32_t bits)
    {
        ship.controls.prev_buttons = 0;
        ship.controls.buttons = bits;
        vemko_step(1);
        ship.controls.prev_buttons = bits;
    }
    static bool running() { return existp(SNGDBG_PROCESS_CLASS, 0xFFFF) != 0; }
};

TEST_F(DebugNavigation, WithoutTheSettingNothingRuns)
{
    unsetenv("GAME_DEBUG_USE");
    sngdbg_init();
    vemko_step(1);
    EXPECT_EQ(sngdbg_get_mode(), SNGDBG_OFF);
    EXPECT_FALSE(running());
    Vector p, d;
    EXPECT_EQ(sngdbg_get_pending_location(&p, &d), 0);
    press(SNGDBG_BUTTON_FORWARD);
    EXPECT_EQ(sngdbg_get_pending_location(&p, &d), 0);
    sngdbg_exit();
    EXPECT_TRUE(sntest_log().empty()); // no camera snap, nothing at all
}

TEST_F(DebugNavigation, InitAndExitWithVerboseLines)
{
    setenv("GAME_DEBUG_VERBOSE", "1", 1);
    setenv("GAME_DEBUG_STEPS", "7", 1);
    CapturedOutput out;
    sngdbg_init();
    EXPECT_EQ(out.text(), "Initing in-game debug mode\nUsing 7 steps for navigation\n");
    EXPECT_EQ(sngdbg_get_mode(), SNGDBG_PATH);
    EXPECT_TRUE(running());
    out.clear();
    ship.position = {1.5f, 2.0f, -3.0f};
    ship.path_index = 4;
    vemko_step(1);
    EXPECT_EQ(out.text(), "SHIP LOC: 1.500000 2.000000 -3.000000 PPNT: 4\n");
    out.clear();
    sngdbg_exit();
    EXPECT_EQ(out.text(), "Exiting in-game debug mode\n");
    EXPECT_FALSE(running());
    EXPECT_EQ(sngdbg_get_mode(), SNGDBG_OFF);
    setenv("GAME_DEBUG_STEPS", "0", 1); // below 1: the default
    sngdbg_init();
    ship.path_index = 0;
    press(SNGDBG_BUTTON_FORWARD);
    EXPECT_EQ(ship.path_index, 25);
}

// Jumps of 25 on paths of 40 and 20 vertices (and none on shorter ones): where they land, which
// way the sled then faces, and the sector it takes.
TEST_F(DebugNavigation, JumpsNearBothEndsAndOnShortPaths)
{
    const Vector along = {0.4472136f, 0.0f, -0.8944272f};
    struct Case {
        const char *name;
        int count;
        int32_t from;
        uint32_t button;
        int32_t to; // -1: no jump
        int32_t sector;
    } cases[] = {
        {"forward", 40, 10, SNGDBG_BUTTON_FORWARD, 35, 3},
        {"forward onto the last vertex", 40, 14, SNGDBG_BUTTON_FORWARD, 39, 3},
        {"forward past the last vertex", 40, 15, SNGDBG_BUTTON_FORWARD, 1, 0},
        {"forward from the last vertex", 40, 39, SNGDBG_BUTTON_FORWARD, 1, 0},
        {"forward from no vertex", 40, -1, SNGDBG_BUTTON_FORWARD, 24, 7}, // sector -1: kept
        {"back", 40, 30, SNGDBG_BUTTON_BACKWARD, 5, 0},
        {"back before the first", 40, 10, SNGDBG_BUTTON_BACKWARD, 15, 1},
        {"back onto vertex 1", 40, 26, SNGDBG_BUTTON_BACKWARD, 1, 0},
        {"back on a short path", 20, 5, SNGDBG_BUTTON_BACKWARD, 1, 0},
        {"forward on a short path", 20, 0, SNGDBG_BUTTON_FORWARD, 1, 0},
        {"three vertices", 3, 1, SNGDBG_BUTTON_FORWARD, 1, 0},
        {"two vertices", 2, 0, SNGDBG_BUTTON_FORWARD, -1, 7},
        {"one vertex", 1, 0, SNGDBG_BUTTON_BACKWARD, -1, 7},
    };
    sngdbg_init();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make_path(c.count);
        sntest_reset();
        sncam_init();
        ship.path_index = c.from;
        ship.sector = 7;
        press(c.button);
        Vector p, d;
        if (c.to < 0) {
            EXPECT_EQ(sngdbg_get_pending_location(&p, &d), 0);
            EXPECT_EQ(ship.path_index, c.from);
            EXPECT_EQ(sncam_get_state()->snap, 0);
            continue;
        }
        EXPECT_EQ(ship.path_index, c.to);
        EXPECT_EQ(ship.sector, c.sector);
        EXPECT_EQ(sncam_get_state()->snap, 1); // the camera drops its easing for the jump
        ASSERT_EQ(sngdbg_get_pending_location(&p, &d), 1);
        EXPECT_EQ(p.x, static_cast<float>(c.to));
        EXPECT_EQ(p.y, 3.0f); // no ground under it: the vertex's height
        EXPECT_EQ(p.z, -2.0f * c.to);
        EXPECT_NEAR(d.x, along.x, 1e-6f);
        EXPECT_NEAR(d.z, along.z, 1e-6f);
        EXPECT_EQ(sngdbg_get_pending_location(&p, &d), 0); // handed out once
    }
}

TEST_F(DebugNavigation, HeldButtonsJumpOnce)
{
    sngdbg_init();
    ship.path_index = 0;
    press(SNGDBG_BUTTON_FORWARD);
    vemko_step(3); // still held
    EXPECT_EQ(ship.path_index, 25);
}

// Free flight: the camera flies from where it was, turned by the wheel, moved by the board's
// throttle, raised and lowered by the buttons; the sled's throttle is held at 0 and its sector
// follows the camera; a second press puts the camera back.
TEST_F(DebugNavigation, FreeFlightMovesTheCameraAndASecondPressRestoresIt)
{
    setenv("GAME_DEBUG_FORWARD", "2.0", 1);
    CameraInfo *camera = camera_get_camera();
    camera->position = {10.0f, 5.0f, -20.0f};
    camera->target = {10.0f, 5.0f, -24.0f};
    camera_compute_camera_matrix();
    const CameraInfo before = *camera;
    vboard_set_analog(CONTROL_CHANNEL_THROTTLE, 1020); // full
    vboard_set_analog(CONTROL_CHANNEL_STEERING, 510);  // centred
    sngdbg_init();
    ship.path_index = 3;
    press(SNGDBG_BUTTON_FREE);
    EXPECT_EQ(sngdbg_get_mode(), SNGDBG_FREE);
    EXPECT_EQ(camera->upScale, 1.0f);
    EXPECT_EQ(camera->distanceScale, 1.8f);
    EXPECT_EQ(camera->position.z, -20.0f);
    EXPECT_EQ(camera->target.z, -21.0f); // one unit along the saved direction
    vemko_step(1);                       // flies 2.0 along -z
    EXPECT_FLOAT_EQ(camera->position.z, -22.0f);
    EXPECT_FLOAT_EQ(camera->target.z, -23.0f);
    EXPECT_EQ(ship.sector, 1);                                             // the path's vertex 11 (z = -22) is nearest
    ship.controls.buttons = SNGDBG_BUTTON_FORWARD | SNGDBG_BUTTON_REVERSE; // up, backwards
    vemko_step(1);
    EXPECT_FLOAT_EQ(camera->position.y, 5.5f);
    EXPECT_FLOAT_EQ(camera->position.z, -20.0f);
    EXPECT_EQ(sngdbg_get_mode(), SNGDBG_FREE); // held, not a new press
    ship.controls.buttons = 0;
    ship.controls.steering = -0.9f; // yaw +0.9 degrees a frame
    vemko_step(100);
    EXPECT_NE(camera->position.x, 10.0f); // turned off the straight line
    Vector pending, direction;
    EXPECT_EQ(sngdbg_get_pending_location(&pending, &direction), 0); // not in free flight
    sncntrl_read_player_controls(&ship);
    EXPECT_EQ(ship.controls.throttle, 0.0f); // held at 0 while the camera flies
    press(SNGDBG_BUTTON_FREE);
    EXPECT_EQ(sngdbg_get_mode(), SNGDBG_PATH);
    EXPECT_EQ(camera->position.x, before.position.x);
    EXPECT_EQ(camera->position.z, before.position.z);
    EXPECT_EQ(camera->target.z, before.target.z);
    EXPECT_EQ(camera->distanceScale, before.distanceScale);
    sncntrl_read_player_controls(&ship);
    EXPECT_EQ(ship.controls.throttle, 1.0f);
}

TEST_F(DebugNavigation, WithoutAPathTheProcessEnds)
{
    Pathlib_ClearCurrentPath();
    CapturedOutput out;
    sngdbg_init();
    vemko_step(1);
    EXPECT_NE(out.text().find("sngdbg_proc ERROR : NULL path\n"), std::string::npos);
    EXPECT_FALSE(running());
}
} // namespace
