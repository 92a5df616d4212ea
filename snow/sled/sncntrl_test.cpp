#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "control.h"
#include "iolib/vboard.h"
#include "mathlib.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sncntrl.h"
#include "sntest.h"
#include "snship.h"

namespace
{
// The local sled as the control step sees it: a record with a rider of its own.
struct PlayerControls : testing::Test {
    snow_ship_t &ship = *snship_get_ship(0);
    player_object rider{};
    int32_t game_state = GS_RACE;
    int32_t cycle_mode = 0;

    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(true);
        vboard_reset();
        vboard_set_wheel(nullptr);
        control_init();
        sntest_reset();
        ship = snow_ship_t{};
        ship.player = &rider;
    }
    void TearDown() override
    {
        ship = snow_ship_t{};
        sngame_cycle_mode = 0;
        vemko_reset();
    }
    // Sets the wheel to a reading (0..255), the throttle to one, and reads a frame.
    void frame(int steering_reading, int throttle_reading)
    {
        vboard_set_analog(0, static_cast<uint32_t>(steering_reading) * 4);
        vboard_set_analog(1, static_cast<uint32_t>(throttle_reading) * 4);
        vemko_step(1);
        sngame_set_game_state(game_state);
        sngame_cycle_mode = cycle_mode;
        sncntrl_read_player_controls(&ship);
    }
};

// The wheel reading that gives a steering value.
int reading_for(float steering) { return static_cast<int>(steering * 127.5f + 127.5f + 0.5f); }
} // namespace

TEST_F(PlayerControls, ThrottleFloorAndSteeringDeadBand)
{
    struct Step {
        float wheel;
        int throttle_reading;
        float steering, throttle;
    } steps[] = {
        {0.30f, 25, 0.3f, 0.0f},                                  // 0.098 is below the floor
        {0.34f, 26, 0.3f, 0.101961f},                             // within 0.05 of the last step
        {0.36f, 255, 0.3f, 1.0f},                                 // 0.36 -> tenths, truncated
        {0.42f, 255, 0.4f, 1.0f},     {-0.55f, 255, -0.5f, 1.0f}, // truncated toward zero
    };
    ship.controls.steering = 0.0f;
    float prev_steering = 0.0f, prev_throttle = 0.0f;
    for (const Step &s : steps) {
        frame(reading_for(s.wheel), s.throttle_reading);
        EXPECT_NEAR(ship.controls.steering, s.steering, 1e-6) << s.wheel;
        EXPECT_NEAR(ship.controls.throttle, s.throttle, 1e-5) << s.wheel;
        EXPECT_EQ(ship.controls.prev_steering, prev_steering);
        EXPECT_EQ(ship.controls.prev_throttle, prev_throttle);
        prev_steering = ship.controls.steering;
        prev_throttle = ship.controls.throttle;
    }
}

// The debug navigation's hold of the throttle is tested with the navigation (sngdbg_test.cpp).
TEST_F(PlayerControls, GatedByStateAndRider)
{
    vboard_press(7);
    struct Case {
        int32_t state, rider;
        float auto_throttle;
        float throttle, steering;
        uint32_t buttons;
    } cases[] = {
        {9, 0, 0.0f, 0.6f, 0.5f, 0x80},
        {9, 0, 1.0f, 1.0f, 0.5f, 0x80}, // auto-throttle
        {9, 2, 1.0f, 0.0f, 0.0f, 0x80}, // rider down
        {8, 0, 1.0f, 0.0f, 0.0f, 0x80}, // starting: buttons only
        {5, 0, 0.0f, 0.0f, 0.0f, 0},
        {10, 0, 0.0f, 0.0f, 0.0f, 0}, // race over: the outside code says "game", the step does not
    };
    for (const Case &c : cases) {
        game_state = c.state;
        rider.state = c.rider;
        ship.auto_throttle = c.auto_throttle;
        ship.controls.steering = 0.0f;
        frame(reading_for(0.55f), 153);
        EXPECT_NEAR(ship.controls.throttle, c.throttle, 1e-6) << c.state << " " << c.rider;
        EXPECT_NEAR(ship.controls.steering, c.steering, 1e-6) << c.state << " " << c.rider;
        EXPECT_EQ(ship.controls.buttons, c.buttons) << c.state;
    }
}

