// High-score tables in RAM and CMOS, and the initials-entry screen: a countdown, the letters
// taken from the entry HUD's strip, and the closing sequence that sorts the new entry into its
// track's table and writes every table back.
#include "hstd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "audits.h"
#include "cont.h"
#include "control.h"
#include "drstate.h"
#include "geolib.h"
#include "lamp.h"
#include "mainlib.h"
#include "misc.h"
#include "pexa/pexa.h"
#include "pexa/pexa_fonts.h"
#include "vemko/vemko.h"
#include "snatt.h"
#include "sncmos.h"
#include "sngame.h"
#include "snhstdhud.h"
#include "snlink.h"
#include "snselect.h"
#include "snsnd.h"

static_assert(CMOS_HSTD_TABLES == HSTD_TRACKS && CMOS_HSTD_ENTRIES == HSTD_ENTRIES &&
                  CMOS_HSTD_ENTRY_SIZE == sizeof(hstd_entry_t),
              "the tables are the CMOS records the power-up declares");

const char *const hstd_track_names[HSTD_TRACKS] = {
    "BLIZZARD IN D.C.",       "SWISS ALPS",       "LOGGING CAMP",   "CHERNOBYL MELTDOWN", "LOST HIMALAYAN CITY",
    "ABANDONED OLYMPIC PARK", "ALASKAN PIPELINE", "HAUNTED FOREST",
};

const char hstd_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ?$&!-+";
static_assert(sizeof hstd_alphabet == 43 + 1);

