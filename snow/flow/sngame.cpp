// The game-state machine: attract, select, the race's set-up, start, run, end and tear-down, and
// the high-score entry, one step per pass for ever in the root process. The race's load and its
// start and stop lists are in sngame_race.cpp.
#include "sngame.h"

#include "coin.h"
#include "control.h"
#include "hstd.h"
#include "hstdpage.h"
#include "misc.h"
#include "miscperf.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "snatt.h"
#include "snetime.h"
#include "snevent.h"
#include "snfan.h"
#include "snfback.h"
#include "snlink.h"
#include "snmain.h"
#include "snmsg.h"
#include "snphysic.h"
#include "snselect.h"
#include "snshake.h"
#include "snship.h"
#include "snshipctl.h"
#include "snsnd.h"
#include "snthrust.h"
#include "sntimer.h"
#include "timer.h"
#include "track.h"

// Runs the cabinet as a loop over one game state: sngame_run calls step for ever, and step hands
// the current state to its handler. Some handlers do one tick and return, while select, race and
// high-score entry hold the loop until their phase is over, sleeping so that other processes can
// run. A real race goes from set-up through start and race to race over; the demo race started
// from attract takes the same start but leaves straight for the tear-down. The state can also be
// set from outside a handler, as sngame_start_pressed does, so the waiting loops read it again on
// each pass.
int32_t sngame_demo_start_pressed, sngame_break_load, sngame_race_end_reason, race_camera_ready;

