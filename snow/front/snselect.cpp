// The selection phase: settings, the select timer, the controls sample, the decision that fills
// the roster, and the steps the game-state machine runs from state 4 to the end of race set-up.
// The linked rules of the character select are here too, since the decision depends on them.
#include "snselect.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audits.h"
#include "control.h"
#include "feedback.h"
#include "mainlib.h"
#include "misc.h"
#include "net.h"
#include "os/osrand.h"
#include "audio_thunk.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "snai.h"
#include "snatt.h"
#include "snfback.h"
#include "snfog.h"
#include "sngame.h"
#include "snlink.h"
#include "snmain.h"
#include "snselsld.h"
#include "snseltrk.h"
#include "snship.h"
#include "snsldhud.h"
#include "snsnd.h"
#include "timer.h"

namespace
{
constexpr int32_t MODELS = 6, DRONE_KINDS = 5, LAST_TRACK = 19, LAST_PLAYER = 5;
constexpr int32_t AUDIT_PLAYER_GAMES = 38, AUDIT_SLED = 8, AUDIT_TRACK = 16, AUDIT_GAMES_STARTED = 34;
constexpr int32_t AUDIT_NO_DRONES = 48, AUDIT_NO_CATCHUP = 49;
constexpr int32_t LEVEL_AUDIT_SELECTED = 57, LEVEL_AUDIT_SINGLE = 58;
constexpr int32_t COUNTDOWN_MS = 4000, SYNC_MS = 30000;
constexpr uint32_t COUNTDOWN_SPEECH = 1026, COUNTDOWN_EFFECT = 162;
constexpr uint32_t PAN_CHANNEL_6 = 768;
constexpr float STEERING_LEAST_MOVE = 0.15f;
constexpr int32_t TUNE_FADE_FRAMES = 16;

int32_t local_sled, local_character, race_track;
int32_t linked_race, no_drones, no_catchup, mode_flags;
float race_difficulty = 0.5f, race_pace_factor = 1.0f;
int32_t select_skip, select_drones = 1;
// Counts failed checks, not distinct records: a bad record that is read every frame is counted
// every frame.
int32_t bad_records;

uint32_t timer_start_time;
int32_t timer_duration;

snselect_controls_t sample, previous;
// When set, read in place of the controls on each sample, so the pointed-to struct must stay alive
// until this is cleared.
const snselect_controls_t *test_sample;

int32_t local_node() { return Net_GetLocalNode(); }

bool in_session(int32_t node) { return (snlink_get_session_nodes() >> node) & 1; }

void set_row(int32_t row, int32_t type, int32_t sled, int32_t character)
{
    snship_set_roster_entry(row, type, sled, character);
}

// The setting counts from 1, and 0 stands for no choice: 0 and 1 both give 0, 6 gives 5, and 9 is
// held at 5.
int32_t clamp_player(int32_t value) { return value ? std::clamp(value - 1, 0, LAST_PLAYER) : 0; }

// Drones keep clear of the local player's sled and rider.
int32_t redraw_against(int32_t value, int32_t local)
{
    // Draws from 0 to 4 until the value differs. A local value of 5 cannot match a drone's, so
    // nothing is drawn then.
    while (value == local)
        value = os_rand() % DRONE_KINDS;
    return value;
}

// Counts the nodes numbered under `below` that have a final choice. With the local node's number
// this is its rank among the players; with SNSELECT_NODES it is the number of players.
int32_t selected_nodes(int32_t below)
{
    int32_t count = 0;
    select_entity_t record;
    for (int32_t n = 0; n < below; n++)
        count += snselect_node_has_selected(&record.node, n);
    return count;
}

// The local player always plays: a cabinet that sent no final record (select skip) counts a
// one-player game, not audit 38 (initials entered).
void count_audits(int32_t count)
{
    // A count of 0 or 1 gives audit 39, a count of 2 gives 40.
    audits_increment(AUDIT_PLAYER_GAMES + std::max(count, 1));
    audits_increment(AUDIT_SLED + local_sled);
    audits_increment(local_character);
    audits_increment(AUDIT_TRACK + race_track);
    audits_level_increment(race_track, LEVEL_AUDIT_SELECTED);
    audits_increment(AUDIT_GAMES_STARTED);
}

// A mode holds only when every node that sent a level record asked for it.
int32_t combined_modes()
{
    // Starts with all bits set so that the first record's flags pass through the AND whole. Flags
    // 3 and 1 combine to 1; with no valid record the -1 is left and becomes 0, no modes.
    int32_t modes = -1;
    select_level_t level;
    for (int32_t n = 0; n < SNSELECT_NODES; n++)
        if (snlink_get_select_level(&level.node, n) && snselect_level_valid(&level))
            modes &= level.flags;
    return modes == -1 ? 0 : modes;
}

// Needs linked_race settled first, since a race alone clears both modes, and must run before
// decide_linked, which reads no_drones.
void settle_modes()
{
    mode_flags = linked_race == 1 ? combined_modes() : 0;
    no_drones = (mode_flags & SNSELECT_MODE_NO_DRONES) != 0;
    no_catchup = (mode_flags & SNSELECT_MODE_NO_CATCHUP) != 0;
    if (no_drones) {
        audits_increment(AUDIT_NO_DRONES);
        misc_debug("NO DRONES\n");
    }
    if (no_catchup) {
        audits_increment(AUDIT_NO_CATCHUP);
        misc_debug("NO CATCHUP\n");
    }
}

// With drones off, the other rows are not written and keep the empty entries that snselect_reset
// gave them.
void decide_alone()
{
    audits_level_increment(race_track, LEVEL_AUDIT_SINGLE);
    for (int32_t r = 0; r < SNSELECT_NODES; r++) {
        if (r == local_node())
            set_row(r, SNSHIP_LOCAL, local_sled, local_character);
        else if (select_drones)
            set_row(r, SNSHIP_DRONE, redraw_against(r % DRONE_KINDS, local_sled),
                    redraw_against(r % DRONE_KINDS, local_character));
    }
}

// Every cabinet computes the same rows; drones go to the cabinet of rank r mod count.
void decide_linked(int32_t count)
{
    // With nodes 0 and 3 playing, the count is 2 and their ranks are 0 and 1. Row 4 gives 4 mod 2
    // = 0, so node 0 runs it as its own drone and node 3 sees it as a linked one; row 5 is the
    // other way round. The looks are plain r mod 5, not a random draw, because the cabinets must
    // agree on them.
    const int32_t rank = selected_nodes(local_node());
    select_entity_t record;
    for (int32_t r = 0; r < SNSELECT_NODES; r++) {
        if (r == local_node())
            set_row(r, SNSHIP_LOCAL, local_sled, local_character);
        else if (snselect_node_has_selected(&record.node, r))
            set_row(r, SNSHIP_REMOTE, record.sled, record.character);
        else if (select_drones && !no_drones)
            set_row(r, rank == r % count ? SNSHIP_DRONE : SNSHIP_LINKED_DRONE, r % DRONE_KINDS, r % DRONE_KINDS);
    }
}
} // namespace

