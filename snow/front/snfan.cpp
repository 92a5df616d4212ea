/*
 * Turns the local sled's boost and throttle into byte pairs for one solenoid, in two halves that
 * meet in the atomic word chosen. The process stores a state and offset there; the worker pass
 * reads them, looks up the pattern for that state and the mode, and writes one pair. snfan_thread
 * resets the shared state and has to start the worker before snfan_on can take effect. While the
 * on flag is clear, passes write nothing.
 */
#include "snfan.h"

#include <atomic>
#include <cstddef>

#include "adjust.h"
#include "misc.h"
#include "vemko/vemko.h"
#include "snship.h"
#include "snworker.h"

namespace
{
constexpr int FAN_SOLENOID = 0;
constexpr int32_t MODES = 3;
constexpr int32_t DEFAULT_MODE = 2;
constexpr float BOOST_VALUE = 100.0f;
constexpr float FULL_ABOVE = 0.9f;
constexpr float LEVEL_ABOVE = 0.05f;
constexpr int32_t MAX_LEVEL = 7;

struct pattern_t {
    const uint8_t *pairs;
    size_t size; // bytes
};

constexpr uint8_t CALM[] = {0, 255};
constexpr uint8_t FULL[MODES][2] = {{4, 4}, {4, 3}, {4, 2}};
constexpr uint8_t LEVELS[] = {1, 10, 2, 10, 3, 10, 4, 10, 5, 10, 6, 10, 7, 10, 8, 10};
constexpr uint8_t FAST[MODES][2] = {{10, 2}, {255, 0}, {255, 0}};

// mode indexes the tables unchecked, so it must be 0 to 2; snfan_thread stores no other value.
// SNFAN_OFF and SNFAN_CALM both take the default branch.
pattern_t pattern_of(int32_t mode, int32_t state)
{
    switch (state) {
    case SNFAN_FAST:
        return {FAST[mode], 2};
    case SNFAN_LEVEL:
        return {LEVELS, sizeof LEVELS};
    case SNFAN_FULL:
        return {FULL[mode], 2};
    default:
        return {CALM, sizeof CALM};
    }
}

void worker_pass();
snworker_t worker{"fan", SNFAN_PERIOD_MS, worker_pass};

// Shared with the worker. State and offset go in one word, so the worker never pairs one
// frame's state with another's offset.
std::atomic<int32_t> mode{DEFAULT_MODE};
std::atomic<int32_t> on{0};
std::atomic<uint32_t> chosen{0};
std::atomic<void (*)()> pass_hook{nullptr};

// The worker's own.
int32_t last_state, next_offset;

// Needs an offset from 0 to 65535, since a negative one would spill its sign bits into the state.
// State 5 with offset 6 gives 0x50006.
uint32_t pack(snfan_choice_t c) { return static_cast<uint32_t>(c.state) << 16 | static_cast<uint32_t>(c.offset); }

snfan_choice_t unpack(uint32_t word)
{
    return {static_cast<int32_t>(word >> 16), static_cast<int32_t>(word & 0xFFFF)};
}

void worker_pass()
{
    if (!on.load())
        return;
    // Copied once, before the hook, so a choice stored during the hook counts only from the next
    // pass.
    snfan_choice_t c = unpack(chosen.load());
    if (void (*hook)() = pass_hook.load())
        hook();
    io_selenoid_enable(FAN_SOLENOID, c.state != SNFAN_OFF && c.state != SNFAN_CALM);
    pattern_t p = pattern_of(mode.load(), c.state);
    // The offset used is the one saved by the pass before, and a new state starts at its first
    // pair. Going from calm to level with offset 6 writes {1, 10} first and {4, 10} on the next
    // pass.
    size_t offset = static_cast<size_t>(next_offset);
    if (c.state != last_state) {
        last_state = c.state;
        offset = 0;
    }
    if (offset + 1 >= p.size)
        offset = 0;
    io_selnoid_setup(FAN_SOLENOID, p.pairs[offset], p.pairs[offset + 1]);
    next_offset = c.offset;
}

void fan_proc(intptr_t *)
{
    chosen.store(pack({SNFAN_CALM, 0}));
    for (;;) {
        float speed_value, fraction;
        snfan_sled_values(&speed_value, &fraction);
        chosen.store(pack(snfan_choose(speed_value, fraction)));
        sleep_me(1);
    }
}
} // namespace

void snfan_sled_values(float *speed_value, float *fraction)
{
    const snow_ship_t *ship = snship_get_ship(snship_get_local_ship());
    *speed_value = ship ? ship->boost_time : 0.0f;
    *fraction = ship ? ship->controls.throttle : 0.0f;
}

// Boost wins over throttle, and the limits are exclusive: exactly 100.0 isn't a boost.
snfan_choice_t snfan_choose(float speed_value, float fraction)
{
    if (speed_value > BOOST_VALUE)
        return {SNFAN_FAST, 0};
    if (fraction > FULL_ABOVE)
        return {SNFAN_FULL, 0};
    if (fraction > LEVEL_ABOVE) {
        // Throttle 0.5 gives 50 / 13 = 3, so offset 6 and the pair {4, 10}. The cap keeps the
        // offset at 14 or less, the last pair of LEVELS.
        int32_t level = static_cast<int32_t>(fraction * 100.0f) / 13;
        return {SNFAN_LEVEL, (level < MAX_LEVEL ? level : MAX_LEVEL) * 2};
    }
    return {SNFAN_CALM, 0};
}

snfan_choice_t snfan_get_choice() { return unpack(chosen.load()); }

void snfan_thread()
{
    {
        std::lock_guard<std::mutex> guard(worker.lock);
        on.store(0);
        chosen.store(pack({SNFAN_OFF, 0}));
        last_state = SNFAN_OFF;
        next_offset = 0;
        io_selenoid_enable(FAN_SOLENOID, 0);
        io_selnoid_setup(FAN_SOLENOID, CALM[0], CALM[1]);
    }
    int32_t m = DEFAULT_MODE;
    if (get_adjustment(ADJ_FAN_INTENSITY, &m) != 0)
        m = DEFAULT_MODE;
    if (m < 0 || m >= MODES)
        return;
    mode.store(m);
    if (!snworker_start(&worker)) {
        misc_assert_failed("snfan_thread(): Failed to create worker thread", "(fan_thread_handle == -1)", "snfan",
                           98);
        return;
    }
    // A repeated call must not add a second process that also writes chosen.
    if (!existp(SNFAN_PROCESS_CLASS, 0xFFFF))
        qcreate("fan", SNFAN_PROCESS_CLASS, fan_proc, 0, 0, 0, 0);
}

void snfan_on()
{
    if (!snworker_running(&worker)) // the operator's "OFF": the fan stays off
        return;
    std::lock_guard<std::mutex> guard(worker.lock);
    on.store(1);
    // Switches on at once; the next pass goes by the choice and switches off again if that is
    // calm.
    io_selenoid_enable(FAN_SOLENOID, 1);
}

// The flag is cleared before the lock is taken: a pass in flight ends its writes first and the
// disable lands after them; later passes see the flag and write nothing.
void snfan_off()
{
    on.store(0);
    std::lock_guard<std::mutex> guard(worker.lock);
    io_selenoid_enable(FAN_SOLENOID, 0);
}

bool snfan_is_on() { return on.load() != 0; }

void snfan_worker_pass() { snworker_pass(&worker); }

void snfan_set_pass_hook(void (*hook)()) { pass_hook.store(hook); }
