/*
 * Splits the cabinet lights between a process that decides and a worker that drives the outputs.
 * Once a frame lamp_frame reads the game state, publishes state, demo and place as atomics and
 * updates the steady and flashing bit words. A worker pass works out the tail light's blink while
 * that light is on, toggles the flashing bits on its own timer and writes the result to the
 * hardware. lamp_tail_thread has to run first: it clears the shared words and the worker's
 * counters before starting either side.
 */
#include "lamp.h"

#include <atomic>

#include "adjust.h"
#include "misc.h"
#include "vemko/vemko.h"
#include "sngame.h"
#include "snplace.h"
#include "snplayer.h"
#include "snselect.h"
#include "snship.h"
#include "snworker.h"

namespace
{
constexpr int LAMP_OUTPUT = 1;
constexpr int TAIL_SOLENOID = 1;
constexpr uint16_t DEMO_RACE_CLASS = 2038;
constexpr int TAIL_BLINK_OFF_BELOW = 31;
constexpr uint8_t BUTTONS = LAMP_ATTACK | LAMP_START;

void worker_pass();
snworker_t worker{"lamp", LAMP_PERIOD_MS, worker_pass};

// Shared with the worker. The bit words change by atomic or/and only, so a flash set on the
// game thread is never lost to the worker's timer (and the other way round).
std::atomic<uint8_t> lamp_bits{0}, lamp_flash_bits{0};
std::atomic<int32_t> tail_enabled{0}, tail_on{0};
// What the process saw this frame: the worker never reads the game's own data.
std::atomic<int32_t> seen_state{GS_POWERUP}, seen_demo{0}, seen_place{0};

// The worker's own.
int32_t tail_delay, tail_phase, tail_last_place;
int32_t flash_ticks;
bool flash_lit;

bool tail_lit()
{
    int32_t state = seen_state.load(), place = seen_place.load();
    bool lit = true;
    if ((state == GS_RACE || state == GS_RACE_OVER) && !seen_demo.load()) {
        // After 240 passes of delay the phase runs 60, 59 and so on to 0 and starts over, a cycle
        // of 61 passes. A leader's light is on for phases 60 to 31 and off for 30 to 0.
        if (tail_delay > 0)
            tail_delay--;
        else
            tail_phase = tail_phase > 0 ? tail_phase - 1 : LAMP_TAIL_PHASE;
        // Taking the lead restarts the phase, so the light begins with its lit part and not in the
        // middle of a dark one.
        if (place == 1 && tail_last_place != 1)
            tail_phase = LAMP_TAIL_PHASE;
        else if (place == 1 && tail_delay == 0)
            lit = tail_phase >= TAIL_BLINK_OFF_BELOW;
    } else {
        // Every race starts its delay afresh, with or without a demo race before it.
        tail_delay = LAMP_TAIL_DELAY;
    }
    tail_last_place = place;
    return lit;
}

void tail_pass()
{
    if (!tail_on.load() || !tail_enabled.load())
        return;
    io_selenoid_enable(TAIL_SOLENOID, 1);
    bool lit = tail_lit();
    io_selnoid_setup(TAIL_SOLENOID, lit ? 255 : 0, 0);
    io_selenoid_enable(TAIL_SOLENOID, lit);
}

void flash_pass()
{
    // Ten passes of 16 ms give 160 ms lit and 160 ms dark. Both buttons share flash_lit, so they
    // blink together when both flash.
    if (--flash_ticks > 0)
        return;
    flash_ticks = LAMP_FLASH_TICKS;
    uint8_t flashing = lamp_flash_bits.load() & BUTTONS;
    if (flash_lit)
        lamp_bits.fetch_and(static_cast<uint8_t>(~flashing));
    else
        lamp_bits.fetch_or(flashing);
    flash_lit = !flash_lit;
}

void worker_pass()
{
    tail_pass();
    flash_pass();
    io_write_lamp(LAMP_OUTPUT, lamp_bits.load());
}

void steady(uint8_t bits)
{
    // The flash stops first: in the other order a worker toggle between the two calls could put
    // the light out again.
    lamp_stop_flash(bits);
    lamp_bits.fetch_or(bits);
}

void dark(uint8_t bits)
{
    lamp_off(bits);
    lamp_stop_flash(bits);
}

// The rider's attack step count and attack flags both at rest; no rider counts as at rest.
bool rider_at_rest()
{
    const player_object *rider = snship_get_ship(snship_get_local_ship())->player;
    return !rider || (rider->attack_steps < 1 && rider->attack_flags == 0);
}

void publish(int32_t state, bool demo)
{
    seen_state.store(state);
    seen_demo.store(demo);
    bool racing = state == GS_RACE || state == GS_RACE_OVER;
    seen_place.store(racing ? snplace_get_place(snselect_get_linked_race()) : 0);
}

void lamp_frame()
{
    int32_t outside = sngame_get_game_state();
    int32_t state = sngame_get_raw_game_state();
    bool demo = existp(DEMO_RACE_CLASS, 0xFFFF) != 0;
    publish(state, demo);
    // Other outside states set nothing here. The race rules below come later and so win over this
    // choice for the same light.
    if (outside == SNGAME_OUT_ATTRACT) {
        steady(LAMP_ATTACK);
    } else if (outside == SNGAME_OUT_SELECT) {
        dark(LAMP_ATTACK);
        lamp_flash(LAMP_START);
    }
    bool race = state == GS_RACE_START || state == GS_RACE || state == GS_RACE_OVER;
    // During the demo race the coin messages own the start light.
    if ((state == GS_RACE_SETUP || state == GS_RACE_TEARDOWN || race) && !demo)
        dark(LAMP_START);
    if (race) {
        if (rider_at_rest())
            steady(LAMP_ATTACK);
        else
            lamp_flash(LAMP_ATTACK);
    }
}

void lamp_proc(intptr_t *)
{
    for (;;) {
        lamp_frame();
        sleep_me(1);
    }
}

void reset_worker_state()
{
    // These counters are plain variables of the worker, so the game thread changes them only under
    // the worker's lock.
    std::lock_guard<std::mutex> guard(worker.lock);
    tail_delay = LAMP_TAIL_DELAY;
    tail_phase = LAMP_TAIL_PHASE;
    tail_last_place = 0;
    flash_ticks = LAMP_FLASH_TICKS;
    flash_lit = false;
}
} // namespace