int32_t snselect_get_local_sled() { return local_sled; }
int32_t snselect_get_local_character() { return local_character; }
void snselect_set_local(int32_t sled, int32_t character)
{
    local_sled = sled;
    local_character = character;
}
int32_t snselect_get_race_track() { return race_track; }
// Tells the game module as well, so both hold the same track.
void snselect_set_race_track(int32_t track)
{
    race_track = track;
    sngame_set_track_index(track);
}
int32_t snselect_get_linked_race() { return linked_race; }
int32_t snselect_get_no_drones() { return no_drones; }
int32_t snselect_get_expert_mode() { return no_catchup; }
void snselect_get_race_difficulty(float *difficulty, float *pace_factor)
{
    *difficulty = race_difficulty;
    *pace_factor = race_pace_factor;
}
void snselect_set_race_difficulty(float difficulty, float pace_factor)
{
    race_difficulty = difficulty;
    race_pace_factor = pace_factor;
}
int32_t snselect_get_select_skip() { return select_skip; }

bool snselect_entity_valid(const select_entity_t *record)
{
    bool ok = record->sled >= 0 && record->sled < MODELS && record->character >= 0 && record->character < MODELS &&
              record->remaining >= 0 && record->remaining <= SNSELECT_MAX_TIME;
    bad_records += !ok;
    return ok;
}

// A record without a chosen track is valid too; the remaining time is still checked.
bool snselect_level_valid(const select_level_t *record)
{
    bool track_ok = (record->track >= 0 && record->track < SNSELTRK_TOTAL_TRACKS) || record->track == SNSELECT_NO_TRACK;
    bool ok = track_ok && record->remaining >= 0 && record->remaining <= SNSELECT_MAX_TIME;
    bad_records += !ok;
    return ok;
}