namespace
{
constexpr char HI_SCORE_FORMAT[] = "HI SCORE %d - TIME: %01d:%02d.%02d";
constexpr char BACKDROP_FORMAT[] = "ei_bd%02d.vrk";
constexpr int TITLE_X = 239, TITLE_Y = 298, TRACK_NAME_Y = 333;
constexpr int INITIALS_X[HSTD_INITIALS] = {250, 306, 361};
constexpr int INITIALS_Y = 215, TIMER_Y = 31;
constexpr float TEXT_Z = 2.0f;
constexpr uint32_t TEXT_BACKGROUND = 0xFFFF00FF;
constexpr int FRAMES_PER_SECOND = 60;
constexpr int BLINK_PERIOD = 10, BLINK_SHOWN = 6;
constexpr int CLOSING_STEPS = 40, REUSE_CLOSING_STEPS = 80, CLOSING_STEP_TICKS = 6;
constexpr int REUSE_FANFARE_EVERY = 32, REUSE_FANFARES = 3;
constexpr uint32_t DIP_START = 0x01, PLAYER_ATTACK = 0x80;
constexpr float THROTTLE_PRESSED = 0.5f;

// What certain initials set off. Volume and ticks are the same in every row.
struct reaction_t {
    char initials[4];
    uint32_t call;
    int32_t volume, ticks;
};
constexpr reaction_t REACTIONS[] = {
    {"MOO", 166, 240, 60}, {"MOO", 167, 240, 60}, {"MOO", 166, 240, 60}, {"MOO", 168, 240, 60}, {"MOO", 167, 240, 60},
    {"MOO", 168, 240, 60}, {"COW", 166, 240, 60}, {"COW", 167, 240, 60}, {"COW", 166, 240, 60}, {"COW", 168, 240, 60},
    {"COW", 167, 240, 60}, {"COW", 168, 240, 60}, {"YAK", 168, 240, 60}, {"YAK", 166, 240, 60}, {"YAK", 167, 240, 60},
    {"GNU", 167, 240, 60}, {"ELK", 166, 240, 60}, {"ELK", 168, 240, 60}, {"ELK", 167, 240, 60},
};
static_assert(std::size(REACTIONS) == 19);

hstd_entry_t ram_tables[HSTD_TRACKS][HSTD_RAM_ENTRIES];
int32_t insert_position;
int32_t page_done;

// One initials entry, reset by hstd_start_entry.
struct entry_t {
    int32_t time, track, sled, character;
    char entered[HSTD_INITIALS];
    int32_t cursor;
    char letter;
    int32_t countdown;
    bool done, finished, nothing_entered, reuse, special;
    bool closing; // the closing sequence runs once, whoever gets there first
    bool open;    // started and not stopped
};
entry_t entry;

snatt_tile_t backdrop[SNATT_TILES];
char backdrop_names[SNATT_TILES][32];
bool backdrop_built;

bool valid_track(int32_t track) { return track >= 0 && track < HSTD_TRACKS; }

bool initials_entry_on()
{
    int32_t value = 1;
    get_adjustment(HSTD_ADJ_INITIALS_ENTRY, &value);
    return value != 0;
}

bool in_alphabet(char c) { return c != 0 && std::strchr(hstd_alphabet, c) != nullptr; }

// The first fault of a table is reported; the table stays as it is.
void check_table(int32_t track)
{
    const hstd_entry_t *table = ram_tables[track];
    for (int e = 0; e < HSTD_ENTRIES; e++)
        for (int c = 0; c < HSTD_INITIALS; c++)
            if (!in_alphabet(table[e].initials[c]))
                return;
    for (int e = 0; e < HSTD_ENTRIES; e++)
        if (table[e].time < HSTD_MIN_TIME || table[e].time > HSTD_MAX_TIME) {
            misc_error("hstd_check_for_valid_hstd_data(): HSTD BAD time on TRACK:%d\n", track);
            return;
        }
    for (int e = 0; e < HSTD_ENTRIES; e++)
        if (table[e].sled < 0 || table[e].sled > HSTD_MAX_ICON) {
            misc_error("hstd_check_for_valid_hstd_data(): HSTD BAD SLED on TRACK:%d\n", track);
            return;
        }
    for (int e = 0; e < HSTD_ENTRIES; e++)
        if (table[e].character < 0 || table[e].character > HSTD_MAX_ICON) {
            misc_error("hstd_check_for_valid_hstd_data(): HSTD BAD Character on TRACK:%d\n", track);
            return;
        }
}

void text_setup(int font, uint32_t color, int justify)
{
    pexa_set_text_font(font);
    pexa_set_text_color(color);
    pexa_set_text_justify(justify);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_bg_color(TEXT_BACKGROUND);
    pexa_set_string_id(HSTD_STRING_ID);
    pexa_set_text_id(HSTD_STRING_ID);
}

pexa_string_t *print_at(int x, int y, const char *text)
{
    pexa_set_text_position(x, y, TEXT_Z);
    return pexa_print_string(text);
}

void set_text(pexa_string_t *s, const char *text)
{
    if (!s)
        return;
    std::snprintf(s->text, sizeof s->text, "%s", text);
    pexa_change_string(s);
}

bool history_has_initials() { return sngame_history.current_game[0] != 0; }

void take_history_initials()
{
    for (int c = 0; c < HSTD_INITIALS; c++)
        entry.entered[c] = static_cast<char>(sngame_history.current_game[c]);
}

// The new entry's initials: what was entered, unfilled places as spaces; "MOO" for nothing.
void closing_initials(char *initials)
{
    for (int c = 0; c < HSTD_INITIALS; c++) {
        char e = entry.entered[c];
        initials[c] = entry.nothing_entered ? "MOO"[c] : (e == 0 || e == '-' || e == '+') ? ' ' : e;
        sngame_history.current_game[c] = static_cast<uint8_t>(initials[c]);
    }
    initials[HSTD_INITIALS] = 0;
}

// Slot 10, then the eleven sorted; the slowest drops out. The sort is stable, so the new entry
// goes after equal times, where the insert position counted it.
void insert_new_entry()
{
    if (!valid_track(entry.track))
        return;
    hstd_entry_t *table = ram_tables[entry.track];
    hstd_entry_t &added = table[HSTD_NEW_SLOT];
    closing_initials(added.initials);
    added.time = entry.time;
    added.sled = entry.sled;
    added.character = entry.character;
    std::stable_sort(table, table + HSTD_NEW_SLOT + 1,
                     [](const hstd_entry_t &a, const hstd_entry_t &b) { return hstd_compare_time(&a, &b) < 0; });
}

void reaction_proc(intptr_t *);

void closing_sequence()
{
    if (entry.closing)
        return;
    entry.closing = true;
    entry.done = true;
    entry.finished = true;
    // The strip stops writing the window's letter into the initials, also after a time-out.
    snhstdhud_set_done(1);
    snsnd_effect_call(1035, 240, 0x8080);
    killall(HSTD_SPEECH_CLASS, 0xFFFF);
    qcreate("hstdis", HSTD_CLASS, reaction_proc, 0, 0, 0, 0);
    int steps = CLOSING_STEPS;
    if (entry.reuse) {
        take_history_initials();
        entry.nothing_entered = false;
        steps = REUSE_CLOSING_STEPS;
    }
    snsnd_effect_call(93, 180, 0x8100);
    for (int s = 0; s < steps; s++) {
        sleep_me(CLOSING_STEP_TICKS);
        if (entry.reuse && s % REUSE_FANFARE_EVERY == 0 && s / REUSE_FANFARE_EVERY < REUSE_FANFARES)
            snsnd_effect_call(93, 180, 0x8100);
    }
    insert_new_entry();
    hstd_copy_ram_to_cmos();
    page_done = 1;
    pexa_fade_screen(0.0f, 15, 0);
    sleep_me(16);
    sngame_set_game_state(GS_START_ATTRACT);
}

// "hstd01": the rank and time line, then the track's name.
void title_proc(intptr_t *args)
{
    const char *format = reinterpret_cast<const char *>(args[0]);
    text_setup(6, 0xFFFFFF00, PEXA_JUSTIFY_LEFT);
    if (args[3]) {
        int32_t minutes, seconds, hundredths;
        hstd_split_time(entry.time, &minutes, &seconds, &hundredths);
        char line[PEXA_STRING_TEXT_SIZE];
        std::snprintf(line, sizeof line, format, insert_position + 1, minutes, seconds, hundredths);
        print_at(static_cast<int>(args[1]), static_cast<int>(args[2]), line);
    } else {
        print_at(static_cast<int>(args[1]), static_cast<int>(args[2]), format);
    }
    print_at(TITLE_X, TRACK_NAME_Y, valid_track(entry.track) ? hstd_track_names[entry.track] : "");
    for (;;)
        sleep_me(1);
}

// "hstd02": the three initials, blinking once the entry closes.
void initials_proc(intptr_t *)
{
    text_setup(HSTD_FONT, 0xFFC0C000, PEXA_JUSTIFY_LEFT);
    pexa_string_t *shown[HSTD_INITIALS];
    for (int c = 0; c < HSTD_INITIALS; c++) {
        shown[c] = print_at(INITIALS_X[c], INITIALS_Y, c == 0 ? "A" : " ");
        entry.entered[c] = ' ';
    }
    for (int blink = 0;; blink = entry.finished ? blink + 1 : 0) {
        bool dark = entry.finished && blink % BLINK_PERIOD >= BLINK_SHOWN;
        for (int c = 0; c < HSTD_INITIALS; c++) {
            const char text[2] = {dark ? ' ' : entry.entered[c], 0};
            set_text(shown[c], text);
        }
        sleep_me(1);
    }
}

// "timer": the seconds left; a time-out closes the entry.
void timer_proc(intptr_t *)
{
    if (entry.reuse)
        return;
    text_setup(8, 0xFFFFFFFF, PEXA_JUSTIFY_CENTER);
    char text[16];
    std::snprintf(text, sizeof text, "%d", entry.countdown / FRAMES_PER_SECOND);
    pexa_string_t *seconds = print_at(static_cast<int>(screen_width / 2 - 4), TIMER_Y, text);
    int32_t sounded = -1;
    while (entry.countdown >= 0) {
        snlink_set_select_hold();
        sleep_me(1);
        if (entry.done)
            return;
        int32_t shown = entry.countdown / FRAMES_PER_SECOND;
        std::snprintf(text, sizeof text, "%d", shown);
        set_text(seconds, text);
        entry.countdown--;
        if (shown < 6 && shown != sounded) {
            snsnd_effect_call(97, 210, 0x8000);
            sounded = shown;
        }
    }
    closing_sequence();
}

// The throttle's level confirms only where its presses are not counted (a script's board): a
// window's press is counted as it is made, and its level, read late through a slow board, could
// pass half after the press was let go and confirm it again.
bool level_confirms() { return !control_counts_throttle_presses(); }

// The throttle key counts as let go only once it is up: its ramp reads under half for the first
// 125 ms of a press, and the press that confirmed at once would confirm again as it passed half.
bool confirm_released()
{
    return (!level_confirms() || snselect_get_throttle() < THROTTLE_PRESSED) && !control_throttle_key_down() &&
           !(get_dip_coin_current() & DIP_START) && !(snselect_get_switches() & PLAYER_ATTACK);
}

// A press of the throttle key counts however short: the throttle's ramp reads above half only
// after 125 ms. Taken at every look, so one press is one confirm.
bool confirm_pressed()
{
    bool tapped = control_take_throttle_presses() > 0;
    return tapped || (level_confirms() && snselect_get_throttle() >= THROTTLE_PRESSED) ||
           (get_dip_coin_current() & DIP_START) || (snselect_get_switches() & PLAYER_ATTACK);
}

// One tick at a time until `ready`; false once the entry is done (the countdown closed it).
bool wait_for(bool (*ready)())
{
    for (;;) {
        snselect_read_controls();
        if (ready())
            return true;
        sleep_me(1);
        if (entry.done)
            return false;
    }
}

// "hstd04": a confirm takes the letter in the strip's window.
void input_proc(intptr_t *)
{
    snhstdhud_start(entry.sled, entry.character);
    if (entry.reuse) {
        sleep_me(1);
        take_history_initials();
        entry.cursor = 2;
        snhstdhud_set_done(1);
        snhstdhud_set_cursor(2);
        closing_sequence();
        return;
    }
    control_take_throttle_presses();  // the race's presses are no confirm
    while (wait_for(confirm_released) && wait_for(confirm_pressed)) {
        if (entry.letter == '-') {
            if (entry.cursor > 0) {
                entry.entered[entry.cursor] = 0;
                entry.cursor--;
            }
            snhstdhud_set_cursor(entry.cursor);
            snsnd_effect_call(71, 160, 0x8080);
            continue;
        }
        if (entry.letter == '+') {
            snhstdhud_set_done(1);
            closing_sequence();
            return;
        }
        entry.nothing_entered = false;
        entry.cursor++;
        if (entry.cursor > 2)
            snhstdhud_set_done(1);
        snhstdhud_set_cursor(entry.cursor);
        snsnd_effect_call(71, 160, 0x8080);
        if (entry.cursor > 2) {
            closing_sequence();
            return;
        }
    }
}

// "hstd10": the announcer.
void speech_proc(intptr_t *)
{
    sleep_me(4);
    if (entry.reuse) {
        snsnd_effect_call(93, 180, 0x8180);
        sleep_me(120);
        if (!entry.special)
            snsnd_speech_call(1021, 200, 0x180);
        return;
    }
    snsnd_effect_call(93, 180, 0x8180);
    sleep_me(30);
    snsnd_speech_call(1021, 200, 0x180);
    sleep_me(250);
    snsnd_speech_call(1075, 200, 0x180);
}

// "hstdis": the reactions to the entered initials.
void reaction_proc(intptr_t *)
{
    char initials[HSTD_INITIALS];
    std::memcpy(initials, entry.entered, sizeof initials);
    if (entry.reuse)
        sleep_me(60);
    for (const reaction_t &row : REACTIONS) {
        if (std::memcmp(row.initials, initials, HSTD_INITIALS) != 0)
            continue;
        entry.special = true;
        if (row.ticks > 0) {
            snsnd_effect_call(row.call, row.volume, 0x8200);
            sleep_me(static_cast<uint16_t>(row.ticks));
        }
    }
}

void init_entry()
{
    entry.countdown = HSTD_COUNTDOWN;
    if (!pexa_load_font(&pexa_font_HT53, HSTD_FONT))
        misc_error("hstd_load_fonts(): ERROR could not load HT53 font.\n");
    entry.nothing_entered = true;
    entry.special = false;
    entry.done = false;
    lamp_flash(LAMP_ATTACK | LAMP_START);
    Geolib_CreateTextureContext();
    GameDrawState_EnterContext();
    entry.finished = false;
    entry.reuse = cont_get_finished() && history_has_initials();
    entry.open = true;
}
} // namespace

