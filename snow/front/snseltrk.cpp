// Track select. One pass of the loop a frame until the select timer runs out; every cabinet
// adopts the lowest time it sees, a choice anywhere drops the timers to 1999 ms, and in the last
// two seconds the records decide the track, its chooser and the difficulty.
#include "snseltrk.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "drstate.h"
#include "geolib.h"
#include "mainlib.h"
#include "misc.h"
#include "net.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "snai.h"
#include "sninterp.h"
#include "snlink.h"
#include "snselect.h"
#include "snsldhud.h"
#include "snsnd.h"
#include "timer.h"

namespace
{
// Maps carousel keys to track numbers: key 0 is track 4 and key 4 is track 7. Tracks 2 and 5 have
// no key, so the way back from a track falls to OTHER_KEY for them.
constexpr int32_t KEYS = 6, OTHER_KEY = 5;
constexpr int32_t KEY_TRACK[KEYS] = {4, 3, 0, 1, 7, 6};

// CHOSEN_MS must not exceed LAST_MS: a choice then sends the next frame straight to the last
// seconds, where no second choice is read.
constexpr int32_t SELECT_MS = 22000, LAST_MS = 2000, CHOSEN_MS = 1999, LOCKOUT_MS = 1000, SPEECH_FRAME = 30;
constexpr uint32_t DIP_START = 0x01, SWITCH_MODE = 0x80;
constexpr uint32_t EFFECT_CHOICE = 146, EFFECT_TRACK = 145, EFFECT_FADE_IN = 184, EFFECT_FADE_OUT = 183;
constexpr uint32_t SPEECH_START = 1002, PAN_CHANNEL_2 = 256, PAN_CHANNEL_6 = 768;
constexpr int32_t VOLUME = 180;
constexpr uint32_t WHITE = 0xFFFFFFFF, YELLOW = 0xFFFFFF00;
constexpr int32_t MODE_BITS[4] = {0, SNSELECT_MODE_NO_DRONES, SNSELECT_MODE_NO_CATCHUP,
                                  SNSELECT_MODE_NO_DRONES | SNSELECT_MODE_NO_CATCHUP};
const char *const MODE_LINES[4] = {" \n", "NO DRONES\n", "EXPERT MODE\n", "NO DRONES | EXPERT MODE\n"};

struct track_speech_t {
    int32_t track;
    uint32_t call;
};
constexpr track_speech_t TRACK_SPEECH[] = {{4, 1007}, {1, 1010}, {0, 1008}, {3, 1012}, {6, 1013}, {7, 1014}};
constexpr uint32_t OTHER_TRACK_SPEECH = 1002;

struct screen_t {
    int32_t track, previous_track;
    bool choice_sound;
    snselect_choice_t choice;
    uint32_t opened; // the clock as the screen opened: the lockout runs on the time limit's clock
    int32_t flags, choice_stamp, mode, last_frames;
    uint32_t previous_switches;
    int32_t last_shown, chooser;
    pexa_string_t *timer_line, *mode_line;
};
screen_t s;

float half_width() { return screen_width * 0.5f; }
float half_height() { return screen_height * 0.5f; }

// The level record carries its floats as raw bit patterns, so a received value must go through
// from_bits() before it is compared or used as a number.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// A record that was not fetched is not checked. After false the record may hold anything, so
// callers test the result before they read it.
bool level_of(int32_t node, select_level_t *record)
{
    return snlink_get_select_level(&record->node, node) && snselect_level_valid(record);
}

// Sounds once per screen, although decide() calls it on every frame of the last seconds. The flag
// also silences the track-change sound in snseltrk_run() from then on.
void choice_sound()
{
    if (s.choice_sound)
        return;
    s.choice_sound = true;
    snsnd_effect_call(EFFECT_CHOICE, VOLUME, PAN_CHANNEL_2);
}

void set_up()
{
    GameDrawState_EnterContext();
    // Clears what an earlier visit left. The time-out path in snseltrk_run() relies on last_frames
    // starting at 0, and snseltrk_decide() on a zero stamp meaning no choice.
    s = {};
    s.track = snseltrk_key_to_track(sninterp_next_key());
    s.previous_track = s.track;
    snselect_timer_start(SELECT_MS);
    // The number shown leaves out the last two seconds: a reading of 22000 ms gives 22 - 2 = 20.
    s.last_shown = snselect_timer_remaining() / 1000 - 2;
    snselect_text_settings();
    char text[16];
    std::snprintf(text, sizeof text, "%02d", s.last_shown);
    s.timer_line = snselect_print(text, 8, WHITE, half_width(), 30);
    snselect_read_controls();
    snsldhud_load(1);
    sninterp_load_scene(1);
    sninterp_init(1);
    snsldhud_start();
    snselect_fade(false, EFFECT_FADE_IN);
    s.opened = timer_get_time();
    s.mode_line = snselect_print(" ", 5, WHITE, half_width(), half_height() - 100);
    snselect_choice_start(&s.choice);
    snsnd_speech_call(SPEECH_START, VOLUME, PAN_CHANNEL_6);
}

void show_mode()
{
    // The local node's own bit is masked out first: as node 2, session bits 0100 leave 0 and no
    // line is shown, while 0101 leaves 0001 and it is.
    if (!(snlink_get_session_nodes() & ~(1u << Net_GetLocalNode())))
        return;
    snselect_set_text(s.mode_line, MODE_LINES[MODE_BITS[s.mode] / 2], 5, WHITE, half_width(), half_height() - 100);
}

// A press of the throttle key since the last frame chooses however short it was; presses in the
// lockout are dropped with it.
void try_choice(bool start_down)
{
    const bool tried = snselect_get_throttle() > SNSELECT_PRESSED || (snselect_get_switches() & SNSELECT_SWITCH_CHOOSE) ||
                       start_down;
    // Runs ahead of the early return so that a refused press passes through it too, and ahead of
    // the next line, which reads armed and throttle_held.
    const bool pressed = snselect_choice_frame(&s.choice, start_down);
    const bool wants = (tried && s.choice.armed && !s.choice.throttle_held) || pressed;
    if (!wants || s.track == SNSELECT_NO_TRACK || snlink_time_diff(s.opened, timer_get_time()) < LOCKOUT_MS)
        return;
    sninterp_set_select_enable(1);
    s.flags |= SNSELECT_LEVEL_CHOSEN;
    s.choice_stamp = static_cast<int32_t>(timer_get_time());
    choice_sound();
    snselect_timer_start(CHOSEN_MS);
}

void choosing_frame(int32_t remaining)
{
    snselect_read_controls();
    const bool start_down = (get_dip_coin_current() & DIP_START) != 0;
    const uint32_t switches = snselect_get_switches();
    // Steps once per press, because a switch that was already down last frame is ignored. Step 3
    // wraps to 0.
    if ((switches & SWITCH_MODE) && !(s.previous_switches & SWITCH_MODE))
        s.mode = (s.mode + 1) % 4;
    s.previous_switches = switches;
    show_mode();
    try_choice(start_down);
    s.track = snseltrk_key_to_track(sninterp_next_key());
    snselect_show_seconds(s.timer_line, &s.last_shown, remaining, true);
    snseltrk_sync_timer();
}

// Tracks 2 and 5 are not in the table and get call 1002, the same number that opens the screen.
uint32_t track_speech(int32_t track)
{
    for (const track_speech_t &t : TRACK_SPEECH)
        if (t.track == track)
            return t.call;
    return OTHER_TRACK_SPEECH;
}

// The track is decided: the cursor's, or the first track under none, unless a linked player chose.
void decide()
{
    sninterp_set_select_enable(1);
    if (s.track == SNSELECT_NO_TRACK) {
        s.track = 0;
        // The track sound is made here because snseltrk_run() stays silent once choice_sound() has
        // set its flag.
        snsnd_effect_call(EFFECT_TRACK, VOLUME, PAN_CHANNEL_2);
    }
    choice_sound();
    s.flags |= SNSELECT_LEVEL_CHOSEN;
    // The result replaces s.track, so the next frame starts from it and the record sent carries
    // it. As this is repeated every frame, a linked record that arrives late can still change the
    // outcome.
    const snseltrk_decision_t d = snseltrk_decide(s.track);
    s.track = d.track;
    s.chooser = d.chooser;
    snselect_set_race_difficulty(d.difficulty, d.pace_factor);
}

void last_seconds_frame(int32_t remaining)
{
    decide();
    if (++s.last_frames == SPEECH_FRAME)
        snsnd_speech_call(track_speech(s.track), VOLUME, PAN_CHANNEL_6);
    // Blinks with a 200 ms period: at 1950 ms the remainder is 150 and the text shows, at 1900 ms
    // it is 100 and the line is blank.
    if (remaining % 200 <= 100) {
        snselect_set_text(s.timer_line, " ", 8, YELLOW, half_width(), half_height() - 60);
    } else if (s.chooser == Net_GetLocalNode()) {
        snselect_set_text(s.timer_line, "SELECTED", 8, YELLOW, half_width(), half_height() - 60);
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "SELECTED BY PLAYER %d", s.chooser + 1);
        snselect_set_text(s.timer_line, text, 6, YELLOW, half_width(), half_height() - 60);
    }
    sninterp_set_key(static_cast<float>(snseltrk_track_to_key(s.track)));
}