void lamp_tail_thread()
{
    lamp_bits.store(0);
    lamp_flash_bits.store(0);
    tail_enabled.store(0);
    tail_on.store(0);
    seen_state.store(sngame_get_raw_game_state());
    seen_demo.store(0);
    seen_place.store(0);
    reset_worker_state();
    io_selenoid_enable(TAIL_SOLENOID, 0);
    io_selnoid_setup(TAIL_SOLENOID, 0, 255);
    int32_t enabled = 0;
    // An adjustment that cannot be read counts as on.
    if (get_adjustment(ADJ_TAIL_LIGHT, &enabled) != 0)
        enabled = 1;
    tail_enabled.store(enabled);
    if (enabled == 1) {
        tail_on.store(1);
        io_selenoid_enable(TAIL_SOLENOID, 1);
    }
    if (!snworker_start(&worker))
        misc_assert_failed("lamp_tail_thread(): Failed to create worker thread", "(lamp_tail_thread_handle == -1)",
                           "lamp", 118);
    if (!existp(LAMP_PROCESS_CLASS, 0xFFFF))
        qcreate("lamp", LAMP_PROCESS_CLASS, lamp_proc, 0, 0, 0, 0);
}

void lamp_flash(uint8_t bits) { lamp_flash_bits.fetch_or(bits); }

void lamp_stop_flash(uint8_t bits) { lamp_flash_bits.fetch_and(static_cast<uint8_t>(~bits)); }

void lamp_off(uint8_t bits) { lamp_bits.fetch_and(static_cast<uint8_t>(~bits)); }

void lamp_disable()
{
    // Cleared before the output is touched, so a pass that begins later returns early and does not
    // switch the light back on.
    tail_on.store(0);
    std::lock_guard<std::mutex> guard(worker.lock);
    io_selenoid_enable(TAIL_SOLENOID, 0);
}

void lamp_worker_pass() { snworker_pass(&worker); }
