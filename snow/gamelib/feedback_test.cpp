/*
 * Checks the wheel unit against a modelled board, mostly by running one worker pass at a time and
 * reading back the bytes the board received. The fixture gives each case a temporary game folder,
 * a reset scheduler and board, and a feedback module put back to its defaults. Calls that sleep,
 * such as power-on without calibration or the calibration itself, run inside a scheduler process
 * that the test steps until a shared flag reports their return. Text meant for the power-on screen
 * is collected in a vector and compared.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control.h"
#include "feedback.h"
#include "adjust.h"
#include "iolib/vboard.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "testlib.h"

namespace fs = std::filesystem;

// The power-on screen, as the feedback unit prints to it.
std::vector<std::string> screen;
// Defined here so that the unit's messages land in screen; the colour is dropped, and a skipped
// line is recorded as an empty string.
void poweron_print_line(const char *text, uint32_t) { screen.push_back(text); }
void poweron_skip_line() { screen.push_back(""); }

namespace
{
const uint32_t LAYOUT[CMOS_LAYOUT_WORDS] = {0, 0x8000, 64, 64, 100, 100, 0};
const adjustment_def_t DEFS[] = {{56, 0, 4, 4}, {58, 0, 255, 255}, {59, 0, 255, 0}, {60, 0, 255, 0}, {-1, 0, 0, 0}};
void no_audits(FILE *) {}
int no_adjustments(FILE *) { return 0; }
void no_reset() {}
const cmos_setup_t SETUP = {no_audits, no_adjustments, no_reset, LAYOUT, DEFS, 4, 0};

// Makes a pass reach force_step when neither notches nor a countdown take precedence.
int32_t always_active() { return 1; }

struct Command {
    int gain, mode, motor;
};

struct Feedback : testing::Test {
    fs::path folder;
    // feedback_reset has to come before the last two calls, because it clears both manual tick and
    // the enabled flag. The fixed seed makes the jitter draws repeat from run to run.
    void SetUp() override
    {
        char pattern[] = "/tmp/fbtestXXXXXX";
        folder = mkdtemp(pattern);
        vemko_set_game_folder(folder.c_str());
        restart();
        screen.clear();
        // Every case starts as a fresh program: the module's words, and the jitter's draws.
        feedback_reset();
        os_srand(1);
        feedback_set_manual_tick(1);
        feedback_set_enabled(1);
    }
    // A fresh program: scheduler, CMOS, board and analog buffers.
    void restart()
    {
        vemko_reset();
        vemko_set_step_mode(true);
        ASSERT_EQ(setup_cmos(&SETUP), 0);
        vboard_reset();
        vboard_set_wheel(nullptr);
        vboard_set_analog(0, VBOARD_WHEEL_REST);
        control_init();
    }
    // Powering off first ends a worker that a case may have started, before the scheduler is reset
    // and the folder removed.
    void TearDown() override
    {
        feedback_poweroff();
        vemko_reset();
        vemko_set_game_folder(".");
        fs::remove_all(folder);
    }
    // Takes low, high, centre in that order; the values take effect at the next feedback_poweron,
    // which reads them back.
    void calibration(int low, int high, int center)
    {
        set_adjustment(FEEDBACK_ADJ_LOW_RANGE, low);
        set_adjustment(FEEDBACK_ADJ_HIGH_RANGE, high);
        set_adjustment(FEEDBACK_ADJ_CENTER, center);
    }
    // The command the board received after one worker pass.
    Command tick()
    {
        feedback_tick();
        vemko_step(1);
        io_output_t out;
        vboard_outputs(&out);
        return {out.bytes[4], out.bytes[1], out.bytes[0]};
    }
    // Runs a game-thread call inside a process, as the game does, until it returns.
    void run_on_process(process_entry_t entry, int max_passes)
    {
        done = false;
        qcreate("fbtest", 1, entry, 0, 0, 0, 0);
        for (int n = 0; n < max_passes && !done; n++)
            vemko_step(1);
    }
    // Static because the process entries are plain functions with no fixture object to reach.
    static inline bool done;
};

// done is set only if power-on returns. The long sleep then keeps the process parked while the
// test goes on.
void poweron_process(intptr_t *)
{
    feedback_poweron();
    Feedback::done = true;
    sleep_me(30000);
}

void calibrate_process(intptr_t *)
{
    feedback_calibrate();
    Feedback::done = true;
    sleep_me(30000);
}
} // namespace

// Strength 0 gives level 25.6 and gain 25, strength 2 gives level 128 and gain 127, and 9, outside
// 0 to 4, ends at full gain.
TEST_F(Feedback, GainFromLevelAndStrength)
{
    calibration(64, 64, 128);
    struct Case {
        int strength;
        float level; // < 0: the power-on level
        int gain;
    } cases[] = {{4, 256.0f, 255}, {4, 300.0f, 255}, {0, -1.0f, 25}, {2, -1.0f, 127}, {9, -1.0f, 255}};
    for (const Case &c : cases) {
        set_adjustment(FEEDBACK_ADJ_STRENGTH, c.strength);
        feedback_poweron();
        if (c.level >= 0.0f)
            feedback_set_level(c.level);
        // Needed in every round, since feedback_poweron clears the callback.
        feedback_set_active_callback(always_active);
        Command cmd = tick();
        EXPECT_EQ(cmd.gain, c.gain) << c.strength << " " << c.level;
        EXPECT_EQ(cmd.mode, FEEDBACK_MODE);
        EXPECT_EQ(cmd.motor, 128);
    }
    feedback_set_level(300.0f);
    EXPECT_EQ(feedback_get_level(), 256.0f);
}

TEST_F(Feedback, SteadyForceToMotorClampedToTheByte)
{
    calibration(40, 60, 128);
    feedback_poweron();
    feedback_set_active_callback(always_active);
    struct Case {
        float force, rumble;
        int motor;
    } cases[] = {{-0.5f, 0, 108}, {0.5f, 0, 158}, {1.0f, 0, 188}, {-1.0f, 0, 88}};
    for (const Case &c : cases) {
        feedback_set_force(c.force);
        EXPECT_EQ(tick().motor, c.motor) << c.force;
    }
    // A full force with a large rumble goes past the byte: it holds at the end instead of
    // wrapping round to the other side.
    calibration(127, 127, 128);
    feedback_poweron();
    feedback_set_active_callback(always_active);
    feedback_set_wheel_position(1.0f);
    feedback_set_force(1.0f);
    // At position 1 a jitter of 0.1 gives a force of 1 + 40 * 0.1 * 6.8 = 28.2, far above the
    // byte, and -0.1 gives -26.2, far below it.
    feedback_set_rumble(40.0f);
    for (int n = 0; n < 20; n++) {
        Command cmd = tick();
        EXPECT_TRUE(cmd.motor == 255 || cmd.motor == 0) << cmd.motor;
    }
}

// 160 is 128 + 0.5 * 64, from the first force. The new force of -0.5 shows up as 96 only once a
// callback is back, and then with gain 0.
TEST_F(Feedback, NothingSentWithoutCallbackAndDisabledSendsGainZero)
{
    calibration(64, 64, 128);
    feedback_poweron();
    feedback_set_active_callback(always_active);
    feedback_set_force(0.5f);
    EXPECT_EQ(tick().gain, 255);
    feedback_set_active_callback(nullptr);
    feedback_set_force(-0.5f);
    EXPECT_EQ(tick().motor, 160); // the last command stays in force
    feedback_set_active_callback(always_active);
    feedback_set_enabled(0);
    Command cmd = tick();
    EXPECT_EQ(cmd.gain, 0);
    EXPECT_EQ(cmd.motor, 96);
}

// The steps depend on their order. From notch 1, position 0.05 is within 0.375 of its centre at
// -0.25 and stays; 0.2 is 0.45 away and moves to notch 2. No callback is installed, because
// notching does not need one.
TEST_F(Feedback, NotchesWithHysteresis)
{
    calibration(64, 64, 128);
    feedback_poweron();
    feedback_set_notching(4);
    EXPECT_EQ(feedback_get_notch(), -1);
    struct Step {
        float position;
        int notch, motor;
    } steps[] = {{-0.2f, 1, 112}, {0.05f, 1, 112}, {0.2f, 2, 144}, {-0.9f, 0, 80}, {1.0f, 3, 176}};
    for (const Step &s : steps) {
        feedback_set_wheel_position(s.position);
        Command cmd = tick();
        EXPECT_EQ(feedback_get_notch(), s.notch) << s.position;
        EXPECT_EQ(cmd.motor, s.motor) << s.position;
        EXPECT_EQ(cmd.gain, 255);
    }
    feedback_set_notching(6);
    EXPECT_EQ(feedback_get_notch(), -1);
    feedback_set_notching(6); // the same count keeps the notch
    tick();
    // The wheel is still at 1.0 from the last step, which is the last of six notches.
    EXPECT_EQ(feedback_get_notch(), 5);
    for (int bad : {-1, 1, 33})
        EXPECT_THROW(feedback_set_notching(bad), AssertionFailure) << bad;
}

// The centre of 140 differs from the default, so the hold must come from the stored calibration.
// Once the countdown is used up, the full force gives 140 + 64 = 204.
TEST_F(Feedback, CountdownHoldsTheCentre)
{
    calibration(64, 64, 140);
    feedback_poweron();
    feedback_set_active_callback(always_active);
    feedback_set_force(1.0f);
    feedback_start_countdown();
    for (int n = 0; n < FEEDBACK_COUNTDOWN_PASSES; n++) {
        Command cmd = tick();
        ASSERT_EQ(cmd.gain, 63);
        ASSERT_EQ(cmd.motor, 140);
    }
    EXPECT_EQ(tick().motor, 204);
}

TEST_F(Feedback, PowerOnWithoutCalibration)
{
    // A failed calibration stores 255, 0, 0: the centre 0 is rejected.
    calibration(255, 0, 0);
    run_on_process(poweron_process, 100);
    EXPECT_FALSE(done); // the game does not start
    EXPECT_EQ(screen, (std::vector<std::string>{"ERROR: WHEEL NOT CALIBRATED", "", "ENTER DIAGNOSTICS TO CORRECT"}));
    // Drops the process still looping inside feedback_poweron, so that the second attempt starts
    // without it.
    vemko_reset();

    screen.clear();
    // The stored calibration is still bad; only this switch lets power-on continue.
    feedback_set_calibration_enabled(0);
    run_on_process(poweron_process, 10);
    EXPECT_TRUE(done);
    EXPECT_EQ(screen, (std::vector<std::string>{"ERROR: FEEDBACK NOT CALIBRATED"}));
    EXPECT_FALSE(feedback_is_calibrated());
    // Uncalibrated notching drives nothing.
    feedback_set_notching(2);
    EXPECT_EQ(tick().gain, 0);
}

// Powered on a second time with its worker running, the unit stops that worker and starts
// afresh from the calibration stored now.
TEST_F(Feedback, PoweringOnAgainRestartsTheWorker)
{
    // The only case that starts the real worker thread. After power-off a manual tick with zero
    // force sends the centre itself, so 130 proves that the second calibration was loaded.
    calibration(64, 64, 128);
    feedback_set_manual_tick(0);
    feedback_poweron();
    calibration(40, 60, 130);
    feedback_poweron();
    EXPECT_TRUE(feedback_is_calibrated());
    feedback_poweroff();
    feedback_set_active_callback(always_active);
    EXPECT_EQ(tick().motor, 130);
}

// Centres 40 and 220 lie outside the searched motor values 65 to 191, so find_center gives up
// without a further message and the last line stays the opening one. In both working cases centre
// plus high is 189, just short of the 192 reached in the first sweep, because a reading within
// 0.05 of the end is accepted.
TEST_F(Feedback, CalibrationAgainstTheModelledWheel)
{
    struct Case {
        const char *name;
        vboard_wheel_t wheel;
        bool calibrated;
        const char *last_line;
        int low, high, center;
    } cases[] = {
        {"working", {true, 128, 8.0f, false, false}, true, "CALIBRATING FEEDBACK", 62, 60, 129},
        {"off centre", {true, 150, 8.0f, false, false}, true, "CALIBRATING FEEDBACK", 62, 38, 151},
        {"reversed", {true, 128, 8.0f, true, false}, false, "WARNING : FEEDBACK OR WHEEL POLARITY REVERSED", 0, 0, 0},
        {"dead sensor", {true, 128, 8.0f, false, true}, false, "WARNING : FEEDBACK OR WHEEL NOT WORKING", 0, 0, 0},
        {"centre below the search", {true, 40, 8.0f, false, false}, false, "CALIBRATING FEEDBACK", 0, 0, 0},
        {"centre above the search", {true, 220, 8.0f, false, false}, false, "CALIBRATING FEEDBACK", 0, 0, 0},
    };
    for (const Case &c : cases) {
        calibration(64, 64, 128);
        feedback_poweron();
        vboard_set_wheel(&c.wheel);
        screen.clear();
        CapturedOutput out;
        run_on_process(calibrate_process, 20000);
        ASSERT_TRUE(done) << c.name;
        EXPECT_EQ(feedback_is_calibrated(), c.calibrated) << c.name;
        EXPECT_EQ(screen.back(), c.last_line) << c.name;
        int32_t low = 0, high = 0, center = 0;
        get_adjustment(FEEDBACK_ADJ_LOW_RANGE, &low);
        get_adjustment(FEEDBACK_ADJ_HIGH_RANGE, &high);
        get_adjustment(FEEDBACK_ADJ_CENTER, &center);
        if (c.calibrated) {
            EXPECT_EQ(low, c.low) << c.name;
            EXPECT_EQ(high, c.high) << c.name;
            EXPECT_EQ(center, c.center) << c.name;
        } else {
            // 128 is the centre written at the top of the loop, so seeing it again shows that the
            // failed run did not overwrite it.
            EXPECT_EQ(center, 128) << c.name << ": nothing stored";
        }
        // Clears away the parked process and the wheel model; the module's own state is renewed by
        // the next feedback_poweron.
        restart();
    }
}

TEST_F(Feedback, CalibrationRefusedWhenDisabledOrForbidden)
{
    feedback_set_enabled(0);
    run_on_process(calibrate_process, 10);
    EXPECT_EQ(screen.back(), "WARNING : FEEDBACK DISABLED");
    EXPECT_FALSE(feedback_is_calibrated());
    // The disabled check comes first in feedback_calibrate, so it has to pass before the forbidden
    // branch can be reached.
    feedback_set_enabled(1);
    feedback_set_calibration_enabled(0);
    run_on_process(calibrate_process, 10);
    EXPECT_EQ(screen.back(), "WARNING : FEEDBACK CALIBRATION DISABLED");
    EXPECT_TRUE(feedback_is_calibrated());
}

// The dump opens its file by a relative name, hence the change of directory. It sleeps 150 + 256 *
// 5 = 1430 passes, which fits within the 2000 allowed.
TEST_F(Feedback, CorrelationDumpFollowsTheWheel)
{
    fs::path previous = fs::current_path();
    fs::current_path(folder);
    run_on_process(
        [](intptr_t *) {
            feedback_dump_correlation();
            Feedback::done = true;
            sleep_me(30000);
        },
        2000);
    // Restored before the assertion, which would otherwise leave the test early with the working
    // directory still in a folder about to be removed.
    fs::current_path(previous);
    ASSERT_TRUE(done);
    std::ifstream in(folder / "fb.txt");
    std::vector<std::pair<int, float>> rows;
    int m;
    float q;
    while (in >> m >> q)
        rows.push_back({m, q});
    ASSERT_EQ(rows.size(), 256u);
    EXPECT_EQ(rows[0].first, 0);
    EXPECT_FLOAT_EQ(rows[0].second, -1.0f);
    EXPECT_NEAR(rows[128].second, 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(rows[255].second, 1.0f);
}