TEST_F(PlayerControls, AttractDemoDrivesItself)
{
    vboard_press(7);
    sntest_set_demo_running(1);
    ship.controls = {0x80, 0, 0.2f, 0.0f, 0.4f, 0.0f};
    frame(0, 0);
    EXPECT_EQ(ship.controls.throttle, 1.0f);
    EXPECT_EQ(ship.controls.prev_throttle, 0.2f);
    EXPECT_EQ(ship.controls.steering, 0.0f);
    EXPECT_EQ(ship.controls.prev_steering, 0.4f);
    EXPECT_EQ(ship.controls.buttons, 0u);
    EXPECT_EQ(ship.controls.prev_buttons, 0x80u);
    game_state = 1;
    frame(0, 0);
    EXPECT_EQ(ship.controls.throttle, 0.0f);
}

TEST_F(PlayerControls, CycleModeTurnsTheWheelNowAndThen)
{
    cycle_mode = 1;
    os_srand(7);
    int turns = 0;
    float last = 0.0f;
    for (int n = 0; n < 2000; n++) {
        frame(255, 0);
        EXPECT_LE(std::fabs(ship.controls.steering), 0.7f);
        EXPECT_EQ(ship.controls.throttle, 1.0f);
        turns += ship.controls.steering != last;
        last = ship.controls.steering;
    }
    EXPECT_GT(turns, 50); // about one frame in 20
    EXPECT_LT(turns, 200);
}

// ---- Control shaping ----------------------------------------------------------------------

namespace
{
// A sled record as creation leaves it, racing on the ground with every attribute 1.0.
struct Shaping : testing::Test {
    snow_ship_t &ship = *snship_get_ship(0);
    std::vector<PathVert> verts;
    PathInfo path{};