namespace
{
constexpr int32_t TUNE_COUNTDOWN = 20;
constexpr int32_t COUNTDOWN_MS = 3000, COUNTDOWN_TWO_MS = 2000, COUNTDOWN_ONE_MS = 1000;
constexpr int32_t PERFECT_START_WINDOW_MS = 500;
constexpr float PERFECT_START_RISE = 0.15f, START_BOOST_THROTTLE = 0.5f;
constexpr float PERFECT_START_BOOST_MS = 3000.0f, BOOST_ALWAYS_MS = 5000.0f;
constexpr uint32_t START_BEEP = 1, PERFECT_START_SOUND = 133;
constexpr int32_t DEMO_RACE_FRAMES = 1800, DEMO_END_WAIT_FRAMES = 61;
constexpr uint32_t OTHER_FINISH_MS = 3000; // another cabinet's finish ends the race 180 frames later
constexpr int32_t LINK_NODES = 8;
constexpr int32_t HSTD_PAGE_TICKS = 360;
constexpr int32_t SOUND_CHANNEL_MASK = 63;           // channels 0 to 5
constexpr int32_t BOOST_CHANNELS = 16, TUNE_CHANNELS = 32; // channel masks stopped

int32_t attract_volume_pending, attract_tune_countdown, clamp_turn;
int32_t track_index, catchup;
uint32_t event_mask1, event_mask2;

bool demo_running() { return snatt_attract_game_running() != 0; }

// A start during the demo race, or a linked cabinet in select, cut the demo short.
bool demo_interrupted() { return sngame_demo_start_pressed || snlink_select_active(); }

void start_attract()
{
    snmain_set_frame_pacing(0);
    // sngame_takes_start refuses starts while this is set, so it has to be cleared before attract
    // can accept one.
    sngame_demo_start_pressed = 0;
    if (!sngame_fast_start) {
        snatt_setup();
        sngame_set_game_state(GS_ATTRACT);
    } else {
        sngame_set_game_state(GS_BEGIN_SELECT);
    }
}

void attract()
{
    // Another cabinet in select pulls this one into the join, but not while a continue process is
    // still alive.
    if (snlink_select_active() && !existp(COIN_CONTINUE_CLASS, 0xFFFF)) {
        snatt_stop();
        snatt_start_join();
        sngame_set_game_state(GS_LINK_JOIN);
    }
    sleep_me(1);
}

// A start paid for during the demo race, as attract gave way to the join, goes to select (the
// linked one, joined late): a race set-up from here was cut by that start at once and sent the
// player back here without it.
void link_join()
{
    if (sngame_demo_start_pressed) {
        // Both ways out of the join call snatt_exit before the state changes; waiting for the link
        // does not.
        snatt_exit();
        sngame_demo_start_pressed = 0;
        sngame_set_game_state(GS_BEGIN_SELECT);
    } else if (!snlink_select_active()) {
        snatt_exit();
        sngame_set_game_state(GS_START_ATTRACT);
    } else {
        sleep_me(1);
    }
}

void begin_select()
{
    snselect_begin();
    sngame_set_game_state(GS_SELECT);
    snmain_set_frame_pacing(0);
}

void select()
{
    snselect_run();
    sngame_set_game_state(GS_SELECT_DONE);
}

void select_done()
{
    snselect_stop_fog();
    sngame_set_game_state(GS_RACE_SETUP);
}

// The outputs and offers of a real race, then the wait for the camera's opening move.
void race_start_extras()
{
    if (sngame_get_env_flag("FEEDBACK_RUMBLE") == 1)
        snfback_set_strength(1.0f, 0.1f);
    else
        snfback_set_strength(0.0f, 0.0f);
    if (sngame_shaker_enable)
        snshake_on();
    if (sngame_fan_enable)
        snfan_on();
    if (sngame_free_race_offered())
        qcreate("freerace", SNGAME_CLASS_FREE_RACE, sngame_free_race_proc, 0, 0, 0, 0);
    // Holds back the countdown, which race_start runs only after this returns.
    while (!race_camera_ready)
        sleep_me(1);
}

// 3, 2, 1 on the millisecond clock, then GO. A throttle jump in the last half second is a
// perfect start; a throttle held open at GO is a start boost.
void countdown()
{
    uint32_t start = timer_get_time();
    snow_ship_t *ship = snship_get_ship(snship_get_local_ship());
    snsnd_effect_call(START_BEEP, 255, 0);
    snmsg2_start_countdown(3);
    int32_t shown = 3;
    float throttle = 0.0f, last_throttle = 0.0f;
    bool perfect = false;
    int32_t remaining;
    do {
        // Worked out from the clock on each pass, not by counting ticks, so slow frames do not
        // stretch the countdown. 1200 ms after the start 1800 remain, and the 2 is shown.
        remaining = COUNTDOWN_MS - static_cast<int32_t>(timer_get_time() - start);
        if (shown == 3 && remaining <= COUNTDOWN_TWO_MS)
            snmsg2_start_countdown(shown = 2);
        // A separate test, not an else: if one long frame takes the remaining time from above 2000
        // to 900, the 2 and the 1 are both called in the same pass and none is skipped.
        if (shown == 2 && remaining <= COUNTDOWN_ONE_MS)
            snmsg2_start_countdown(shown = 1);
        if (ship)
            throttle = control_get_analog(CONTROL_CHANNEL_THROTTLE);
        // Compares with the previous pass only. With 400 ms left, going from 0.10 to 0.30 in one
        // pass is a rise of 0.20 and counts; creeping up by 0.10 a pass does not. Once earned, it
        // stays earned.
        if (remaining < PERFECT_START_WINDOW_MS && throttle - last_throttle > PERFECT_START_RISE)
            perfect = true;
        // Tracked before the window opens as well, so a throttle already held open makes no jump
        // when the last half second begins.
        last_throttle = throttle;
        sleep_me(1);
    } while (remaining > 0);
    snmsg2_show_go();
    // Uses the last sample taken in the loop. A perfect start enables the start boost below too,
    // even if the throttle has dropped again by then.
    if (throttle > START_BOOST_THROTTLE)
        snship_enable_start_boost();
    if (ship && perfect) {
        ship->boost_time = PERFECT_START_BOOST_MS;
        ship->boost_speed = ship->speed;
        ship->boost_scale = 1.0f;
        snthrust_set_boost(ship, 0);
        snsnd_effect_call(PERFECT_START_SOUND, 255, 0x200);
        snship_enable_start_boost();
    }
}

void race_start()
{
    snmain_set_frame_pacing(1);
    if (sngame_get_env_flag("GAME_PERF_LOG") == 1)
        misc_set_perf_log(1);
    // Read once, so the whole start treats the race as the same kind even if the demo's status
    // changes during the sleeps.
    bool demo = demo_running();
    if (demo)
        snatt_stop_pages();
    sleep_me(5);
    pexa_fade_screen(1.0f, 30, 0);
    killall(SNGAME_CLASS_PRE_RACE, 0xFFFF);
    clamp_turn = sngame_get_env_int("GAME_CLAMP_TURN") == 1;
    if (snsnd_sound_allowed())
        snsnd_play_tune();
    // Each demo race takes one off, stopping at 0, and a real race sets it back: from 20, five
    // demos in a row leave 15.
    attract_tune_countdown = demo ? std::max(attract_tune_countdown - 1, 0) : TUNE_COUNTDOWN;
    // A demo has no countdown, rumble, shaker, fan or free-race offer and goes straight to the
    // race state.
    if (!demo) {
        race_start_extras();
        countdown();
    }
    sngame_set_game_state(GS_RACE);
}

} // namespace