int32_t snselect_get_bad_records() { return bad_records; }

// `record` must point at the first field of a whole select_entity_t, because it is cast to one and
// the callers read the other fields afterwards. A final record stops counting here once its node
// has left the session.
int32_t snselect_node_has_selected(int32_t *record, int32_t node)
{
    auto *entity = reinterpret_cast<select_entity_t *>(record);
    return snlink_get_select_entity(record, node) && snselect_entity_valid(entity) &&
           (entity->flags & SNSELECT_FINAL) && in_session(node);
}

void snselect_reset()
{
    // Empties the whole roster, because the decision writes only the rows it fills and would
    // otherwise leave racers of the last race standing.
    for (int32_t e = 0; e < MAX_ENTITIES; e++)
        set_row(e, SNSHIP_NONE, 0, 0);
    snatt_start_coin_messages();
    audio_thunk_SetMasterVolume(snatt_attract_game_running() ? coin_attract_volume : coin_volume_level);
    no_drones = no_catchup = linked_race = 0;
    // The track setting counts from 1: 0 and 1 give track 0, 20 and above give 19.
    snselect_set_race_track(std::clamp(sngame_get_select_track() - 1, 0, LAST_TRACK));
    const int32_t player = clamp_player(sngame_get_env_int("SELECT_PLAYER"));
    snselect_set_local(player, player);
    snselect_set_race_difficulty(0.5f, 1.0f);
    // Only 1 turns the skip on, while only 0 turns the drones off.
    select_skip = sngame_get_env_flag("SELECT_SKIP") == 1;
    select_drones = sngame_get_env_flag("SELECT_DRONES") != 0;
}

// The order matters: linked_race comes from the count, the modes depend on linked_race, and the
// roster on both. A single player leaves linked_race at the 0 set by the reset.
void snselect_decide()
{
    const int32_t count = selected_nodes(SNSELECT_NODES);
    if (count > 1)
        linked_race = 1;
    count_audits(count);
    settle_modes();
    if (linked_race)
        decide_linked(count);
    else
        decide_alone();
}

void snselect_begin()
{
    if (!snatt_attract_game_running())
        snatt_stop();
    snlink_leave_session();
    snselect_reset();
    snfog_start();
    mode_flags = 0;
    race_camera_ready = 0; // the next race waits for the camera's opening move again
    pexa_set_background_color(0xFF000000);
    pexa_fade_screen(1.0f, 1, 0);
    sleep_me(1);
}

void snselect_run()
{
    // Drops the records of the last selection, which the decision would otherwise count as
    // players.
    snlink_clear_select();
    // With the skip on, the sled, character and track from snselect_reset stand. No countdown is
    // started either, and snselect_sync_and_clear_decide returns at once to match.
    if (!select_skip) {
        snselsld_run();
        snseltrk_run();
    }
    snselect_decide();
    if (!select_skip) {
        snsldhud_load(2);
        snsldhud_start();
        snsldhud_set_active(1);
        snselect_start_countdown();
    }
    feedback_set_notching(0);
    snfback_set_offset(0.0f);
    if (feedback_enabled.load())
        snfback_set_strength(1.0f, 0.1f);
}

void snselect_stop_fog() { snfog_stop(); }

void snselect_start_countdown()
{
    sleep_me(1);
    snselect_timer_start(COUNTDOWN_MS);
    snsnd_speech_call(COUNTDOWN_SPEECH, 180, PAN_CHANNEL_6);
    snsnd_effect_call(COUNTDOWN_EFFECT, 180, 0);
}

// Waits out the countdown, then, in a linked race, up to 30 seconds for the other cabinets. A
// timeout is only logged and the race goes on, so one silent cabinet cannot hold up the rest for
// good.
void snselect_sync_and_clear_decide()
{
    if (select_skip)
        return;
    while (snselect_timer_remaining() > 0)
        sleep_me(1);
    if (linked_race != 1)
        return;
    snlink_clear_sync();
    snselect_timer_start(SYNC_MS);
    while (!snlink_sync_session()) {
        if (snselect_timer_remaining() == 0) {
            misc_error("snselect_sync_and_clear_decide(): Sync timeout on countdown 2 (ct %u)\n", timer_get_time());
            return;
        }
        sleep_me(1);
    }
}