    void SetUp() override
    {
        sntest_reset();
        sngame_set_clamp_turn(0);
        sngame_set_game_state(GS_RACE);
        make(SNSHIP_LOCAL);
    }
    void TearDown() override
    {
        Pathlib_ClearCurrentPath();
        ship = snow_ship_t{};
    }
    void make(int32_t type)
    {
        ship = snow_ship_t{};
        ship.type = type;
        snphysic_init_physics(&ship.physics, 0, type);
        bool carves = type == SNSHIP_LOCAL || type == SNSHIP_REMOTE;
        ship.carve1 = carves ? ship.physics.carve1 : 0.0f;
        ship.carve2 = carves ? ship.physics.carve2 : 0.0f;
        ship.drag = ship.physics.drag;
        ship.turn_boost = ship.low_speed_turn = 1.0f;
        ship.carve_sound = 1000;
        ship.path_index = -1;
        ship.matrix = math_identity_matrix;
        ship.forward = {0.0f, 0.0f, 1.0f};
        for (float &m : ship.attributes.mult)
            m = 1.0f;
    }
    void steering(float now, float before = 0.0f)
    {
        ship.controls.steering = now;
        ship.controls.prev_steering = before;
    }
    // A current path of points along the x/z plane.
    void use_path(std::vector<Vector> points)
    {
        verts.clear();
        for (const Vector &p : points)
            verts.push_back({p.x, p.y, p.z, 0, 0});
        path.numVerts = static_cast<int>(verts.size());
        path.verts = verts.data();
        Pathlib_SetCurrentPath(&path);
    }
    int carve_sounds() const
    {
        int n = 0;
        for (const std::string &call : sntest_log())
            n += call.rfind("audio_thunk_SoundCall(standfxw, 107,", 0) == 0 ||
                 call.rfind("audio_thunk_SoundCall(standfxw, 108,", 0) == 0;
        return n;
    }
};

TEST_F(Shaping, TurnRateDecaysToExactlyZeroInsideTheDeadBand)
{
    const float expected[] = {0.225f, 0.15f, 0.075f};
    for (int32_t state : {GS_RACE, GS_RACE_START}) {
        SCOPED_TRACE(state);
        sngame_set_game_state(state);
        ship.yaw_rate = 0.3f;
        steering(0.05f, 0.05f);
        int frames = 0;
        while (ship.yaw_rate != 0.0f && frames < 5) {
            sncntrl_compute_turn(&ship);
            if (frames < 3) {
                EXPECT_NEAR(ship.yaw_rate, expected[frames], 1e-6f);
            }
            frames++;
        }
        EXPECT_EQ(ship.yaw_rate, 0.0f);
        ship.yaw_rate = -0.05f;
        sncntrl_compute_turn(&ship);
        EXPECT_EQ(ship.yaw_rate, 0.0f); // stops at 0 from below too
    }
}

// Full lock grows the turn rate by the ramped step up to the ramped limit; the heading turns the
// other way and the axes follow it.
TEST_F(Shaping, FullLockTurnsAndTheAxesFollowTheHeading)
{
    ship.heading = 90.0f;
    ship.speed = 1.0f;
    steering(1.0f, 1.0f);
    sncntrl_compute_turn(&ship);
    // r = 1.0 (capped), k = 0.99 after a held frame: g = 1.0 x (-0.01 + 1.4) = 1.39.
    EXPECT_NEAR(ship.physics.turn_sharpness, 0.99f, 1e-6f);
    EXPECT_NEAR(ship.yaw_rate, 0.06f * 1.39f, 1e-6f);
    float turned = 0.06f * 1.39f * ship.low_speed_turn;
    EXPECT_NEAR(ship.heading, 90.0f - turned, 1e-4f);
    float rad = (90.0f - turned) * 3.14159265f / 180.0f;
    EXPECT_NEAR(ship.forward.x, std::sin(rad), 1e-4f);
    EXPECT_NEAR(ship.forward.z, std::cos(rad), 1e-4f);
    EXPECT_NEAR(ship.side.x, std::cos(rad), 1e-4f);
    EXPECT_NEAR(ship.side.z, -std::sin(rad), 1e-4f);
    for (int i = 0; i < 200; i++)
        sncntrl_compute_turn(&ship);
    float limit = 1.4f * (1.0f * (0.45f - 1.0f) + 1.4f); // b x g at the sharpness floor
    EXPECT_NEAR(ship.yaw_rate, limit, 1e-5f);
}

TEST_F(Shaping, SharpnessAndResponseStayInTheirLimits)
{
    struct Case {
        int32_t ride;
        float steer, prev;
        float response, sharpness; // after many frames
    } cases[] = {
        {SNPHYSIC_GROUND, 0.8f, 0.8f, 1.0f, 0.45f},  // held: sharpness falls to its floor
        {SNPHYSIC_GROUND, 0.8f, -0.8f, 1.0f, 1.0f},  // swapped sides every frame: eases back
        {SNPHYSIC_GROUND, 0.05f, 0.05f, 1.0f, 1.0f}, // inside the band
        {SNPHYSIC_LANDING, 0.8f, 0.8f, 1.0f, 0.45f}, // landing steers as on the ground
        {SNPHYSIC_AIR, 0.8f, 0.8f, 0.125f, 1.0f},    // in the air: response falls to its floor
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ride);
        make(SNSHIP_LOCAL);
        ship.ride_state = c.ride;
        ship.physics.turn_sharpness = 0.7f;
        ship.physics.steer_response = 0.5f;
        steering(c.steer, c.prev);
        for (int i = 0; i < 100; i++)
            sncntrl_compute_turn(&ship);
        EXPECT_FLOAT_EQ(ship.physics.steer_response, c.response);
        EXPECT_FLOAT_EQ(ship.physics.turn_sharpness, c.sharpness);
    }
    make(SNSHIP_LOCAL); // out of the race, sharpness goes back to 1.0 at once
    sngame_set_game_state(GS_RACE_OVER);
    ship.physics.turn_sharpness = 0.5f;
    sncntrl_compute_turn(&ship);
    EXPECT_EQ(ship.physics.turn_sharpness, 1.0f);
}

