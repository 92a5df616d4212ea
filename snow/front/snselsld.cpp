// Character and sled select. One pass of the loop a frame until the select timer runs out; the
// linked cabinets' records keep the timers in step (snselect's rules) and show their cursors.
#include "snselsld.h"

#include <algorithm>
#include <cstdio>

#include "drstate.h"
#include "geolib.h"
#include "mainlib.h"
#include "misc.h"
#include "net.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "sngame.h"
#include "sninterp.h"
#include "snlink.h"
#include "snload.h"
#include "snselect.h"
#include "snsldhud.h"
#include "snsnd.h"

namespace
{

// The table rows below write these numbers out as literals, and the static_assert ties only the
// first row to them, so a new volume, hold or priority has to be changed in each row too.
// SPEECH_DELAY isn't in the rows: queue_speech passes it.
constexpr int32_t SPEECH_VOLUME = 255, SPEECH_HOLD = 60, SPEECH_PRIORITY = 10, SPEECH_DELAY = 20;
constexpr SpeechEntry key0_speech[] = {{1, 255, 60, 10}, {2, 255, 60, 10}};
constexpr SpeechEntry key1_speech[] = {{400, 255, 60, 10}, {401, 255, 60, 10}, {402, 255, 60, 10}};
constexpr SpeechEntry key2_speech[] = {
    {200, 255, 60, 10}, {202, 255, 60, 10}, {204, 255, 60, 10}, {201, 255, 60, 10}, {234, 255, 60, 10}};
constexpr SpeechEntry key3_speech[] = {
    {100, 255, 60, 10}, {102, 255, 60, 10}, {110, 255, 60, 10}, {121, 255, 60, 10}, {150, 255, 60, 10}};
constexpr SpeechEntry key4_speech[] = {{500, 255, 60, 10}};
constexpr SpeechEntry key5_speech[] = {{300, 255, 60, 10}, {301, 255, 60, 10}, {302, 255, 60, 10}, {303, 255, 60, 10}};
struct speech_table_t {
    const SpeechEntry *entries;
    int32_t count;
};
// Indexed by carousel key, 0 to 5. The counts are typed by hand and must match the arrays above,
// as nothing checks them.
constexpr speech_table_t SPEECH[SNSELSLD_CHARACTERS] = {
    {key0_speech, 2}, {key1_speech, 3}, {key2_speech, 5}, {key3_speech, 5}, {key4_speech, 1}, {key5_speech, 4}};
static_assert(key0_speech[0].volume == SPEECH_VOLUME && key0_speech[0].hold == SPEECH_HOLD &&
              key0_speech[0].priority == SPEECH_PRIORITY);

// Keys 0 to 5 carry a character; 6 is the blank place on the carousel, which can be under the
// cursor but can't be chosen.
constexpr int32_t KEYS = 6, NO_CHARACTER_KEY = 6;
constexpr int32_t NORMAL_MS = 27000, LONG_MS = 999000, LAST_MS = 2000;
constexpr uint32_t DIP_START = 0x01, SWITCH_SLED = 0x80;
constexpr uint32_t EFFECT_CHOICE = 146, EFFECT_KEY = 145, EFFECT_FADE = 183, SPEECH_START = 1000;
constexpr uint32_t PAN_CHANNEL_2 = 256, PAN_CHANNEL_3 = 384;
constexpr int32_t CHOICE_VOLUME = 130, KEY_VOLUME = 180;
constexpr uint32_t WHITE = 0xFFFFFFFF, GREEN = 0xFF00FF00, DARK_GREEN = 0xFF00B000, YELLOW = 0xFFFFFF00;
constexpr uint32_t BLINK_MS = 1000, BLINK_OFF_MS = 300, SELECTED_MS = 200, SELECTED_OFF_MS = 100;

struct anchor_t {
    int32_t x, y;
};
// Keys 0 to 2 run down the left edge and 3 to 5 run up the right one, so key 3 sits level with key
// 2 and key 5 with key 0.
constexpr anchor_t KEY_ANCHOR[KEYS] = {{0, 10}, {0, 143}, {0, 271}, {512, 271}, {512, 143}, {512, 10}};
struct line_colours_t {
    uint32_t character, sled;
};
constexpr line_colours_t KEY_COLOURS[5] = {
    {0xFFC00000, 0xFFFF0000}, {0xFF00B000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF},
    {0xFF00FF00, 0xFFFFFF00}, {0xFF00FF00, 0xFFFFFF00}};
constexpr uint32_t KEY6_COLOUR = 0xFFC0C000;

enum { CHARACTER_LINE, SLED_LINE, TIMER_LINE, MESSAGE_LINE, LINES };

// All of the screen's state between frames. chosen, final, choice_sound and speech_queued are
// latches: once set they stay so until set_up clears the whole struct.
struct screen_t {
    int32_t key, previous_key;
    bool chosen, final, choice_sound, speech_queued;
    snselect_choice_t choice;
    select_entity_t record;
    snselect_link_t link;
    uint32_t previous_switches;
    int32_t last_shown;
    pexa_string_t *lines[LINES];
    uint32_t colours[2];
    const char *message;
    Vector locator_place[SNLOAD_LOCATORS];
};
screen_t s;

float half_width() { return screen_width * 0.5f; }
float half_height() { return screen_height * 0.5f; }

// A negative key from the carousel counts as key 0, so it can't index before the start of a table.
int32_t current_key() { return std::max(sninterp_next_key(), 0); }

// Clears this cabinet's own bit from the session mask: with nodes 0, 1 and 3 present and node 1
// local, 1011 becomes 1001, so others are there.
bool others_in_session() { return (snlink_get_session_nodes() & ~(1u << Net_GetLocalNode())) != 0; }

void queue_speech()
{
    // The latch is set only after the range test, so a call made on the blank key uses nothing up
    // and a later one can still speak.
    if (s.speech_queued || s.key < 0 || s.key >= KEYS)
        return;
    s.speech_queued = true;
    snsnd_queue_speech(SPEECH[s.key].entries, SPEECH[s.key].count, SPEECH_DELAY);
}

void choice_sound()
{
    // last_seconds calls this every frame, so the latch is what keeps the sound to one. key_change
    // reads the same flag to keep quiet after a choice.
    if (s.choice_sound)
        return;
    s.choice_sound = true;
    snsnd_effect_call(EFFECT_CHOICE, CHOICE_VOLUME, PAN_CHANNEL_2);
}

void set_line(int line, const char *text, int32_t font, uint32_t colour, float x, float y)
{
    snselect_set_text(s.lines[line], text, font, colour, x, y);
}

void set_up()
{
    Geolib_CreateTextureContext();
    GameDrawState_EnterContext();
    s = {};
    s.key = current_key();
    s.previous_key = s.key;
    s.record.flags = SNSELECT_PRESENT;
    snselect_link_start(&s.link);
    snselect_timer_start(sngame_get_env_flag("SELECT_TIME_LONG") == 1 ? LONG_MS : NORMAL_MS);
    // The countdown leaves out the two seconds that belong to "SELECTED": 27000 / 1000 - 2 starts
    // it at 25.
    s.last_shown = snselect_timer_remaining() / 1000 - 2;
    snselect_text_settings();
    s.colours[0] = GREEN;
    s.colours[1] = DARK_GREEN;
    s.lines[CHARACTER_LINE] = snselect_print(" ", 8, GREEN, half_width(), half_height() + 135);
    s.lines[SLED_LINE] = snselect_print(snselsld_get_sled_name(s.key), 8, DARK_GREEN, half_width(), half_height() + 115);
    s.lines[TIMER_LINE] = snselect_print(" ", 8, WHITE, half_width(), 30);
    s.lines[MESSAGE_LINE] = snselect_print(" ", 6, WHITE, half_width(), half_height() - 60);
    s.message = " ";
    snsldhud_load(0);
    sninterp_load_scene(0);
    sninterp_init(0);
    snsldhud_start();
    snsnd_play_start_tune();
    snlink_clear_select();
    snselect_choice_start(&s.choice);
    snsnd_speech_call(SPEECH_START, KEY_VOLUME, PAN_CHANNEL_3);
}

// `pressed`: the throttle key pressed since the last frame, a choice however short the press.
void try_choice(bool start_down, bool pressed)
{
    // The analogue throttle and start need the screen armed, and a throttle still marked as held
    // doesn't count; a fresh key press passes both tests, though not the ones on the key and the
    // carousel below.
    const bool throttle = snselect_get_throttle() > SNSELECT_PRESSED && !s.choice.throttle_held;
    const bool wants = (s.choice.armed && (throttle || start_down)) || pressed;
    if (wants && s.key < NO_CHARACTER_KEY && sninterp_get_orbit_state() > 1) {
        // This frame's record still lacks the chosen flag: the local player counts as waiting.
        const bool wait = others_in_session() || snlink_get_select_hold();
        s.record.flags |= SNSELECT_CHOSEN;
        s.chosen = true;
        choice_sound();
        sninterp_set_select_enable(1);
        if (wait)
            s.message = "WAITING FOR OTHER PLAYERS";
        queue_speech();
    }
    // Read after the test, so a choice is judged on the key of the frame before. Once chosen is
    // set this function is no longer called, and the key stays put.
    s.key = current_key();
}

void choosing_frame(int32_t remaining, bool start_down, bool pressed)
{
    // The link rules run every frame, before this frame's choice is marked in the record. After a
    // choice, the timer drops to 2000 ms on the first later frame with nobody to wait for, which
    // sends the next pass of the loop into last_seconds.
    const bool waiting = snselect_entity_rules(&s.link, &s.record, start_down) != 0;
    if (!s.chosen)
        try_choice(start_down, pressed);
    else if (!waiting)
        snselect_timer_start(LAST_MS);
    snselect_show_seconds(s.lines[TIMER_LINE], &s.last_shown, remaining, sninterp_get_orbit_state() >= 2);
    // Blank for the low 300 ms of each second left: 12250 gives 250 and hides the message, 12700
    // gives 700 and shows it.
    set_line(MESSAGE_LINE, remaining % BLINK_MS <= BLINK_OFF_MS ? " " : s.message, 6, WHITE, half_width(),
             half_height() - 60);
}

void store_choice()
{
    // The sled is the key moved on by the carousel's rotation, wrapped past 5: key 4 with rotation
    // 3 gives 7, which is sled 1. The character is held to 5 because the key can be 6.
    int32_t sled = s.key + sninterp_get_rotation();
    if (sled > 5)
        sled %= KEYS;
    snselect_set_local(std::min(sled, 5), std::min(s.key, 5));
}

// Sled and character are read back from snselect, so store_choice has to run first or the record
// carries the last frame's choice.
void send_record(int32_t remaining)
{
    s.record.remaining = remaining;
    s.record.sled = snselect_get_local_sled();
    s.record.character = snselect_get_local_character();
    snlink_set_select_entity(&s.record.node, Net_GetLocalNode());
}

// The other cabinets' cursors at their characters, among those in the same part of the screen.
void place_locators()
{
    if (sninterp_get_orbit_state() <= 1)
        return;
    // Counts only the cursors drawn, so locator slots fill from 0 without gaps whichever nodes are
    // present.
    int32_t k = 0;
    for (int32_t n = 0; n < SNSELECT_NODES; n++) {
        select_entity_t other;
        if (n == Net_GetLocalNode() || !snlink_get_select_entity(&other.node, n) || !snselect_entity_valid(&other) ||
            !((snlink_get_session_nodes() >> n) & 1) || (other.flags & SNSELECT_FINAL) != (s.record.flags & SNSELECT_FINAL))
            continue;
        const anchor_t a = KEY_ANCHOR[std::clamp(other.character, 0, KEYS - 1)];
        snload_remloc_create(k, &s.locator_place[k], n);
        // The node number sets the offset, so cabinets at one character stand side by side: node 3
        // at key 1 is drawn at x 0 + 16 * 5 = 80, y 143 + 24 = 167.
        snload_remloc_set(k, a.x + 16 * (n + 2), a.y + 24, 0.5f);
        k++;
    }
}

void key_change()
{
    if (s.key == s.previous_key)
        return;
    set_line(CHARACTER_LINE, " ", 8, s.colours[0], half_width(), half_height() + 135);
    // When last_seconds moves the cursor off the blank key it plays this effect itself and has set
    // the flag by now, so the sound isn't doubled.
    if (!s.choice_sound)
        snsnd_effect_call(EFFECT_KEY, KEY_VOLUME, PAN_CHANNEL_2);
    if (s.key < 5) {
        s.colours[0] = KEY_COLOURS[s.key].character;
        s.colours[1] = KEY_COLOURS[s.key].sled;
    } else if (s.key == NO_CHARACTER_KEY) {
        s.colours[0] = s.colours[1] = KEY6_COLOUR;
    }
    const char *character = s.key == NO_CHARACTER_KEY ? snselsld_get_character_name(NO_CHARACTER_KEY) : " ";
    set_line(CHARACTER_LINE, character, 8, s.colours[0], half_width(), half_height() + 135);
    set_line(SLED_LINE, " ", 8, s.colours[1], half_width(), half_height() + 115);
    s.previous_key = s.key;
}

// The final choice goes out with no time left before anything is torn down. The orbit is freed
// before its scene and the HUD stopped before it is unloaded; the message line is absent from the
// loop because last_seconds has already deleted it.
void finish()
{
    Net_SetPacketTag(static_cast<uint16_t>(s.link.final_node));
    store_choice();
    send_record(0);
    snload_remloc_free_all();
    snselect_fade(true, EFFECT_FADE);
    sninterp_free_orbit();
    snsldhud_stop();
    sninterp_unload_scene();
    snsldhud_unload();
    sleep_me(3);
    for (int line : {CHARACTER_LINE, SLED_LINE, TIMER_LINE})
        if (s.lines[line])
            pexa_delete_string(s.lines[line]);
    snselsld_cleanup();
}

// Returns true when the screen is over.
bool last_seconds(int32_t remaining)
{
    sninterp_set_select_enable(1);
    // Time ran out on the blank key: carousel and key both move to 5 before the speech and the
    // stored choice need a real character.
    if (s.key == NO_CHARACTER_KEY) {
        sninterp_set_key(5.0f);
        s.key = 5;
        snsnd_effect_call(EFFECT_KEY, KEY_VOLUME, PAN_CHANNEL_2);
    }
    choice_sound();
    // The result is dropped, so the key remains the one chosen or last read while choosing.
    sninterp_next_key();
    queue_speech();
    if (!s.final) {
        s.record.flags |= SNSELECT_CHOSEN | SNSELECT_FINAL;
        s.final = s.chosen = true;
    }
    snselect_note_final_nodes(&s.link);
    if (s.lines[MESSAGE_LINE]) {
        pexa_delete_string(s.lines[MESSAGE_LINE]);
        // This runs every frame of the last seconds; the null keeps the string from being deleted
        // twice.
        s.lines[MESSAGE_LINE] = nullptr;
    }
    // A faster blink on the timer's line: 1250 % 200 = 50 hides the word, 1350 % 200 = 150 shows
    // it.
    if (remaining % SELECTED_MS <= SELECTED_OFF_MS)
        set_line(TIMER_LINE, " ", 8, YELLOW, half_width(), half_height() - 60);
    else
        set_line(TIMER_LINE, "SELECTED", 8, YELLOW, half_width(), half_height() - 60);
    if (remaining > 0)
        return false;
    finish();
    return true;
}
} // namespace

void snselsld_run()
{
    set_up();
    for (;;) {
        snselect_read_controls();
        const uint32_t switches = snselect_get_switches();
        const bool start_down = (get_dip_coin_current() & DIP_START) != 0;
        const bool pressed = snselect_choice_frame(&s.choice, start_down);
        // Only the frame in which the switch goes down asks for a turn, so holding it moves the
        // sleds once.
        sninterp_request_rotate((switches & SWITCH_SLED) && !(s.previous_switches & SWITCH_SLED));
        s.previous_switches = switches;
        // Read once and used for the whole frame: when choosing_frame restarts the timer, this
        // frame's record still carries the old time and the next one the new.
        const int32_t remaining = snselect_timer_remaining();
        if (remaining <= LAST_MS) {
            if (last_seconds(remaining))
                return;
        } else {
            choosing_frame(remaining, start_down, pressed);
        }
        key_change();
        store_choice();
        send_record(remaining);
        place_locators();
        sleep_me(1);
    }
}

void snselsld_cleanup()
{
    snselect_stop_screen(SNSELSLD_TEXT_ID, SNSELSLD_FIRST_CLASS, SNSELSLD_LAST_CLASS);
    GameDrawState_ExitContext();
}
