/*
 * Drives a force-feedback steering wheel by sending gain and motor bytes to the board, and
 * measures which motor values match its centre and its two ends. Callers leave wheel position,
 * force, level and notch count in atomics; a worker thread, or feedback_tick in manual mode, reads
 * them and sends at most one command per pass. Power-on loads the stored calibration before
 * starting the worker and clears the active callback, so the callback has to be installed
 * afterwards. Calibration runs in the caller instead, moving the motor, sleeping and reading the
 * wheel, and keeps its result only when every search succeeds.
 */
#include "feedback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "control.h"
#include "misc.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "poweron.h"

std::atomic<int32_t> feedback_enabled{0};

namespace
{
constexpr uint32_t RED = 0xFFFF0000;
constexpr uint32_t GREY = 0xFFC0C0C0;
constexpr uint8_t GAIN_HOLD_CENTER = 63;
constexpr uint8_t GAIN_HOLD = 127;
constexpr uint8_t GAIN_STEP = 255;
constexpr uint16_t HOLD_PASSES = 150;
constexpr uint16_t STEP_PASSES = 5;
constexpr int JITTER_DRAWS = 20;
constexpr float JITTER_MIN_CHANGE = 0.12f;
constexpr int CENTER_SEARCH_LOW = 65;
constexpr int CENTER_SEARCH_HIGH = 191;
constexpr int CENTER_AGREEING_READINGS = 4;
constexpr int RANGE_SEARCH_STEPS = 64;
constexpr int RANGE_AGREEING_READINGS = 5;
constexpr float RANGE_CLOSE = 0.05f;
constexpr int POWEROFF_WAITS = 29;
// Indexed by the stored strength setting, 0 to 4; strength_factor checks the range before indexing
// and falls back to full strength.
constexpr float STRENGTH_FACTORS[] = {0.1f, 0.25f, 0.5f, 0.75f, 1.0f};

// Words shared by the game thread and the worker: each is written whole by one setter.
std::atomic<int32_t> calibration_forbidden{0};
std::atomic<int32_t> calibrated{0};
// The motor value at rest and the steps from it to full negative and full positive force: 128, 64
// and 64 span 64 to 192.
std::atomic<int32_t> center{128}, low_range{64}, high_range{64};
std::atomic<int32_t> mode{FEEDBACK_MODE};
std::atomic<float> wheel_position{0.0f};
std::atomic<float> steady_force{0.0f};
std::atomic<float> level{0.0f};
std::atomic<float> rumble{0.0f};
std::atomic<feedback_active_callback_t> active_callback{nullptr};
std::atomic<int32_t> notch_count{0};
// -1 means no notch yet, so the next notch_step takes the one under the wheel without hysteresis.
std::atomic<int32_t> current_notch{-1};
std::atomic<int32_t> countdown{0};
// run is the request to keep going and alive is the worker's answer; feedback_poweroff clears the
// first and waits on the second.
std::atomic<int32_t> run{0};
std::atomic<int32_t> alive{0};
std::atomic<int32_t> manual_tick{0};

std::thread feedback_thread;
float last_jitter; // the worker's own

// Motor, hold and step values are byte sums that would wrap past 255 and drive the wheel hard
// the wrong way: they are held to the byte's range instead.
uint8_t to_byte(double value) { return static_cast<uint8_t>(std::clamp(std::trunc(value), 0.0, 255.0)); }

void send(uint8_t gain, uint8_t motor) { io_write_wheel(gain, static_cast<uint8_t>(mode.load()), motor); }

// Each side of centre has its own range. With centre 128, low 40 and high 60, -0.5 gives 108 and
// 0.5 gives 158.
uint8_t motor_value(double v)
{
    double range = v < 0.0 ? low_range.load() : high_range.load();
    return to_byte(center.load() + range * v);
}

// Fractions are cut, not rounded: level 256 gives 255, and 25.6 gives 25.5, sent as 25.
uint8_t gain_of_level()
{
    float l = std::clamp(level.load(), 0.0f, 256.0f);
    return to_byte(l * (1.0f / 256.0f) * 255.0f);
}

// Redraws until the value differs from the previous one by at least 0.12, so successive jolts are
// felt as changes. After 20 draws the last one is used regardless, which bounds the time spent in
// a pass.
float draw_jitter()
{
    float r = 0.0f;
    for (int draw = 0; draw < JITTER_DRAWS; draw++) {
        r = static_cast<float>(os_rand()) * (1.0f / 32767.0f) * 0.35f + -0.1f;
        if (std::fabs(r - last_jitter) >= JITTER_MIN_CHANGE)
            break;
    }
    last_jitter = r;
    return r;
}

// Adds a random jolt to the steady force, signed by the side the wheel is on. The jolt grows with
// distance from centre: it counts 1.28 times at the centre and 6.8 times at either end. Without
// calibration only the steady force is used.
void force_step()
{
    float j = draw_jitter();
    float p = wheel_position.load();
    float s = p < 0.0f ? -1.0f : 1.0f;
    float jolt = s * rumble.load() * j;
    float v = steady_force.load();
    if (calibrated.load())
        v = v + jolt + (0.28f + 5.52f * std::fabs(p)) * jolt;
    uint8_t motor = motor_value(v);
    // Disabling zeroes the gain but still sends the motor value, so the board keeps receiving
    // current commands.
    send(feedback_enabled.load() ? gain_of_level() : 0, motor);
}

void notch_step(int32_t count)
{
    float p = wheel_position.load();
    float w = 2.0f / static_cast<float>(count);
    // Without the upper clamp a wheel at exactly 1.0 would land in slot count, one past the last.
    float x = std::clamp((1.0f + p) / w, 0.0f, static_cast<float>(count - 1));
    int32_t n = static_cast<int32_t>(x);
    int32_t e = current_notch.load();
    if (e >= 0 && e < count && n != e) {
        // The wheel stays in its notch until it is 0.75 notch widths from that notch's centre.
        float d = (static_cast<float>(e) + 0.5f) * w + (-1.0f - p);
        if (std::fabs(d) < 0.75f * w)
            n = e;
    }
    current_notch.store(n);
    float target = (static_cast<float>(n) + 0.5f) * w + -1.0f;
    uint8_t motor = motor_value(target);
    bool drive = calibrated.load() && !calibration_forbidden.load();
    send(drive ? gain_of_level() : 0, motor);
}

// One pass, with a fixed priority: notches first, then the centring countdown, then the steady
// force. The countdown does not run down while notches are set, and when no branch applies nothing
// is sent.
void worker_pass()
{
    feedback_active_callback_t callback = active_callback.load();
    bool active = callback && callback() != 0;
    int32_t count = notch_count.load();
    if (count >= 2) {
        notch_step(count);
    } else if (countdown.load() > 0) {
        if (calibrated.load())
            send(GAIN_HOLD_CENTER, to_byte(center.load()));
        countdown.fetch_sub(1);
    } else if (active) {
        force_step();
    }
}

void worker()
{
    alive.store(1);
    while (run.load()) {
        worker_pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(FEEDBACK_PASS_MS));
    }
    alive.store(0);
}