void snselect_end()
{
    snsldhud_stop();
    snsldhud_unload();
    snsnd_fade_channel0(TUNE_FADE_FRAMES);
}

// There is one timer for the select screens, the countdown and the link sync, so each start
// replaces whatever was running.
void snselect_timer_start(int32_t duration)
{
    timer_duration = duration;
    timer_start_time = timer_get_time();
}

int32_t snselect_timer_remaining()
{
    // Elapsed time is compared before subtracting, so the result does not go below 0, and a
    // negative duration counts as already over. 4000 started 1500 ms ago leaves 2500.
    const uint32_t elapsed = snlink_time_diff(timer_start_time, timer_get_time());
    return elapsed >= static_cast<uint32_t>(std::max(timer_duration, 0)) ? 0
                                                                          : timer_duration - static_cast<int32_t>(elapsed);
}

void snselect_read_controls()
{
    previous = sample;
    if (test_sample) {
        sample = *test_sample;
        return;
    }
    sample.throttle = control_get_analog(CONTROL_CHANNEL_THROTTLE);
    const float steering = control_get_analog(CONTROL_CHANNEL_STEERING);
    // Small moves are measured from the last value taken, not from the last reading, so a slow
    // turn still gets through. From 0.0, readings of 0.05, 0.10 and 0.14 change nothing and 0.16
    // is taken.
    if (!(std::fabs(steering - previous.steering) < STEERING_LEAST_MOVE))
        sample.steering = steering;
    sample.switches = control_get_switches(0);
}

float snselect_get_steering() { return sample.steering; }
float snselect_get_throttle() { return sample.throttle; }
uint32_t snselect_get_switches() { return sample.switches; }

void snselect_set_test_controls(const snselect_controls_t *s) { test_sample = s; }

// A throttle already down when the screen opens is noted as held, and presses left over from
// before are used up, so neither makes a choice on the new screen.
void snselect_choice_start(snselect_choice_t *choice)
{
    snselect_read_controls();
    *choice = {false, sample.throttle > SNSELECT_PRESSED};
    control_take_throttle_presses();
}

// Works on the last sample, so snselect_read_controls must run first in the frame. The choice is
// armed once throttle, choose switch and start are up together; the result reports only throttle
// presses and does not look at `armed`.
bool snselect_choice_frame(snselect_choice_t *choice, bool start_down)
{
    if (sample.throttle <= SNSELECT_PRESSED) {
        choice->throttle_held = false;
        if (!(sample.switches & SNSELECT_SWITCH_CHOOSE) && !start_down)
            choice->armed = true;
    }
    return control_take_throttle_presses() > 0;
}

void snselect_set_test_race(int32_t linked, int32_t drones_off, int32_t catchup_off)
{
    linked_race = linked;
    no_drones = drones_off;
    no_catchup = catchup_off;
}

namespace
{
constexpr int32_t LINK_CONVERGE_MS = 5, HURRY_MS = 1000, HOLD_MS = 24000, NEW_CHOOSER_MS = 20000;

// The other session nodes' entity records this frame (`present` bit n: record n usable).
struct others_t {
    select_entity_t record[SNSELECT_NODES];
    uint32_t present;
    uint32_t session;
};

// The local node is added to the session mask even if the link does not report it. A record is
// usable only if its node is in the session, the link has it, and its fields are in range.
others_t read_others()
{
    others_t o{};
    o.session = snlink_get_session_nodes() | 1u << local_node();
    for (int32_t n = 0; n < SNSELECT_NODES; n++)
        if (n != local_node() && ((o.session >> n) & 1) && snlink_get_select_entity(&o.record[n].node, n) &&
            snselect_entity_valid(&o.record[n]))
            o.present |= 1u << n;
    return o;
}

bool has(const select_entity_t &r, int32_t flag) { return (r.flags & flag) != 0; }
// Still choosing covers a player with a choice made but not yet final; picking covers only one who
// has made none.
bool still_choosing(const select_entity_t &r) { return has(r, SNSELECT_PRESENT) && !has(r, SNSELECT_FINAL); }
bool picking(const select_entity_t &r) { return still_choosing(r) && !has(r, SNSELECT_CHOSEN); }
} // namespace