// Another cabinet's finish comes on its race clock, which started with this one's; its frame
// count would mean nothing here.
bool sngame_race_ended()
{
    // Checked first, so running out of time gives the reason even if a sled finishes on the same
    // pass.
    if (sntimer_get_remaining() == 0) {
        sngame_race_end_reason = SNGAME_END_TIME_UP;
        return true;
    }
    // The loop looks at all eight nodes without stopping early, so when several match, the reason
    // left behind is that of the highest node.
    bool ended = false;
    for (int32_t node = 0; node < LINK_NODES; node++) {
        const snow_ship_t *ship = snship_get_ship(node);
        int32_t finish[3];
        // The local sled is finished once its path index reaches or passes the track's end point;
        // other nodes are judged by the finish line sent over the link.
        if (ship->type == SNSHIP_LOCAL && ship->path_index >= track_get_end_path_point(track_index)) {
            sngame_race_end_reason = SNGAME_END_FINISHED;
            ended = true;
        } else if (snlink_get_finish_line(finish, node) &&
                   snlink_time_elapsed(static_cast<uint32_t>(finish[2]), static_cast<uint32_t>(snetime_get_time()),
                                       OTHER_FINISH_MS)) {
            sngame_race_end_reason = SNGAME_END_OTHER_FINISHED;
            ended = true;
        }
    }
    return ended;
}

namespace
{

void real_race()
{
    // Both clocks start together, after the countdown, so none of it counts as race time.
    snetime_start();
    sntimer_start();
    snow_ship_t *ship = snship_get_ship(snship_get_local_ship());
    for (;;) {
        if (sngame_boost_always)
            snphysic_add_boost_time(ship, BOOST_ALWAYS_MS);
        // With sngame_game_end at 0 neither time nor finish ends the race; it then runs until
        // something else sets the race-over state, which the next test picks up.
        if (sngame_game_end && sngame_race_ended())
            sngame_set_game_state(GS_RACE_OVER);
        if (sngame_get_raw_game_state() == GS_RACE_OVER)
            break;
        sleep_me(1);
    }
    // Clears a boost still running at the end and stops its channels, so that neither carries on
    // past the race.
    if (ship->boost_time != 0.0f) {
        ship->boost_time = 0.0f;
        snsnd_audio().StopChannels(BOOST_CHANNELS);
    }
}

void demo_race()
{
    // Runs for 1800 frames unless cut short. An interruption still goes through the stops and the
    // fade below, so the sound and feedback are shut down either way.
    for (int32_t n = 0; n < DEMO_RACE_FRAMES && !demo_interrupted(); n++)
        sleep_me(1);
    snsnd_stop_engine();
    snsnd_stop_tune(120);
    snfback_set_strength(0.0f, 0.1f);
    pexa_fade_screen(0.0f, 25, 0);
    // Gives the fade time to show, but a pending start or a linked select skips this wait as well.
    for (int32_t n = 0; n < DEMO_END_WAIT_FRAMES && !demo_interrupted(); n++)
        sleep_me(1);
    sngame_set_game_state(GS_RACE_TEARDOWN);
}

void race()
{
    if (demo_running())
        demo_race();
    else
        real_race();
}

void race_over()
{
    // Mirrors the test in race_start, so the log is switched off only where the flag had it
    // switched on.
    if (sngame_get_env_flag("GAME_PERF_LOG") == 1)
        misc_set_perf_log(0);
    sngame_update_game_history();
}

void high_score_entry()
{
    const entity_roster_t &chosen = entity_roster[snship_get_local_ship()];
    if (hstd_check_for_high_score(race_time, track_index)) {
        hstd_start_entry(race_time, track_index, chosen.model, chosen.character);
        // The entry signals its end by moving the state off GS_HSTD_ENTRY. Which state it picks
        // does not matter, because the last line of this method sets the next one.
        while (sngame_get_raw_game_state() == GS_HSTD_ENTRY)
            sleep_me(1);
        hstd_stop();
    }
    if (hstd_debug_check_table(track_index) == 0) {
        iqcreate("attpage", HSTDPAGE_CLASS, hstdpage_proc, track_index, HSTD_PAGE_TICKS, 0, 0);
        // The page runs as its own process, so waiting for its class to disappear keeps the next
        // state from starting over it.
        while (existp(HSTDPAGE_CLASS, 0xFFFF))
            sleep_me(1);
    }
    snsnd_audio().StopChannels(TUNE_CHANNELS);
    // A free race earned goes directly back to select, without passing through attract.
    sngame_set_game_state(sngame_history.free_race_earned ? GS_BEGIN_SELECT : GS_START_ATTRACT);
}

void step()
{
    switch (sngame_get_raw_game_state()) {
    case GS_START_ATTRACT:
        return start_attract();
    case GS_ATTRACT:
        return attract();
    case GS_LINK_JOIN:
        return link_join();
    case GS_BEGIN_SELECT:
        return begin_select();
    case GS_SELECT:
        return select();
    case GS_SELECT_DONE:
        return select_done();
    case GS_RACE_SETUP:
        return sngame_race_setup();
    case GS_RACE_START:
        return race_start();
    case GS_RACE:
        return race();
    case GS_RACE_OVER:
        return race_over();
    case GS_RACE_TEARDOWN:
        return sngame_race_teardown();
    case GS_HSTD_ENTRY:
        return high_score_entry();
    default:
        misc_assert_failed("INVALID GAME STATE!", "0", "sngame", 640);
        // If the assertion returns, the sleep still lets other processes run; without it the
        // endless loop in sngame_run would spin on the bad state.
        sleep_me(1);
    }
}
} // namespace

