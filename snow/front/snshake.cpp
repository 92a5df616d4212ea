/*
 * Turns the sled's speed into seat shaker duty through two loops that run at their own pace. The
 * game-side process publishes a state and a pattern index in one atomic word, and the worker pass
 * reads that word, looks up a byte and writes it as the duty. The flags on and kick gate the pass,
 * so switching on or off does not touch the pattern choice. snshake_thread() has to run first:
 * without a running worker, snshake_on() does nothing.
 */
#include "snshake.h"

#include <algorithm>
#include <atomic>

#include "adjust.h"
#include "misc.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "snfan.h"
#include "sngame.h"
#include "snworker.h"

namespace
{
constexpr int32_t MODES = 3;
constexpr int32_t DEFAULT_MODE = 1;
constexpr float BOOST_VALUE = 100.0f;
constexpr float IDLE_UP_TO = 0.15f;
constexpr float RAMP_UP_TO = 0.8f;
constexpr int32_t RAMP_STEPS = 8;
constexpr int32_t TEST_IDLE_ABOVE = 1200;
constexpr int32_t TEST_FULL_ABOVE = 600;
constexpr uint8_t KICK_DUTY = 255;

constexpr int32_t IDLE_SIZE = 8, FULL_SIZE = 12, RAMP_SIZE = 8, BOOST_SIZE = 5;
constexpr uint8_t IDLE[IDLE_SIZE] = {128, 80, 48, 16, 24, 4, 6, 1};
constexpr uint8_t FULL[MODES][FULL_SIZE] = {{132, 137, 138, 168, 140, 42, 136, 162, 136, 136, 0, 0},
                                            {164, 137, 138, 168, 140, 170, 136, 162, 152, 136, 0, 0},
                                            {164, 201, 138, 169, 141, 170, 172, 162, 154, 172, 0, 0}};
constexpr uint8_t RAMP[MODES][RAMP_SIZE] = {
    {3, 3, 3, 7, 7, 15, 31, 63}, {3, 7, 7, 7, 15, 31, 63, 127}, {7, 7, 15, 15, 31, 63, 127, 255}};
constexpr uint8_t BOOST[MODES][BOOST_SIZE] = {
    {170, 102, 201, 85, 149}, {171, 102, 233, 117, 157}, {187, 110, 235, 117, 221}};

struct pattern_t {
    const uint8_t *bytes;
    int32_t size;
};

pattern_t pattern_of(int32_t mode, int32_t state)
{
    switch (state) {
    case SNSHAKE_BOOST:
        return {BOOST[mode], BOOST_SIZE};
    case SNSHAKE_RAMP:
        return {RAMP[mode], RAMP_SIZE};
    case SNSHAKE_FULL:
        return {FULL[mode], FULL_SIZE};
    default:
        return {IDLE, IDLE_SIZE};
    }
}

void worker_pass();
snworker_t worker{"shake", SNSHAKE_PERIOD_MS, worker_pass};

// Shared with the worker; state and index go in one word.
std::atomic<int32_t> mode{DEFAULT_MODE};
// kick counts the passes that run at KICK_DUTY before the pattern starts; it has effect only while
// on is set.
std::atomic<int32_t> on{0}, kick{0};
std::atomic<uint32_t> chosen{0};
std::atomic<void (*)()> pass_hook{nullptr};
int32_t shake_test; // read at power-on, game thread only

// The worker's own.
int32_t last_state, next_index;

// The process's own.
int32_t hold_off, test_counter;

// State in the upper half, index in the lower: state 6 with index 3 is 0x00060003. The index must
// fit 16 bits or it would spill into the state.
uint32_t pack(int32_t state, int32_t index) { return static_cast<uint32_t>(state) << 16 | static_cast<uint32_t>(index); }

void choose(int32_t state, int32_t index) { chosen.store(pack(state, index)); }

void worker_pass()
{
    if (!on.load())
        return;
    if (kick.load() > 0) {
        kick.fetch_sub(1);
        io_shaker_duty(KICK_DUTY);
        return;
    }
    snshake_choice_t c = snshake_get_choice();
    if (void (*hook)() = pass_hook.load())
        hook();
    if (c.state == SNSHAKE_OFF) {
        io_shaker_duty(0);
        on.store(0);
        kick.store(0);
        return;
    }
    pattern_t p = pattern_of(mode.load(), c.state);
    int32_t index = next_index;
    // A new state starts at byte 0 of its pattern. The index chosen with it is stored at the end
    // and used on the next pass, so indices play one pass late.
    if (c.state != last_state) {
        last_state = c.state;
        index = 0;
    }
    // An index outside the current pattern falls back to byte 0, which keeps the read inside
    // patterns of 5, 8 and 12 bytes.
    io_shaker_duty(p.bytes[index >= 0 && index < p.size ? index : 0]);
    next_index = c.index;
}

void test_frame()
{
    // Counts down from 1560 to 1 and wraps: 360 frames idle (1560 to 1201), 600 full (1200 to
    // 601), then 600 boost.
    if (--test_counter < 1)
        test_counter = SNSHAKE_TEST_CYCLE;
    if (test_counter > TEST_IDLE_ABOVE) {
        choose(SNSHAKE_IDLE, os_rand() % 7);
        misc_debug("IDLE\n");
    } else if (test_counter > TEST_FULL_ABOVE) {
        choose(SNSHAKE_FULL, os_rand() % 7);
        misc_debug("FULL\n");
    } else {
        choose(SNSHAKE_BOOST, os_rand() % 5);
        misc_debug("BOOST\n");
    }
}

// The ramp climbs one byte a frame, then the full pattern takes over until the hold-off ends.
void ramp()
{
    hold_off = SNSHAKE_HOLD_OFF;
    for (int32_t index = 1; index < RAMP_STEPS; index++) {
        choose(SNSHAKE_RAMP, index);
        sleep_me(1);
    }
    // Set again after the seven frames of the climb, so the 90 frames are counted from the ramp's
    // end.
    hold_off = SNSHAKE_HOLD_OFF;
    choose(SNSHAKE_FULL, os_rand() % 7);
}

void race_frame()
{
    hold_off = std::max(hold_off - 1, 0);
    float speed_value, fraction;
    snfan_sled_values(&speed_value, &fraction);
    if (speed_value > BOOST_VALUE)
        choose(SNSHAKE_BOOST, os_rand() % 5);
    else if (fraction <= IDLE_UP_TO)
        choose(SNSHAKE_IDLE, os_rand() % 7);
    else if (fraction <= RAMP_UP_TO && hold_off == 0)
        ramp();
    else
        choose(SNSHAKE_FULL, os_rand() % 7);
}

void shake_proc(intptr_t *)
{
    for (;;) {
        if (shake_test)
            test_frame();
        else
            race_frame();
        sleep_me(1);
    }
}
} // namespace

