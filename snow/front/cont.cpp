// The continue countdown. A start during it is the coin code's, at the continue price; leaving
// attract then runs the teardown through attract's clean-up hook.
#include "cont.h"

#include <cstdio>

#include "audits.h"
#include "coin.h"
#include "control.h"
#include "geolib.h"
#include "misc.h"
#include "pexa/pexa_fonts.h"
#include "vemko/vemko.h"
#include "snatt.h"
#include "sngame.h"
#include "snlink.h"
#include "snsnd.h"

namespace
{
// Runs a timed screen as one process: cont_start prepares the texture context, prices and hook,
// then creates the process, which draws the screen once and afterwards counts down and updates its
// texts each frame. The strings and tiles sit at file scope because cont_stop takes no arguments
// and must reach them from either caller, the process at zero or the hook. The remaining state is
// the process's own countdown_t. cont_stop reads the game state to tell an expiry from a continue.
constexpr int TEXT_ID = SNATT_TEXT_ID;
constexpr int BACKDROP_SPRITE_ID = 1319;
constexpr uint32_t MUSIC_MASK = 0x20; // channel 5
constexpr uint32_t ATTACK = 0x80;
constexpr int BLINK_START = 50, BLINK_DARK = 25;
constexpr int FRAMES_PER_SECOND = 60;

const char *const TILE_NAMES[SNATT_TILES] = {"cont00.vrk", "cont01.vrk", "cont02.vrk", "cont03.vrk",
                                             "cont04.vrk", "cont05.vrk", "cont06.vrk", "cont07.vrk",
                                             "cont08.vrk", "cont09.vrk", "cont10.vrk", "cont11.vrk"};

int32_t finished;
snatt_tile_t tiles[SNATT_TILES];
int32_t tile_count = SNATT_TILES, tile_kind = SNATT_BACKGROUND;
pexa_string_t *cancel_line, *seconds_line, *join_line, *linked_line;

// `switches`, `credits` and `units` keep the last frame's readings, so that a press or a coin
// shows up as a difference.
struct countdown_t {
    int32_t frames, shown, blink;
    uint32_t switches;
    int32_t credits, units;
    bool spoke;
};

pexa_string_t *print_at(int x, int y, const char *text)
{
    pexa_set_text_position(x, y, 1.0f);
    return pexa_print_string(text);
}

void set_line(pexa_string_t *s, const char *text)
{
    if (!s)
        return;
    snprintf(s->text, sizeof s->text, "%s", text);
    pexa_change_string(s);
}

void screen_setup(countdown_t *c)
{
    pexa_set_text_justify(PEXA_JUSTIFY_CENTER);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_bg_color(0xFFFF00FF);
    pexa_set_text_color(0xFF00FF00);
    pexa_set_text_flags(0);
    pexa_set_text_font(5);
    // Printed before the text id is set, so cont_stop deletes this line through its pointer and
    // does not count on the deletion by id.
    cancel_line = print_at(320, 6, "PRESS ATTACK TO CANCEL");
    pexa_set_text_id(TEXT_ID);
    if (!pexa_load_font(&pexa_font_HT53, CONT_FONT))
        misc_error("hstd_load_fonts(): ERROR could not load HT53 font.\n");
    snatt_backdrop(tiles, tile_count, TILE_NAMES, BACKDROP_SPRITE_ID, tile_kind);
    pexa_set_text_justify(PEXA_JUSTIFY_CENTER);
    pexa_set_text_font(CONT_FONT);
    pexa_set_text_color(0xFFFFFFFF);
    pexa_set_text_position(320, 116, 1.0f);
    seconds_line = pexa_printf_string("%d", 30);
    pexa_set_text_font(7);
    pexa_set_text_color(0xFFFFFF00);
    join_line = print_at(428, 410, "");
    pexa_set_text_font(8);
    linked_line = print_at(410, 370, "");
    // With the present readings as the start, a button already held is no press and earlier
    // credits add no time.
    c->switches = control_get_switches(0);
    c->credits = coin_get_credit_total();
    c->units = coin_get_units();
    c->spoke = false;
    c->blink = BLINK_START;
    c->frames = CONT_FRAMES;
    c->shown = 30;
}

void count_frame(countdown_t *c)
{
    // Tested before the decrement, so the hold is set on the 60 passes from 1859 down to 1800, and
    // again after a coin refills the count.
    if (c->frames >= CONT_HOLD_FRAMES)
        snlink_set_select_hold();
    if (c->frames > 0)
        c->frames--;
    int32_t seconds = c->frames / FRAMES_PER_SECOND;
    if (seconds != c->shown) {
        c->shown = seconds;
        char text[16];
        snprintf(text, sizeof text, "%d", seconds);
        set_line(seconds_line, text);
        snsnd_effect_call(97, 200, 0);
    }
    uint32_t switches = control_get_switches(0);
    // Only a new press counts. At 1849 frames the second is 30, so the count drops to 1799 and the
    // next pass draws 29; in second 0 the result would be -1, so it is held at 0 and the loop
    // ends.
    if ((switches & ATTACK) && !(c->switches & ATTACK))
        c->frames = seconds * FRAMES_PER_SECOND - 1 < 0 ? 0 : seconds * FRAMES_PER_SECOND - 1;
    int32_t credits = coin_get_credit_total(), units = coin_get_units();
    // A coin on the very pass that reaches 0 still keeps the countdown alive. 958 frames become
    // 1558; 1558 would become 2158, which is over 1800 and so turns into the full 1859.
    if (credits != c->credits || units != c->units) {
        c->frames += CONT_COIN_FRAMES;
        if (c->frames > CONT_HOLD_FRAMES)
            c->frames = CONT_FRAMES;
    }
    c->switches = switches;
    c->credits = credits;
    c->units = units;
}

void join_frame(countdown_t *c)
{
    if (!snlink_select_active()) {
        set_line(join_line, "");
        set_line(linked_line, "");
        return;
    }
    if (!c->spoke) {
        snsnd_speech_call(1001, 140, 0x300);
        c->spoke = true;
    }
    // From 50 the text is lit for 24 passes (49 to 26) and dark for 27 (25 to -1), a cycle of 51.
    // Only the join line blinks; the other keeps its text.
    c->blink--;
    if (c->blink > BLINK_DARK) {
        set_line(join_line, "JOIN NOW!");
        set_line(linked_line, "LINKED GAME STARTING");
    } else {
        set_line(join_line, "");
        if (c->blink < 0)
            c->blink = BLINK_START;
    }
}

void forget(pexa_string_t **s)
{
    if (*s)
        pexa_delete_string(*s);
    *s = nullptr;
}
} // namespace