// The local node starts as the one known chooser, so its own presence does not count as a newcomer
// and lengthen the timer.
void snselect_link_start(snselect_link_t *link) { *link = {1 << local_node(), 0, 1, local_node()}; }

// Run once a frame on a choosing screen. Adjusts the shared timer by the other cabinets' records
// and returns nonzero while some session node has yet to choose or the link asks for a hold. A
// cabinet alone in its session has nobody to wait for.
int32_t snselect_entity_rules(snselect_link_t *link, select_entity_t *local, int32_t start_down)
{
    const int32_t me = local_node();
    const others_t o = read_others();
    int32_t choosing = 1 << me;
    for (int32_t n = 0; n < SNSELECT_NODES; n++)
        if (((o.present >> n) & 1) && still_choosing(o.record[n]))
            choosing |= 1 << n;
    // Put in the local record so that the others can make the same comparison as the loop below.
    local->choosing = choosing;

    // Cabinets that see the same players converge on the lowest time.
    for (int32_t n = 0; n < SNSELECT_NODES; n++) {
        const select_entity_t &r = o.record[n];
        // The other cabinet must see at least the players seen here: with choosing 3, its 7 passes
        // and its 1 does not. With 8000 ms left here, a record with 7200 restarts the timer at
        // 7200, and later records are compared with that, so the lowest wins.
        if (((o.present >> n) & 1) && r.remaining < snselect_timer_remaining() + LINK_CONVERGE_MS &&
            (r.choosing & choosing) == choosing)
            snselect_timer_start(r.remaining);
    }

    uint32_t waiting = 0;
    bool other_picking = false;
    if (o.session & ~(1u << me)) {
        for (int32_t n = 0; n < SNSELECT_NODES; n++) {
            if (!((o.session >> n) & 1))
                continue;
            // A session node without a usable record counts as not flagged, so it is waited for;
            // it does not count as picking, so it cannot block the hurry below.
            const bool flagged = n == me ? has(*local, SNSELECT_CHOSEN | SNSELECT_FINAL)
                                         : ((o.present >> n) & 1) && has(o.record[n], SNSELECT_CHOSEN | SNSELECT_FINAL);
            if (!flagged)
                waiting |= 1u << n;
            other_picking |= n != me && ((o.present >> n) & 1) && picking(o.record[n]);
        }
    }

    // Each new press of start takes a second off, 1500 to 500 and then to 0; holding the button
    // down counts once. It works only when the local player has chosen and no other is still
    // picking.
    if (waiting && !other_picking && has(*local, SNSELECT_CHOSEN) && start_down && !link->start_down) {
        snselect_timer_start(std::max(snselect_timer_remaining() - HURRY_MS, 0));
        link->hurried = 1;
    }
    link->start_down = start_down;

    bool held = false;
    // Sets the timer back to 24 seconds every frame while the hold lasts, so it cannot run out.
    // Once a player has hurried, the hold is ignored, or it would undo the press.
    if (!link->hurried && snlink_get_select_hold()) {
        snselect_timer_start(HOLD_MS);
        held = true;
    }

    // Bits set now but not in the frame before are newcomers: before 1, now 5, leaves 4. They get
    // at least 20 seconds, and a longer time left is not cut.
    if ((choosing & ~link->previous_choosing) && snselect_timer_remaining() < NEW_CHOOSER_MS)
        snselect_timer_start(NEW_CHOOSER_MS);
    link->previous_choosing = choosing;
    return waiting || held;
}

// Every final record this select received counts, also one from a node that has left for the
// new session since (its heartbeats say so now): a cabinet that comes to its last seconds after
// the others left still takes the session they took, not one of its own.
void snselect_note_final_nodes(snselect_link_t *link)
{
    select_entity_t r;
    for (int32_t n = 0; n < SNSELECT_NODES; n++)
        if (n != local_node() && snlink_get_select_entity(&r.node, n) && snselect_entity_valid(&r) &&
            has(r, SNSELECT_FINAL))
            link->final_node = std::max(link->final_node, n);
    link->final_node = std::max(link->final_node, local_node());
}

// Hands the stored record to the link again unchanged, and only if it is final.
void snselect_repeat_final_choice()
{
    select_entity_t own;
    if (snlink_get_select_entity(&own.node, local_node()) && (own.flags & SNSELECT_FINAL))
        snlink_set_select_entity(&own.node, local_node());
}