snshake_choice_t snshake_get_choice()
{
    uint32_t word = chosen.load();
    return {static_cast<int32_t>(word >> 16), static_cast<int32_t>(word & 0xFFFF)};
}

void snshake_thread()
{
    {
        // Holding the worker's lock keeps the reset from mixing with a pass in progress.
        std::lock_guard<std::mutex> guard(worker.lock);
        on.store(0);
        kick.store(0);
        chosen.store(pack(SNSHAKE_OFF, 0));
        last_state = SNSHAKE_OFF;
        next_index = 0;
        io_shaker_duty(0);
    }
    hold_off = 0;
    test_counter = SNSHAKE_TEST_CYCLE + 1;
    int32_t m = DEFAULT_MODE;
    if (get_adjustment(ADJ_SHAKER_INTENSITY, &m) != 0)
        m = DEFAULT_MODE;
    shake_test = sngame_get_env_flag("SHAKE_TEST") == 1;
    // A mode outside 0 to 2 leaves before the worker starts, which is how snshake_on() later finds
    // the shaker turned off.
    if (m < 0 || m >= MODES)
        return;
    mode.store(m);
    if (shake_test) {
        chosen.store(pack(SNSHAKE_IDLE, 0));
        kick.store(1);
        on.store(1);
    }
    if (!snworker_start(&worker)) {
        misc_assert_failed("snshake_thread(): Failed to create worker thread", "(shake_thread_handle == -1)",
                           "snshake", 142);
        return;
    }
    if (!existp(SNSHAKE_PROCESS_CLASS, 0xFFFF))
        qcreate("shake", SNSHAKE_PROCESS_CLASS, shake_proc, 0, 0, 0, 0);
}

void snshake_on()
{
    if (!snworker_running(&worker)) // the operator's "OFF"
        return;
    // The kick is set before on, so the first pass to see on also finds the kick.
    kick.store(1);
    on.store(1);
}

// As the fan's off: the flags first, then the duty under the worker's lock, after any pass in
// flight.
void snshake_off()
{
    on.store(0);
    kick.store(0);
    std::lock_guard<std::mutex> guard(worker.lock);
    io_shaker_duty(0);
}

// In the shake test this does nothing, so the cycle runs on; otherwise the duty is zeroed and the
// choosing process ends.
void snshake_stop()
{
    if (shake_test)
        return;
    snshake_off();
    killall(SNSHAKE_PROCESS_CLASS, 0xFFFF);
}

bool snshake_is_on() { return on.load() != 0; }

void snshake_worker_pass() { snworker_pass(&worker); }

void snshake_set_pass_hook(void (*hook)()) { pass_hook.store(hook); }