void cont_start()
{
    finished = 0;
    snatt_set_page_hook(cont_stop);
    Geolib_CreateTextureContext();
    coin_set_continue_message(1);
    coin_set_continue_pricing();
    pexa_fade_screen(1.0f, 15, 0);
    snsnd_effect_call(165, 200, 0x280);
    qcreate("conttime", CONT_CLASS, cont_countdown_proc, 0, 0, 0, 0);
}

void cont_flag_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

void cont_countdown_proc(intptr_t *)
{
    countdown_t c;
    screen_setup(&c);
    while (c.frames > 0) {
        count_frame(&c);
        join_frame(&c);
        sleep_me(1);
    }
    // The hook is cleared after the teardown, or attract's clean-up would run cont_stop a second
    // time.
    cont_stop();
    snatt_clear_page_hook();
}

void cont_stop()
{
    snsnd_audio().StopChannels(MUSIC_MASK);
    // Our own strings go first: the deletion by id may have taken some of them already.
    forget(&cancel_line);
    forget(&seconds_line);
    forget(&join_line);
    forget(&linked_line);
    pexa_delete_strings_by_id(TEXT_ID, -1);
    snatt_tile_delete(tiles, tile_count, tile_kind);
    pexa_delete_font(CONT_FONT);
    killall(CONT_CLASS, 0xFFFF);
    if (sngame_get_game_state() == SNGAME_OUT_ATTRACT) {
        // The start price must be back before the credits are judged: 3 credits are enough for a
        // continue at 2 but not for a start at 4, so the message is then cleared.
        coin_set_start_pricing();
        if (!coin_enough_credits())
            coin_set_continue_message(0);
        sngame_clear_current_game();
    } else {
        audits_increment(AUDIT_CONTINUES);
        finished = 1;
    }
    Geolib_DestroyTextureContext();
}

int32_t cont_get_finished() { return finished; }
void cont_set_finished() { finished = 1; }