TEST_F(Shaping, HeadingWrapsIntoTheCircle)
{
    const float cases[][2] = {{361.0f, 1.0f}, {-1.0f, 359.0f}, {360.0f, 360.0f}, {0.0f, 0.0f}};
    for (const auto &c : cases) {
        ship.heading = c[0];
        ship.yaw_rate = 0.0f;
        sncntrl_compute_turn(&ship);
        EXPECT_FLOAT_EQ(ship.heading, c[1]) << c[0];
    }
}

TEST_F(Shaping, LowSpeedFactor)
{
    const float cases[][2] = {
        // speed as a share of top speed, factor
        {0.0f, 1.75f},
        {0.1f, 1.0f + 0.75f * 0.729f},     // 0.729 stays
        {0.12f, 1.0f + 0.75f * 0.215671f}, // 0.681: squared, and again below 0.5
        {0.2f, 1.0f + 0.75f * 0.0687195f}, // 0.512
        {1.0f, 1.0f},
        {1.5f, 1.0f}, // above top speed the cube is negative: clamped to 0
    };
    for (const auto &c : cases) {
        ship.speed = c[0] * ship.physics.top_speed;
        sncntrl_compute_turn(&ship);
        EXPECT_NEAR(ship.low_speed_turn, c[1], 1e-5f) << c[0];
    }
}

TEST_F(Shaping, SteeringActivityBoostsTheTurn)
{
    ship.attributes.mult[4] = 1.2f;
    steering(0.5f, -0.5f); // a change of 1.0: ten frames of activity
    sncntrl_compute_turn(&ship);
    EXPECT_FLOAT_EQ(ship.turn_activity, 9.0f);
    EXPECT_FLOAT_EQ(ship.turn_boost, 1.0f + 0.08f * 1.2f);
    steering(0.5f, 0.5f);
    for (int i = 0; i < 9; i++)
        sncntrl_compute_turn(&ship);
    EXPECT_EQ(ship.turn_activity, 0.0f);
    EXPECT_NEAR(ship.turn_boost, 1.096f + 9 * (0.096f - 0.03f), 1e-5f);
    for (int i = 0; i < 100; i++)
        sncntrl_compute_turn(&ship);
    EXPECT_EQ(ship.turn_boost, 1.0f); // decays to 1.0, no further
    // Swinging the wheel every frame keeps the count at its cap and the boost at its own.
    for (int i = 0; i < 60; i++)
        steering(i % 2 ? 0.5f : -0.5f, i % 2 ? -0.5f : 0.5f), sncntrl_compute_turn(&ship);
    EXPECT_FLOAT_EQ(ship.turn_activity, 9.0f);
    EXPECT_FLOAT_EQ(ship.turn_boost, 1.75f * 1.2f);
}