void send_record(int32_t remaining)
{
    select_level_t record{};
    record.remaining = remaining;
    record.track = s.track;
    record.choice_stamp = s.choice_stamp;
    // The mode bits are joined in here and not kept in s.flags, where bits of modes already
    // stepped past would pile up.
    record.flags = s.flags | MODE_BITS[s.mode];
    float difficulty, pace_factor;
    snai_compute_difficulty_from_history(&difficulty, &pace_factor);
    record.difficulty = bits(difficulty);
    record.pace_factor = bits(pace_factor);
    snlink_set_select_level(&record.node, Net_GetLocalNode());
    snselect_repeat_final_choice();
}

void finish()
{
    snselect_set_race_track(s.track);
    snselect_fade(true, EFFECT_FADE_OUT);
    for (pexa_string_t *line : {s.timer_line, s.mode_line})
        if (line)
            pexa_delete_string(line);
    snseltrk_cleanup();
    sninterp_free_orbit();
    // The stop comes before the unload, because the overlay's throb process holds a pointer to a
    // cursor sprite that the unload deletes.
    snsldhud_stop();
    snsldhud_unload();
    sninterp_unload_scene();
    snsnd_fade_tune_80();
}
} // namespace

const char *snseltrk_get_name(int32_t selection)
{
    // Eight names: 8 itself is refused too.
    if (selection < 0 || selection >= SNSELTRK_TOTAL_TRACKS) {
        misc_error("snseltrk_get_name(): Bad selection (selection < 0) || (selection > SNSELTRK_TOTAL_TRACKS)\n");
        return " ";
    }
    return snseltrk_names[selection];
}