// ---- RAM tables ---------------------------------------------------------------------------------

hstd_entry_t *hstd_get_table(int32_t track) { return valid_track(track) ? ram_tables[track] : nullptr; }

void hstd_copy_defaults_to_ram()
{
    for (int t = 0; t < HSTD_TRACKS; t++) {
        std::fill(std::begin(ram_tables[t]), std::end(ram_tables[t]), hstd_entry_t{});
        std::copy(std::begin(hstd_default_tables[t].entries), std::end(hstd_default_tables[t].entries), ram_tables[t]);
    }
}

void hstd_copy_cmos_to_ram()
{
    for (int t = 0; t < HSTD_TRACKS; t++)
        for (int e = 0; e < HSTD_ENTRIES; e++) {
            if (get_generic_record(t, e, &ram_tables[t][e])) {
                misc_error("hstd_copy_cmos_to_ram(): ERROR: Cmos read failed.\n");
                hstd_copy_defaults_to_ram();
                return;
            }
            // Initials are printed as text: a damaged record must not run past its four bytes.
            ram_tables[t][e].initials[HSTD_INITIALS] = 0;
        }
}

void hstd_copy_ram_to_cmos()
{
    for (int t = 0; t < HSTD_TRACKS; t++)
        for (int e = 0; e < HSTD_ENTRIES; e++)
            if (set_generic_record(t, e, &ram_tables[t][e]))
                misc_error("hstd_copy_ram_to_cmos(): ERROR: Cmos write failed.\n");
}