// Returns 0 for a value that cannot be read or lies outside 1 to 255, so 0 can serve as the
// failure mark in read_calibration.
int32_t read_calibration_value(int number)
{
    int32_t value = 0;
    if (get_adjustment(number, &value) != 0 || value < 1 || value > 255)
        return 0;
    return value;
}

// Stops at the first bad value and stores nothing unless all three are good, so centre and ranges
// never mix stored and default values.
bool read_calibration()
{
    int32_t low = read_calibration_value(FEEDBACK_ADJ_LOW_RANGE);
    int32_t c = low ? read_calibration_value(FEEDBACK_ADJ_CENTER) : 0;
    int32_t high = c ? read_calibration_value(FEEDBACK_ADJ_HIGH_RANGE) : 0;
    if (!high)
        return false;
    center.store(c);
    high_range.store(high);
    low_range.store(low);
    return true;
}

float strength_factor()
{
    int32_t value = 0;
    if (get_adjustment(FEEDBACK_ADJ_STRENGTH, &value) != 0 || value < 0 || value > 4)
        return 1.0f;
    return STRENGTH_FACTORS[value];
}

// Samples the steering channel and also publishes the clamped result as the wheel position the
// worker uses.
float reading() { return feedback_set_wheel_position(control_get_analog(CONTROL_CHANNEL_STEERING)); }

// Moderate gain and a long sleep, for large moves that need time to settle; step uses full gain
// and a short sleep for moves of one motor unit.
void hold(int value)
{
    send(GAIN_HOLD, to_byte(value));
    sleep_me(HOLD_PASSES);
}

void step(int value)
{
    send(GAIN_STEP, to_byte(value));
    sleep_me(STEP_PASSES);
}

bool negative(float value) { return value < 0.0f; }