int32_t snseltrk_key_to_track(int32_t key) { return key >= 0 && key < KEYS ? KEY_TRACK[key] : SNSELECT_NO_TRACK; }

// Not a full inverse of snseltrk_key_to_track(): track 2 has no key and gives 5, which is also the
// key of track 6.
int32_t snseltrk_track_to_key(int32_t track)
{
    for (int32_t k = 0; k < KEYS; k++)
        if (KEY_TRACK[k] == track)
            return k;
    return OTHER_KEY;
}

// The timer is read again for each node, so it ends at the lowest time and is never raised: with
// 9000 ms left, records of 7000 and 8000 leave about 7000.
void snseltrk_sync_timer()
{
    select_level_t record;
    for (int32_t n = 0; n < SNSELECT_NODES; n++)
        if (level_of(n, &record) && record.remaining < snselect_timer_remaining())
            snselect_timer_start(record.remaining);
}

// Starts from the caller's track, the local node and the local difficulty. The highest difficulty
// wins and brings its own pace factor with it. Each chosen record overwrites the track of the one
// before, so the highest-numbered node decides.
snseltrk_decision_t snseltrk_decide(int32_t track)
{
    snseltrk_decision_t d{track, Net_GetLocalNode(), 0.0f, 0.0f};
    snai_compute_difficulty_from_history(&d.difficulty, &d.pace_factor);
    select_level_t r[SNSELECT_NODES];
    bool present[SNSELECT_NODES];
    for (int32_t n = 0; n < SNSELECT_NODES; n++) {
        present[n] = level_of(n, &r[n]);
        if (present[n] && from_bits(r[n].difficulty) > d.difficulty) {
            d.difficulty = from_bits(r[n].difficulty);
            d.pace_factor = from_bits(r[n].pace_factor);
        }
        // A chosen record's track is a real one: "no track" is a cursor, never a choice.
        if (present[n] && (r[n].flags & SNSELECT_LEVEL_CHOSEN) && r[n].track >= 0 &&
            r[n].track < SNSELTRK_TOTAL_TRACKS) {
            d.track = r[n].track;
            d.chooser = n;
        }
    }
    // The chooser named is the node that picked the winning track first. If nodes 0, 1 and 3 chose
    // tracks 4, 0 and 4 at stamps 500, 300 and 700, track 4 wins through node 3, but node 0 is the
    // chooser. Records flagged at time-out carry stamp 0 and are passed over; the compare is
    // unsigned because the stamps are clock values.
    int32_t stamp = 0;
    for (int32_t n = 0; n < SNSELECT_NODES; n++)
        if (present[n] && r[n].track == d.track && r[n].choice_stamp != 0 &&
            (stamp == 0 || static_cast<uint32_t>(r[n].choice_stamp) < static_cast<uint32_t>(stamp))) {
            stamp = r[n].choice_stamp;
            d.chooser = n;
        }
    return d;
}

void snseltrk_run()
{
    set_up();
    for (;;) {
        const int32_t remaining = snselect_timer_remaining();
        if (remaining == 0) {
            // A cabinet that came late takes a linked cabinet's time, which may have run out
            // before its own last seconds: it decides here, not with the cursor on no track.
            if (s.last_frames == 0)
                decide();
            finish();
            return;
        }
        if (remaining > LAST_MS)
            choosing_frame(remaining);
        else
            last_seconds_frame(remaining);
        if (s.track != s.previous_track && !s.choice_sound)
            snsnd_effect_call(EFFECT_TRACK, VOLUME, PAN_CHANNEL_2);
        s.previous_track = s.track;
        // Sent after the frame's work, so a choice made in this pass goes out with it; the time
        // sent is still the one read at the top of the loop.
        send_record(remaining);
        sleep_me(1);
    }
}

// Leaves the draw state context that set_up() entered, so it belongs once to each set_up().
void snseltrk_cleanup()
{
    snselect_stop_screen(SNSELTRK_TEXT_ID, SNSELTRK_FIRST_CLASS, SNSELTRK_LAST_CLASS);
    Geolib_DestroyTextureContext();
    GameDrawState_ExitContext();
}