int hstd_check_for_valid_hstd_data()
{
    for (int t = 0; t < HSTD_TRACKS; t++)
        check_table(t);
    return 0;
}

int hstd_debug_check_table(int32_t track)
{
    if (initials_entry_on() && valid_track(track))
        check_table(track);
    return 0;
}

// ---- Initials entry ---------------------------------------------------------------------------

// The rank shown counts the entries not slower than the new time, so it is where the new entry
// will stand after the sort, also in a table not in time order.
int hstd_check_for_high_score(int32_t time, int32_t track)
{
    if (!initials_entry_on())
        return 0;
    if (sngame_race_end_reason == SNGAME_END_TIME_UP)
        return 0;
    if (snselect_get_linked_race())
        return 0;
    insert_position = 0;
    if (!valid_track(track))
        return 0;
    bool slower_entry = false;
    int32_t position = 0;
    for (int e = 0; e < HSTD_ENTRIES; e++) {
        if (ram_tables[track][e].time > time)
            slower_entry = true;
        else
            position++;
    }
    if (!slower_entry)
        return 0;
    insert_position = position;
    return 1;
}

void hstd_start_entry(int32_t time, int32_t track, int32_t sled, int32_t character)
{
    audits_increment(AUDIT_INITIALS_ENTERED);
    entry = entry_t{};
    entry.time = time;
    entry.track = track;
    entry.sled = sled;
    entry.character = character;
    snsnd_effect_call(164, 180, 0x280);
    init_entry();
    qcreate("hstd01", HSTD_CLASS, title_proc, reinterpret_cast<intptr_t>(HI_SCORE_FORMAT), TITLE_X, TITLE_Y, 1);
    qcreate("hstd02", HSTD_CLASS, initials_proc, 0, 0, 0, 0);
    qcreate("timer", HSTD_CLASS, timer_proc, 0, 0, 0, 0);
    qcreate("hstd04", HSTD_CLASS, input_proc, 0, 0, 0, 0);
    qcreate("hstd09", HSTD_CLASS, hstd_backdrop_proc, reinterpret_cast<intptr_t>(BACKDROP_FORMAT), 0, 0, 0);
    qcreate("hstd10", HSTD_SPEECH_CLASS, speech_proc, 0, 0, 0, 0);
    snhstdhud_create_sprites();
    pexa_fade_screen(1.0f, 16, 0);
}