// Walks the motor value from c toward the side of the sign of the first reading until the
// wheel crosses centre and stays there. -1 when the search leaves its range.
int find_center(int c)
{
    hold(c);
    float p = reading();
    // A negative reading means the motor value is too low, so the search goes up; otherwise it
    // goes down. This relies on the polarity check made before the call.
    int direction = negative(p) ? 1 : -1;
    while (c >= CENTER_SEARCH_LOW && c <= CENTER_SEARCH_HIGH) {
        step(c);
        int other_side = 0;
        while (other_side < CENTER_AGREEING_READINGS) {
            // One reading back on the starting side rejects this motor value, so noise around zero
            // does not end the search early.
            if (negative(reading()) == negative(p))
                break;
            other_side++;
        }
        if (other_side == CENTER_AGREEING_READINGS)
            return c;
        c += direction;
    }
    return -1;
}

// The motor steps from c at which the wheel reaches the reading it had at the full range.
// 0 when it never does.
int find_range(int c, float full)
{
    hold(c);
    int direction = negative(full) ? -1 : 1;
    for (int k = 0; k < RANGE_SEARCH_STEPS; k++) {
        step(c + direction * k);
        int short_of_it = 0;
        for (int n = 0; n < RANGE_AGREEING_READINGS; n++) {
            float q = reading();
            // A reading counts as arrived when it is at least as far out as full, or within 0.05
            // of it. All five readings must pass.
            if (std::fabs(q) < std::fabs(full) && std::fabs(q - full) > RANGE_CLOSE) {
                short_of_it = 1;
                break;
            }
        }
        if (!short_of_it)
            return k;
    }
    return 0;
}
} // namespace

// Looked at only by feedback_poweron, so it has to be set before powering on.
void feedback_set_manual_tick(int on) { manual_tick.store(on != 0); }

void feedback_tick() { worker_pass(); }

int32_t feedback_is_calibrated() { return calibrated.load(); }

// The worker is stopped first because last_jitter is not atomic and belongs to it while it runs.
void feedback_reset()
{
    feedback_poweroff();
    feedback_enabled.store(0);
    calibration_forbidden.store(0);
    center.store(128);
    low_range.store(64);
    high_range.store(64);
    mode.store(FEEDBACK_MODE);
    wheel_position.store(0.0f);
    steady_force.store(0.0f);
    level.store(0.0f);
    rumble.store(0.0f);
    active_callback.store(nullptr);
    notch_count.store(0);
    current_notch.store(-1);
    countdown.store(0);
    manual_tick.store(0);
    last_jitter = 0.0f;
}

void feedback_poweron()
{
    // Powered on again: the running worker is stopped first, so only one drives the wheel
    // and it never sees the settings half re-read.
    if (feedback_thread.joinable())
        feedback_poweroff();
    center.store(128);
    calibrated.store(0);
    high_range.store(64);
    low_range.store(64);
    mode.store(FEEDBACK_MODE);
    if (read_calibration()) {
        calibrated.store(1);
    } else {
        center.store(128);
        high_range.store(64);
        low_range.store(64);
    }
    if (!calibrated.load() && !calibration_forbidden.load()) {
        poweron_print_line("ERROR: WHEEL NOT CALIBRATED", RED);
        poweron_skip_line();
        poweron_print_line("ENTER DIAGNOSTICS TO CORRECT", RED);
        // Power-on never returns from here: a wheel without calibration blocks the caller unless
        // calibration has been forbidden beforehand.
        for (;;)
            sleep_me(1);
    }
    if (!calibrated.load())
        poweron_print_line("ERROR: FEEDBACK NOT CALIBRATED", RED);

    float factor = strength_factor();
    // Must precede the thread's start, or the worker would find run at 0 and leave at once.
    run.store(1);
    wheel_position.store(0.0f);
    steady_force.store(0.0f);
    active_callback.store(nullptr);
    level.store(factor * 256.0f);
    if (manual_tick.load())
        return;
    try {
        feedback_thread = std::thread(worker);
    } catch (const std::system_error &) {
        misc_assert_failed("feedback_poweron(): Failed to create worker thread", "(feedback_thread_handle == -1)",
                           "feedback", 210);
    }
}