namespace
{
constexpr int32_t TEXT_FONT = 4, TEXT_ID = 1201, FADE_FRAMES = 31;
constexpr uint32_t TEXT_BACKGROUND = 0xFFFF00FF, TEXT_COLOUR = 0xFFC0C0C0;
constexpr float FADE_FOG = 0.125f;
constexpr int32_t FADE_VOLUME = 150;
constexpr uint32_t FADE_PAN = 0x8080;
} // namespace

// These are settings of the text library, not of one string, so they hold for what is printed
// afterwards until something changes them.
void snselect_text_settings()
{
    pexa_set_text_font(TEXT_FONT);
    pexa_set_text_justify(PEXA_JUSTIFY_CENTER);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_bg_color(TEXT_BACKGROUND);
    pexa_set_text_color(TEXT_COLOUR);
    pexa_set_text_id(TEXT_ID);
    pexa_set_string_id(TEXT_ID);
}

// Leaves its font, colour and position set for later prints. The position is cut to whole pixels,
// 45.7 to 45, unlike in snselect_set_text.
pexa_string_t *snselect_print(const char *text, int32_t font, uint32_t colour, float x, float y)
{
    pexa_set_text_font(font);
    pexa_set_text_color(colour);
    pexa_set_text_position(static_cast<int>(x), static_cast<int>(y), 1.0f);
    return pexa_print_string(text);
}

void snselect_set_text(pexa_string_t *string, const char *text, int32_t font, uint32_t colour, float x, float y)
{
    if (!string)
        return;
    const pexa_font_t *f = pexa_get_font(font);
    // Returns when nothing differs, so screens can call this every frame and the string is passed
    // on as changed only when it is.
    if (std::strcmp(string->text, text) == 0 && string->font == f && string->color == colour && string->x == x &&
        string->y == y)
        return;
    std::snprintf(string->text, sizeof string->text, "%s", text);
    string->font = f;
    string->color = colour;
    string->x = x;
    string->y = y;
    pexa_change_string(string);
}

// Shows two seconds less than are left, so 12500 ms reads 10 and the display reaches 00 while the
// timer still has time. A change of `shown` alone takes effect only when the second changes too.
void snselect_show_seconds(pexa_string_t *line, int32_t *last_shown, int32_t remaining, bool shown)
{
    const int32_t seconds = remaining / 1000 - 2;
    if (seconds == *last_shown)
        return;
    *last_shown = seconds;
    char text[16];
    std::snprintf(text, sizeof text, "%02d", seconds);
    snselect_set_text(line, shown ? text : " ", 8, 0xFFFFFFFF, screen_width * 0.5f, 30);
}

// Both ends of the class range are included.
void snselect_stop_screen(uint16_t text_id, uint16_t first_class, uint16_t last_class)
{
    pexa_delete_strings_by_id(text_id, -1);
    for (uint16_t c = first_class; c <= last_class; c++)
        killall(c, 0xFFFF);
}

// A step a frame, and no fewer than the clock's frames: the screens' time limits run on the
// clock, and a slow frame rate must not stretch the fade into them.
void snselect_fade(bool out, uint32_t effect)
{
    const uint32_t since = timer_get_time();
    for (int32_t step = 0;;) {
        // Fading out runs f from 0 to 1, fading in from 1 to 0, over the same 31 steps.
        const int32_t i = out ? step : FADE_FRAMES - 1 - step;
        const float f = static_cast<float>(i) / static_cast<float>(FADE_FRAMES - 1);
        snfog_set_fog(f * FADE_FOG);
        pexa_set_brightness(f, 1.0f);
        sleep_me(1);
        // Played once, after the first step has had its frame.
        if (step == 0)
            snsnd_effect_call(effect, FADE_VOLUME, FADE_PAN);
        // Tested after the step has been set and given its frame, so the fade ends exactly on 0 or
        // 1.
        if (step == FADE_FRAMES - 1)
            return;
        const auto by_clock = static_cast<int32_t>(snlink_time_diff(since, timer_get_time()) / PACING_FRAME_MS);
        // At step 3 with ten frames gone by the clock, the next step is max(4, 9) = 9. The cap
        // keeps a long stall from jumping past the last step, which must still be drawn.
        step = std::min(FADE_FRAMES - 1, std::max(step + 1, by_clock - 1));
    }
}