void hstd_stop()
{
    if (!entry.open)
        return;
    entry.open = false;
    snhstdhud_delete_sprites();
    snhstdhud_stop();
    pexa_set_text_scale(1.0f, 1.0f);
    pexa_delete_strings_by_id(HSTD_STRING_ID, -1);
    killall(HSTD_CLASS, 0xFFFF);
    killall(HSTD_SPEECH_CLASS, 0xFFFF);
    hstd_delete_backdrop();
    pexa_delete_font(HSTD_FONT);
    Geolib_DestroyTextureContext();
    GameDrawState_ExitContext();
}

// Past the third place there is no initial to write.
void hstd_set_letter(char letter)
{
    entry.letter = letter;
    if (entry.cursor >= 0 && entry.cursor < HSTD_INITIALS)
        entry.entered[entry.cursor] = letter;
}

void hstd_letter_click() { snsnd_effect_call(170, 210, 0x8080); }

void hstd_split_time(int32_t ms, int32_t *minutes, int32_t *seconds, int32_t *hundredths)
{
    int32_t centiseconds = ms / 10;
    *hundredths = centiseconds % 100;
    *seconds = (centiseconds / 100) % 60;
    *minutes = centiseconds / 6000;
}

// Compared, not subtracted: times read from a damaged record may be anything.
int hstd_compare_time(const void *a, const void *b)
{
    int32_t ta = static_cast<const hstd_entry_t *>(a)->time, tb = static_cast<const hstd_entry_t *>(b)->time;
    return (ta > tb) - (ta < tb);
}

int32_t hstd_get_insert_position() { return insert_position; }
int32_t hstd_get_page_done() { return page_done; }
void hstd_set_page_done(int32_t flag) { page_done = flag; }

void hstd_backdrop_proc(intptr_t *args)
{
    const char *format = reinterpret_cast<const char *>(args[0]);
    const char *names[SNATT_TILES];
    for (int i = 0; i < SNATT_TILES; i++) {
        std::snprintf(backdrop_names[i], sizeof backdrop_names[i], format, i);
        names[i] = backdrop_names[i];
    }
    snatt_backdrop(backdrop, SNATT_TILES, names, static_cast<int32_t>(Geolib_GetTextureContext()), SNATT_BACKGROUND);
    backdrop_built = true;
    for (;;)
        sleep_me(1);
}

void hstd_delete_backdrop()
{
    if (!backdrop_built)
        return;
    snatt_tile_delete(backdrop, SNATT_TILES, SNATT_BACKGROUND);
    backdrop_built = false;
}