// The path clamp keeps the turn while the sled faces along the path and stops it once it faces
// away; paths too short to have a direction, and zero-length ones, leave the turn alone.
TEST_F(Shaping, PathClampFactor)
{
    sngame_set_clamp_turn(1);
    struct Case {
        const char *name;
        std::vector<Vector> points;
        int32_t index;
        Vector forward;
        float factor;
    } cases[] = {
        {"no path", {}, 0, {1, 0, 0}, 1.0f},
        {"one vertex", {{0, 0, 0}}, 0, {1, 0, 0}, 1.0f},
        {"two vertices, along", {{0, 0, 0}, {0, 0, 10}}, 0, {0, 0, 1}, 1.0f},
        {"two vertices, across", {{0, 0, 0}, {0, 0, 10}}, 0, {1, 0, 0}, 0.0f},
        {"index past the end reads the last segment", {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}, 7, {1, 0, 0}, 1.0f},
        {"zero-length segment", {{5, 0, 5}, {5, 0, 5}}, 0, {1, 0, 0}, 1.0f},
        {"facing straight up", {{0, 0, 0}, {0, 0, 10}}, 0, {0, 1, 0}, 1.0f},
        {"no path index", {{0, 0, 0}, {0, 0, 10}}, -1, {1, 0, 0}, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make(SNSHIP_LOCAL);
        if (c.points.empty())
            Pathlib_ClearCurrentPath();
        else
            use_path(c.points);
        ship.path_index = c.index;
        ship.speed = 1.0f;
        steering(1.0f, 1.0f);
        Vector forward = c.forward;
        ship.forward = forward;
        // The axes are rebuilt from the heading, so the forward copy is set again before each turn.
        sncntrl_compute_turn(&ship);
        float unclamped = 0.06f * 1.39f;
        EXPECT_NEAR(ship.yaw_rate, unclamped * c.factor, 1e-6f);
        EXPECT_FALSE(std::isnan(ship.heading));
    }
    make(SNSHIP_DRONE); // drones are never clamped
    use_path({{0, 0, 0}, {0, 0, 10}});
    ship.path_index = 0;
    ship.forward = {1, 0, 0};
    ship.speed = 1.0f;
    steering(1.0f, 1.0f);
    sncntrl_compute_turn(&ship);
    EXPECT_GT(ship.yaw_rate, 0.0f);
}

TEST_F(Shaping, DriveSpeed)
{
    const float top = 1.25f, up = 0.007f / 1.25f, down = 0.014f / 1.25f, drag = 0.009f;
    struct Case {
        const char *name;
        int32_t state, ride, trick, surface, flash;
        float throttle, drive; // drive in units of top speed
        float expected;
    } cases[] = {
        {"ramps up", GS_RACE, SNPHYSIC_GROUND, 0, 0, 0, 1.0f, 0.5f, 0.5f + up},
        {"up to the throttle", GS_RACE, SNPHYSIC_GROUND, 0, 0, 0, 0.501f, 0.5f, 0.501f},
        {"ramps down", GS_RACE, SNPHYSIC_GROUND, 0, 0, 0, 0.0f, 0.5f, 0.5f - down},
        {"down to the throttle", GS_RACE, SNPHYSIC_GROUND, 0, 0, 0, 0.499f, 0.5f, 0.499f},
        {"surface 1 keeps a crawl", GS_RACE, SNPHYSIC_GROUND, 0, 1, 0, 0.0f, 0.0f, up},
        {"surface 1 above the crawl", GS_RACE, SNPHYSIC_GROUND, 0, 1, 0, 0.0f, 0.9f, 0.9f},
        {"landing drives", GS_RACE, SNPHYSIC_LANDING, 0, 0, 0, 1.0f, 0.5f, 0.5f + up},
        {"in the air: drag", GS_RACE, SNPHYSIC_AIR, 0, 0, 0, 1.0f, 0.5f, 0.5f - drag / top},
        {"flashing in the air drives", GS_RACE, SNPHYSIC_AIR, 0, 0, 5, 1.0f, 0.6f, 0.6f + up},
        {"in a trick: drag", GS_RACE, SNPHYSIC_GROUND, 1, 0, 0, 1.0f, 0.5f, 0.5f - drag / top},
        {"before the race: drag", GS_RACE_START, SNPHYSIC_GROUND, 0, 0, 0, 1.0f, 0.001f, 0.0f},
        {"flashing keeps half", GS_RACE, SNPHYSIC_GROUND, 0, 0, 5, 0.0f, 0.2f, 0.5f},
        {"flashing, not racing", GS_RACE_OVER, SNPHYSIC_GROUND, 0, 0, 5, 0.0f, 0.0f, 0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make(SNSHIP_LOCAL);
        sngame_set_game_state(c.state);
        ship.ride_state = c.ride;
        ship.trick_state = c.trick;
        ship.surface_kind = c.surface;
        ship.flash_count = c.flash;
        ship.controls.throttle = c.throttle;
        ship.drive_speed = c.drive * top;
        ship.drive_timer = 0.01f;
        sncntrl_smooth_throttle(&ship);
        EXPECT_NEAR(ship.drive_speed, c.expected * top, 1e-5f);
        EXPECT_EQ(ship.drive_timer, 0.0f);
    }
}

TEST_F(Shaping, Carve)
{
    struct Case {
        const char *name;
        int32_t type, ride;
        float speed_share, steer, throttle, prev_throttle;
        float strength;
        int32_t kind;
        bool queued;
    } cases[] = {
        {"40 % with full steering", SNSHIP_LOCAL, SNPHYSIC_GROUND, 0.4f, 1.0f, 1.0f, 1.0f, 0.08f, SNPHYSIC_DRIVE, true},
        {"capped at parameter 2", SNSHIP_LOCAL, SNPHYSIC_GROUND, 2.5f, 1.0f, 1.0f, 1.0f, 0.4f, SNPHYSIC_DRIVE, true},
        {"a drone never carves", SNSHIP_DRONE, SNPHYSIC_GROUND, 0.9f, 1.0f, 1.0f, 1.0f, 0.0f, SNPHYSIC_DRIVE, true},
        {"too slow", SNSHIP_LOCAL, SNPHYSIC_GROUND, 0.3f, 1.0f, 1.0f, 1.0f, 0.0f, 0, false},
        {"in the air", SNSHIP_LOCAL, SNPHYSIC_AIR, 0.9f, 1.0f, 1.0f, 1.0f, 0.0f, 0, false},
        {"landing", SNSHIP_LOCAL, SNPHYSIC_LANDING, 0.9f, 1.0f, 1.0f, 1.0f, 0.0f, 0, false},
        {"sharp throttle change", SNSHIP_LOCAL, SNPHYSIC_GROUND, 0.1f, 0.0f, 1.0f, 0.7f, 0.2f, SNPHYSIC_PUSH, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make(c.type);
        ship.ride_state = c.ride;
        ship.speed = c.speed_share * ship.physics.top_speed;
        ship.controls = {0, 0, c.throttle, c.prev_throttle, c.steer, c.steer};
        ship.carve_strength = 0.5f;
        sncntrl_throttle_push(&ship);
        EXPECT_NEAR(ship.carve_strength, c.strength, 1e-6f);
        // The local sled's first carve considers the sound and restarts the count.
        EXPECT_EQ(ship.carve_sound, c.queued && c.type == SNSHIP_LOCAL ? 0 : 1001);
        const snphysic_impulse_t &slot = ship.impulses[0];
        if (!c.queued || c.strength == 0.0f) {
            EXPECT_EQ(slot.weight, 0.0f); // nothing, or a weightless slot that stays free
            continue;
        }
        EXPECT_EQ(slot.kind, c.kind);
        EXPECT_NEAR(slot.weight, c.strength, 1e-6f);
        EXPECT_NEAR(slot.decay, c.kind == SNPHYSIC_PUSH ? 0.009f * 0.2f : 0.009f, 1e-7f);
        EXPECT_NEAR(slot.direction.z, 1.0f, 1e-6f); // forward plus n times the matrix's third column
    }
}

// A local sled carving hard considers the sound every 16 frames (the first carve at once);
// other sleds and gentle carves are silent.
TEST_F(Shaping, CarveSoundEvery16Frames)
{
    struct Case {
        int32_t type;
        float steer, drive;
        int sounds;
    } cases[] = {
        {SNSHIP_LOCAL, 1.0f, 1.0f, 3},
        {SNSHIP_LOCAL, 0.5f, 1.0f, 0}, // 0.5 x 0.2 x 0.9 = 0.09, not above 0.16
        {SNSHIP_LOCAL, 1.0f, 0.5f, 0}, // drive speed not above 0.6
        {SNSHIP_REMOTE, 1.0f, 1.0f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        sntest_reset();
        make(c.type);
        ship.speed = 0.9f * ship.physics.top_speed;
        ship.drive_speed = c.drive;
        ship.controls = {0, 0, 1.0f, 1.0f, c.steer, c.steer};
        for (int frame = 1; frame <= 48; frame++)
            sncntrl_throttle_push(&ship);
        EXPECT_EQ(carve_sounds(), c.sounds);
    }
}
} // namespace