// Gives the worker up to 29 waits of 100 ms to finish its pass. Either way feedback_thread ends up
// not joinable, which a later power-on needs before assigning a new thread to it.
void feedback_poweroff()
{
    run.store(0);
    if (feedback_thread.joinable()) {
        for (int wait = 0; wait < POWEROFF_WAITS && alive.load(); wait++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (alive.load()) {
            misc_error("feedback_poweroff(): Feedback thread didn't suicide\n");
            feedback_thread.detach();
        } else {
            feedback_thread.join();
        }
    }
    calibrated.store(0);
}

void feedback_set_enabled(int32_t flag) { feedback_enabled.store(flag); }

void feedback_set_calibration_enabled(int32_t flag) { calibration_forbidden.store(flag == 0); }

float feedback_set_wheel_position(float position)
{
    float p = std::clamp(position, -1.0f, 1.0f);
    wheel_position.store(p);
    return p;
}

float feedback_get_wheel_position() { return wheel_position.load(); }

void feedback_set_force(float force) { steady_force.store(std::clamp(force, -1.0f, 1.0f)); }

float feedback_get_force() { return steady_force.load(); }

void feedback_set_level(float l) { level.store(std::clamp(l, 0.0f, 256.0f)); }

float feedback_get_level() { return level.load(); }

void feedback_set_rumble(float amplitude) { rumble.store(amplitude); }

float feedback_get_rumble() { return rumble.load(); }

void feedback_set_active_callback(feedback_active_callback_t callback) { active_callback.store(callback); }

// 0 turns notching off and 2 up to the maximum turn it on. Setting the count already in force
// changes nothing, so the current notch and its hysteresis survive repeated calls.
void feedback_set_notching(int32_t count)
{
    if ((count < 0) || (count == 1) || (count > FEEDBACK_MAX_NOTCHES)) {
        misc_assert_failed("feedback_set_notching(): Bad notch count", "(count < 0) || (count == 1) || (count > 32)",
                           "feedback", 322);
        return;
    }
    if (count != notch_count.load()) {
        current_notch.store(-1);
        notch_count.store(count);
    }
}

int32_t feedback_get_notch() { return current_notch.load(); }

void feedback_start_countdown() { countdown.store(FEEDBACK_COUNTDOWN_PASSES); }

void feedback_center() { send(0, 128); }

// Sleeps between motor moves, so it must run where sleep_me may be called. A failed run leaves the
// unit uncalibrated, but the earlier centre, ranges and stored adjustments stay as they were.
void feedback_calibrate()
{
    calibrated.store(0);
    if (!feedback_enabled.load()) {
        poweron_print_line("WARNING : FEEDBACK DISABLED", RED);
        return;
    }
    if (calibration_forbidden.load()) {
        poweron_print_line("WARNING : FEEDBACK CALIBRATION DISABLED", RED);
        // With calibration forbidden the unit counts as calibrated on the values it already holds.
        calibrated.store(1);
        return;
    }
    poweron_print_line("CALIBRATING FEEDBACK", GREY);
    int c = center.load();
    hold(c - low_range.load());
    hold(c + high_range.load());
    hold(c);
    float p0 = reading();
    hold(c - low_range.load());
    float pl = reading();
    hold(c + high_range.load());
    float ph = reading();

    // The second test catches a wheel that barely moves either way: readings of -0.08, 0 and 0.08
    // differ by 0.16 end to end, yet neither side moved 0.1 from the middle.
    if (std::fabs(pl - ph) < 0.1f || (std::fabs(pl - p0) < 0.1f && std::fabs(ph - p0) < 0.1f)) {
        poweron_print_line("WARNING : FEEDBACK OR WHEEL NOT WORKING", RED);
        misc_error("feedback_calibrate(): Feedback or wheel pot is not functioning\n");
        return;
    }
    if (ph < pl) {
        poweron_print_line("WARNING : FEEDBACK OR WHEEL POLARITY REVERSED", RED);
        misc_warning("feedback_calibrate(): Feedback or wheel pot polarity reversed\n");
        return;
    }
    c = find_center(c);
    if (c < 0)
        return;
    int high = find_range(c, ph);
    if (!high)
        return;
    int low = find_range(c, pl);
    if (!low)
        return;
    // Reached only after all three searches succeed; the new values go in before calibrated is
    // set, so the worker does not see the flag ahead of them.
    center.store(c);
    high_range.store(high);
    low_range.store(low);
    calibrated.store(1);
    hold(c);
    set_adjustment(FEEDBACK_ADJ_LOW_RANGE, low);
    set_adjustment(FEEDBACK_ADJ_HIGH_RANGE, high);
    set_adjustment(FEEDBACK_ADJ_CENTER, c);
}

void feedback_dump_correlation()
{
    FILE *file = std::fopen("fb.txt", "w");
    if (!file) {
        misc_assert_failed("feedback_dump_correlation(): File failed to open", nullptr, "feedback", 560);
        return;
    }
    // Lets the wheel settle at the low end first, so that row 0 does not record it still
    // travelling.
    hold(0);
    for (int m = 0; m <= 255; m++) {
        step(m);
        std::fprintf(file, "%d\t%f\n", m, reading());
    }
    std::fclose(file);
}
