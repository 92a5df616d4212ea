/*
 * Checks the per-frame read of throttle, steering and buttons in sncntrl_read_player_controls. The
 * file defines its own small snow_ship_t and the sled, attract and debug queries that the read
 * calls, all answering from plain variables. A test sets those variables and then calls frame(),
 * which puts wheel and throttle readings on the virtual board, advances one step, passes on the
 * game state and cycle mode, and reads the controls. The controls stay in the fixture's sled from
 * frame to frame, which the previous values and the steering dead band depend on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "control.h"
#include "iolib/vboard.h"
#include "os/osrand.h"
#include "pc/vemko/vemko.h"
#include "pc/vemko/vemko_host.h"
#include "sncntrl.h"

// The sled and the game around it, as the control step sees them.
struct snow_ship_t {
    sncntrl_controls_t controls;
    float auto_throttle;
    int32_t rider_state;
};
// These queries stand outside the unnamed namespace because the control code has to link to them.
sncntrl_controls_t *snship_get_controls(snow_ship_t *ship) { return &ship->controls; }
float snship_get_auto_throttle(const snow_ship_t *ship) { return ship->auto_throttle; }
int32_t snship_get_rider_state(const snow_ship_t *ship) { return ship->rider_state; }

namespace
{
// The first two reach the game only when frame() copies them. The other two are read directly by
// the functions below.
int32_t game_state, cycle_mode, attract, debug_mode;
} // namespace

int32_t snatt_attract_game_running() { return attract; }
int32_t sngdbg_get_mode() { return debug_mode; }

namespace
{
struct PlayerControls : testing::Test {
    snow_ship_t ship{};
    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(true);
        vboard_reset();
        vboard_set_wheel(nullptr);
        control_init();
        // Racing is the default, since in the other states throttle and steering are held at zero.
        game_state = GS_RACE;
        cycle_mode = attract = debug_mode = 0;
    }
    void TearDown() override { vemko_reset(); }
    // Sets the wheel to a reading (0..255), the throttle to one, and reads a frame.
    void frame(int steering_reading, int throttle_reading)
    {
        // Scales a reading of 0..255 to the board's wider range, so 255 is set as 1020.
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
    // The steps depend on their order, as each is measured against the steering the last one left.
    // A wheel of 0.36 becomes reading 173, or about 0.357: that is more than 0.05 from 0.3, so it
    // is taken, but it truncates to 0.3 again. 0.42 becomes 181, about 0.420, and moves the
    // steering to 0.4.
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

TEST_F(PlayerControls, GatedByStateRiderAndDebugMode)
{
    // Switch 7 shows up as bit 7, the 0x80 in the table. It is held through all cases, so a 0
    // there means that the state shut the buttons off.
    vboard_press(7);
    struct Case {
        int32_t state, rider, debug;
        float auto_throttle;
        float throttle, steering;
        uint32_t buttons;
    } cases[] = {
        {9, 0, 0, 0.0f, 0.6f, 0.5f, 0x80}, {9, 0, 0, 1.0f, 1.0f, 0.5f, 0x80}, // auto-throttle
        {9, 0, 3, 0.0f, 0.0f, 0.5f, 0x80},                                    // debug navigation holds the throttle
        {9, 2, 0, 1.0f, 0.0f, 0.0f, 0x80},                                    // rider down
        {8, 0, 0, 1.0f, 0.0f, 0.0f, 0x80},                                    // starting: buttons only
        {5, 0, 0, 0.0f, 0.0f, 0.0f, 0},
        {10, 0, 0, 0.0f, 0.0f, 0.0f, 0}, // race over: the outside code says "game", the step does not
    };
    for (const Case &c : cases) {
        game_state = c.state;
        ship.rider_state = c.rider;
        debug_mode = c.debug;
        ship.auto_throttle = c.auto_throttle;
        // Each case starts from centred steering, so its result does not hang on the case before
        // it.
        ship.controls.steering = 0.0f;
        // The wheel reading is 198, about 0.553, which truncates to 0.5. The throttle is 153 / 255
        // = 0.6.
        frame(reading_for(0.55f), 153);
        EXPECT_NEAR(ship.controls.throttle, c.throttle, 1e-6) << c.state << " " << c.rider << " " << c.debug;
        EXPECT_NEAR(ship.controls.steering, c.steering, 1e-6) << c.state << " " << c.rider;
        EXPECT_EQ(ship.controls.buttons, c.buttons) << c.state;
    }
}

TEST_F(PlayerControls, AttractDemoDrivesItself)
{
    vboard_press(7);
    attract = 1;
    // In order: buttons, previous buttons, throttle, previous throttle, steering, previous
    // steering. The non-zero ones must turn up as the previous values after one frame.
    ship.controls = {0x80, 0, 0.2f, 0.0f, 0.4f, 0.0f};
    // Readings of 0 mean full left and no throttle. Centred steering and full throttle therefore
    // show that the board was ignored, as was the held switch.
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
    // A fixed seed makes the run repeat the same turns every time.
    os_srand(7);
    int turns = 0;
    float last = 0.0f;
    for (int n = 0; n < 2000; n++) {
        // The wheel is held fully right, which would read as 1.0, so the 0.7 limit below also
        // shows that it is not used.
        frame(255, 0);
        EXPECT_LE(std::fabs(ship.controls.steering), 0.7f);
        EXPECT_EQ(ship.controls.throttle, 1.0f);
        // Counts changes of steering. Between turns cycle mode keeps the last value instead of
        // centring it.
        turns += ship.controls.steering != last;
        last = ship.controls.steering;
    }
    // 2000 frames at one in 20 make about 100 turns, and the limits leave a factor of two either
    // way.
    EXPECT_GT(turns, 50); // about one frame in 20
    EXPECT_LT(turns, 200);
}