void sngame_run()
{
    sngame_load_settings();
    attract_tune_countdown = TUNE_COUNTDOWN;
    attract_volume_pending = 0;
    sngame_set_game_state(GS_START_ATTRACT);
    for (;;)
        step();
}

void sngame_start_pressed()
{
    if (sngame_lockout_starts)
        return;
    if (demo_running()) {
        // Only leaves a flag: demo_race polls it, ends early and still passes through the
        // tear-down, and link_join turns it into a select. Setting the state here would not stop
        // the demo's own loop.
        sngame_demo_start_pressed = 1;
        snmain_set_frame_pacing(0);
    } else {
        sngame_set_game_state(GS_BEGIN_SELECT);
    }
}

// Also refuses a second start while one pressed during the demo is still waiting to be acted on.
int32_t sngame_takes_start() { return !sngame_lockout_starts && !sngame_demo_start_pressed; }

void sngame_init_sound_channels() { snsnd_audio().SetChannelMask(SOUND_CHANNEL_MASK); }

int32_t sngame_get_attract_volume_pending() { return attract_volume_pending; }
void sngame_set_attract_volume_pending(int32_t pending) { attract_volume_pending = pending; }
int32_t sngame_get_attract_tune_countdown() { return attract_tune_countdown; }
int32_t sngame_get_clamp_turn() { return clamp_turn; }
void sngame_set_attract_tune_countdown(int32_t countdown) { attract_tune_countdown = countdown; }
void sngame_set_clamp_turn(int32_t clamp) { clamp_turn = clamp; }
int32_t sngame_get_track_index() { return track_index; }
void sngame_set_track_index(int32_t track) { track_index = track; }
int32_t sngame_get_catchup() { return catchup; }
void sngame_set_catchup(int32_t flag) { catchup = flag; }

uint32_t snevent_get_mask1() { return event_mask1; }
uint32_t snevent_get_mask2() { return event_mask2; }

// Hands back the previous mask, so a caller can change it and later restore it.
uint32_t snevent_set_mask1(uint32_t mask)
{
    uint32_t old = event_mask1;
    event_mask1 = mask;
    return old;
}

uint32_t snevent_set_mask2(uint32_t mask)
{
    uint32_t old = event_mask2;
    event_mask2 = mask;
    return old;
}
