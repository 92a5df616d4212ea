// The race's end: the finish exchanged with the linked cabinets, the local player's result, the
// free race, the game history and the drones' difficulty, the audits, and the results on screen.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>

#include "audits.h"
#include "coin.h"
#include "cont.h"
#include "mainlib.h"
#include "misc.h"
#include "net.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "snetime.h"
#include "snfan.h"
#include "snfback.h"
#include "sngame.h"
#include "snhud.h"
#include "snlink.h"
#include "snmain.h"
#include "snmsg.h"
#include "snplace.h"
#include "snplayer.h"
#include "snpoint.h"
#include "snselect.h"
#include "snshake.h"
#include "snship.h"
#include "snsnd.h"
#include "sntimer.h"
#include "track.h"

int32_t race_result, race_time, race_time_left, race_points, race_human_count, race_place, race_human_place;
int32_t race_places_node = -1;

namespace
{
constexpr int FINISH_FRAMES = 15; // the finish and game-over records are sent this many frames
// A linked race's places wait for the settler's final record while the race-over screen stands:
// the settler gives the players still racing this long (a cabinet that started late is that far
// behind), the others twice as long, so that the settler's wait ends within theirs.
constexpr int SETTLE_FRAMES = 15 * 60, RESULTS_WAIT_FRAMES = 2 * SETTLE_FRAMES;
// After it, the settler repeats its record while a present player has not acknowledged it, at
// most this long, and stays ACK_FRAMES after the last one waiting; the others acknowledge what
// they hold for a while, which outlasts any loss.
constexpr int REPEAT_FRAMES = SETTLE_FRAMES, ACK_FRAMES = 120;
constexpr float WHEEL_STEP = 0.1f;
constexpr int TUNE_FADE_FRAMES = 120;
constexpr int32_t NO_PLACE = -1;

constexpr int AUDIT_FREE_RACES = 35, AUDIT_TIMES_UP = 36;
constexpr int LEVEL_AUDIT_FREE_RACES = 59, LEVEL_AUDIT_TIMES_UP = 60, LEVEL_AUDIT_PLACES = 60;
constexpr int32_t AUDITED_PLACES = 8;
constexpr int LEVEL_AUDIT_FIRST_TIME = 69, LEVEL_AUDIT_LAST_TIME = 80;
constexpr int32_t FIRST_TIME_SECONDS = 90, TIME_BAND_SECONDS = 5, LAST_TIME_SECONDS = 145;

constexpr int32_t DIFFICULTY_MIN_ENTRIES = 6;
constexpr float DIFFICULTY_UP = 0.05f, DIFFICULTY_DOWN = 0.01f;
constexpr float HIGH_WIN_RATIO = 0.75f, LOW_WIN_RATIO = 0.25f;

// Announcements.
constexpr uint32_t FANFARE_CALL = 93, SAD_CALL = 94, WIN_TUNE_CALL = 144;
constexpr int FANFARE_VOLUME = 150, SAD_VOLUME = 150, WIN_TUNE_VOLUME = 255;
constexpr int WIN_TUNE_WAIT = 120, FINISHED_TUNE_WAIT = 60;
constexpr uint32_t FIRST_OVERALL_SPEECH = 1065, WINNER_SPEECH = 1062, FINISHED_SPEECH = 1048;
constexpr int SPEECH_VOLUME = 180;
constexpr uint32_t SPEECH_FLAGS = 0x300; // channel 6
constexpr int32_t WINNER_Y = 434, WINNER_OVER_FINISHED_Y = 367;
constexpr uint32_t RACE_TEXT_COLOUR = 0xFFFF8070; // a light red: 3:1 and more over sky, rock and night
constexpr int32_t RACE_TEXT_IN = 15, RACE_TEXT_HOLD = 240, RACE_TEXT_OUT = 15;
constexpr int32_t RACE_TEXT_FONT = 7, RACE_TEXT_BLINK = 2, RACE_TEXT_Y = 300, RACE_TEXT_X_START = -200;
const SpeechEntry RACE_OVER_SPEECH[] = {{SNGAME_RACE_OVER_SPEECH, 255, 120, 100}};
const SpeechEntry TIME_UP_SPEECH[] = {{SNGAME_TIME_UP_SPEECH, 255, 120, 100}};

// The results on screen, on the screen's middle. The camera keeps the rider under y 290, so a
// single race's lines stand above it; a linked race's place lines are under the head-to-head
// sign, and its final time takes the band the sign leaves when it moves up, on one line.
constexpr int RESULT_WAIT = 60, FADE_WAIT = 61, FADE_FRAMES = 25;
constexpr int LINES_BASE_WAIT = 90, LINE_WAIT = 30;
struct results_layout_t {
    int32_t place_y, overall_y;
    int32_t label_dx, label_justify, time_dx, time_justify, label_y, time_y; // dx from the middle
};
constexpr results_layout_t SINGLE_LAYOUT = {372, 0, 0, PEXA_JUSTIFY_CENTER, 0, PEXA_JUSTIFY_CENTER, 344, 306};
constexpr results_layout_t LINKED_LAYOUT = {330, 290, -8, PEXA_JUSTIFY_RIGHT, 8, PEXA_JUSTIFY_LEFT, 360, 360};
constexpr int32_t HEAD2HEAD_Y = 384, HEAD2HEAD_HIGH_Y = 424;
constexpr float HEAD2HEAD_SCALE = 0.9f;
constexpr int32_t HEAD2HEAD_ZOOM = 15;
constexpr int BIG_FONT = 7, SMALL_FONT = 6;
// The lines stand over the snow: white would vanish there, so the time is in the countdown's yellow.
constexpr uint32_t PLACE_COLOUR = 0xFFFFFF00, LINE_COLOUR = 0xFFFEE300, TEXT_BACKGROUND = 0xFFFF00FF;
constexpr int32_t PLACE_TEXTS = 16;
const char *const PLACE_TEXTS_SHOWN[PLACE_TEXTS] = {
    "1ST PLACE!", "2ND PLACE",  "3RD PLACE",  "4TH PLACE",  "5TH PLACE",  "6TH PLACE",  "7TH PLACE",  "8TH PLACE",
    "9TH PLACE",  "10TH PLACE", "11TH PLACE", "12TH PLACE", "13TH PLACE", "14TH PLACE", "15TH PLACE", "16TH PLACE"};
constexpr int RESULT_LINES = 4;

// ---- The banners ----

constexpr float BANNER_Z = 1.001f;
constexpr int BANNER_SPRITE_ID = SNGAME_CLASS_FREE_RACE; // no other sprites carry it
constexpr float BANNER_STEP = 0.02f;
constexpr int32_t BANNER_FADE_STEP = 20;
constexpr uint32_t FREE_RACE_SPEECH = 1067, FREE_RACE_SPEECH_FLAGS = 768;
constexpr int FREE_RACE_SPEECH_VOLUME = 180;

struct banner_t {
    sngame_banner_image_t images[2];
    float x[2], y;
    float lower, upper; // the scale's bounds
    int frames, fade_after;
    const char *errors[2];
    int speech_frame; // -1: none
};

constexpr banner_t FREE_RACE_BANNER = {
    {SNGAME_FREERACE_IMAGE, SNGAME_FREERACE_IMAGE},
    {124.0f, 516.0f},
    120.0f,
    0.9f,
    1.1f,
    210,
    180,
    {"ERROR: Couldn't allocate free1 sprite\n", "ERROR: Couldn't allocate free2 sprite\n"},
    -1};
constexpr banner_t FREE_WON_BANNER = {
    {SNGAME_FREE_IMAGE, SNGAME_RACE_IMAGE},
    {114.0f, 526.0f},
    220.0f,
    0.7f,
    0.9f,
    450,
    420,
    {"ERROR: Couldn't allocate freeg1 sprite\n", "ERROR: Couldn't allocate freeg2 sprite\n"},
    270};

pexa_sprite_t *banner_sprite(const banner_t &b, int i)
{
    const sngame_banner_image_t &im = b.images[i];
    const float w = static_cast<float>(im.width), h = static_cast<float>(im.height);
    const sprite_image_t image = {im.texture, w, h, w / 2.0f, -h / 2.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    return pexa_create_sprite(&image, b.x[i], b.y, BANNER_Z, BANNER_SPRITE_ID);
}

// Each sprite breathes between the bounds on its own; both fade together after the fade frame.
// The step turns down at the upper bound and up at the lower one rather than just changing
// sign: a sprite made at scale 1 above "freewon"'s bounds would flip every frame and never
// come into them.
void run_banner(const banner_t &b)
{
    pexa_sprite_t *sprite[2] = {banner_sprite(b, 0), nullptr};
    if (sprite[0])
        sprite[1] = banner_sprite(b, 1);
    for (int i = 0; i < 2; i++)
        if (!sprite[i]) {
            misc_error("%s", b.errors[i]);
            if (sprite[0])
                pexa_delete_sprite(sprite[0]);
            return;
        }
    float step[2] = {BANNER_STEP, BANNER_STEP};
    int32_t alpha = 255;
    for (int frame = 0; frame < b.frames; frame++) {
        if (frame > b.fade_after)
            alpha = std::max(alpha - BANNER_FADE_STEP, 0);
        for (int i = 0; i < 2; i++) {
            pexa_sprite_t *s = sprite[i];
            s->x_scale += step[i];
            s->y_scale += step[i];
            if (s->x_scale >= b.upper)
                step[i] = -BANNER_STEP;
            else if (s->x_scale <= b.lower)
                step[i] = BANNER_STEP;
            s->color = static_cast<uint32_t>(alpha) << 24;
            pexa_change_sprite(s);
        }
        if (frame == b.speech_frame)
            snsnd_speech_call(FREE_RACE_SPEECH, FREE_RACE_SPEECH_VOLUME, FREE_RACE_SPEECH_FLAGS);
        sleep_me(1);
    }
    pexa_delete_sprite(sprite[0]);
    pexa_delete_sprite(sprite[1]);
}

// ---- Steps of the race end ----

snow_ship_t *local_ship()
{
    int32_t local = snship_get_local_ship();
    return local >= 0 && local < MAX_ENTITIES ? snship_get_ship(local) : nullptr;
}

bool linked_race() { return snselect_get_linked_race() != 0; }

// The clocks, the places, the points and the cabinet's effects stop.
void stop_race()
{
    sntimer_stop();
    snetime_stop();
    snetime_kill();
    snplace_stop();
    race_points = snpoint_get(); // the points' stop clears the total
    snpoint_stop();
    snshake_off();
    snfan_off();
    snfback_set_strength(0.0f, WHEEL_STEP);
    snsnd_stop_engine();
    snsnd_stop_tune(TUNE_FADE_FRAMES);
    snhud_hide_head2head();
}

// The game-over record: present, 0 when time is up, the sender's sled, then every sled's two places.
void build_game_over(int32_t *record, const snow_ship_t *local, bool time_up)
{
    record[0] = 1;
    record[1] = time_up ? 0 : 1;
    record[2] = local ? local->entity : NO_PLACE;
    for (int e = 0; e < MAX_ENTITIES; e++) {
        const snow_ship_t *ship = snship_get_ship(e);
        bool exists = ship->type != SNSHIP_NONE;
        record[3 + e] = exists ? ship->place : NO_PLACE;
        record[3 + MAX_ENTITIES + e] = exists ? ship->player_place : NO_PLACE;
    }
}

// The finish goes out on the race clock, the time the places rank finishers by.
void send_finish(const snow_ship_t *local, const int32_t *game_over)
{
    const int32_t finish[SNLINK_FINISH_WORDS] = {1, local ? local->entity : NO_PLACE, local ? local->finish_time : 0};
    if (sngame_race_end_reason == SNGAME_END_FINISHED && local)
        snlink_set_finish_line(finish);
    snlink_send_game_over(game_over);
}

void exchange_finish(bool linked, const snow_ship_t *local, const int32_t *game_over)
{
    for (int frame = 0; frame < FINISH_FRAMES; frame++) {
        if (linked)
            send_finish(local, game_over);
        sleep_me(1);
    }
}

// The players' sleds (class 0 or 1), each its node's row.
uint32_t player_mask()
{
    uint32_t players = 0;
    for (int e = 0; e < MAX_ENTITIES; e++) {
        int32_t type = snship_get_ship(e)->type;
        if (type == SNSHIP_LOCAL || type == SNSHIP_REMOTE)
            players |= 1u << e;
    }
    return players;
}

int32_t finish_time_heard(int32_t e)
{
    int32_t finish[SNLINK_FINISH_WORDS];
    return snlink_get_finish_line(finish, e) ? finish[2] : 0;
}

// The settler's final record from the most complete one kept: the racers in that record's order
// of places (a place it could not give last, then the lower sled), every place once; the players
// keep the places the players hold, those whose finish line came in the order they crossed ahead
// of those still running, and are numbered among the players in that order.
void build_final(int32_t *final, const int32_t *chosen)
{
    const uint32_t players = player_mask();
    auto rank_key = [&](int32_t e) {
        const int32_t p = chosen[3 + e];
        return std::pair(p >= 1 && p <= MAX_ENTITIES ? p : MAX_ENTITIES + 1, e);
    };
    std::array<int32_t, MAX_ENTITIES> racers{}, runners{};
    int32_t racer_count = 0, player_count = 0;
    for (int32_t e = 0; e < MAX_ENTITIES; e++)
        if (snship_get_ship(e)->type != SNSHIP_NONE)
            racers[racer_count++] = e;
    std::sort(racers.begin(), racers.begin() + racer_count,
              [&](int32_t a, int32_t b) { return rank_key(a) < rank_key(b); });
    for (int32_t i = 0; i < racer_count; i++)
        if (players >> racers[i] & 1)
            runners[player_count++] = racers[i];
    // Crossed first, by the race clock; among equals and the rest the racers' order holds.
    std::stable_sort(runners.begin(), runners.begin() + player_count, [](int32_t a, int32_t b) {
        const int32_t ta = finish_time_heard(a), tb = finish_time_heard(b);
        return ta != 0 && (tb == 0 || ta < tb);
    });
    std::fill(final, final + SNLINK_GAME_OVER_WORDS, NO_PLACE);
    final[0] = 1;
    final[1] = chosen[1];
    final[2] = Net_GetLocalNode(); // the settler's node, its sled's row
    for (int32_t i = 0, next = 0; i < racer_count; i++) {
        const int32_t e = racers[i];
        const bool player = players >> e & 1;
        const int32_t sled = player ? runners[next++] : e; // a player's place goes to the next player
        final[3 + sled] = i + 1;
        final[3 + MAX_ENTITIES + sled] = player ? next : 0;
    }
}

// A linked race's places are the one final record's: the settler's this cabinet sees among its
// players, with those players (see snlink_get_final_places). The settler makes it once no present
// player is still racing, or when its wait runs out; the others wait for it, their own record
// going out again meanwhile. False when none came: the places are not known.
bool settle_places(const snow_ship_t *local, const int32_t *own_record, int32_t *final)
{
    const uint32_t players = player_mask();
    for (int frame = 0;; frame++) {
        if (snlink_get_final_places(final, players))
            return true;
        if (local && snlink_settling_node(players) == Net_GetLocalNode() &&
            (frame >= SETTLE_FRAMES || snlink_players_ended(players))) {
            int32_t chosen[SNLINK_GAME_OVER_WORDS];
            if (!snlink_get_game_over(chosen))
                std::copy(own_record, own_record + SNLINK_GAME_OVER_WORDS, chosen);
            build_final(final, chosen);
            snlink_set_final_places(final);
            return true;
        }
        if (frame >= RESULTS_WAIT_FRAMES)
            return false;
        send_finish(local, own_record);
        sleep_me(1);
    }
}

// "settle" (the players, the settler's node): the settler repeats the final record while a
// present player has not acknowledged it, and stays to hear one that asks again (its game-over
// record still coming) until none has for a while; another cabinet acknowledges the one it took.
void settle_proc(intptr_t *args)
{
    const uint32_t players = static_cast<uint32_t>(args[0]);
    const int32_t settler = static_cast<int32_t>(args[1]);
    for (int frame = 0, quiet = 0; frame < REPEAT_FRAMES; frame++) {
        if (settler == Net_GetLocalNode()) {
            quiet = snlink_repeat_final_places(players) ? 0 : quiet + 1;
            if (quiet >= ACK_FRAMES)
                return;
        } else if (frame < ACK_FRAMES) {
            snlink_ack_final_places(settler);
        } else {
            return;
        }
        sleep_me(1);
    }
}

// A linked race takes its places from the final record; without one, no place at all, so that a
// cabinet that did not hear it never counts its player first. Alone, the player is the only one
// among the players.
void take_places(bool linked, const snow_ship_t *local, const int32_t *own_record)
{
    race_human_count = 1;
    race_place = local ? local->place : NO_PLACE;
    race_human_place = local ? local->player_place : NO_PLACE;
    race_places_node = NO_PLACE;
    if (!linked)
        return;
    race_human_count = std::popcount(player_mask());
    race_place = race_human_place = NO_PLACE;
    int32_t record[SNLINK_GAME_OVER_WORDS];
    if (!settle_places(local, own_record, record))
        return;
    race_places_node = record[2]; // a player's sled is its node's row
    if (local) {
        race_place = record[3 + local->entity];
        race_human_place = record[3 + MAX_ENTITIES + local->entity];
    }
    qcreate("settle", SNGAME_CLASS_SETTLE, settle_proc, static_cast<intptr_t>(player_mask()), race_places_node, 0, 0);
}

// A linked race's winner is the agreed one: the local count of places may differ on each cabinet.
int32_t result_of(bool linked, bool at_end, bool time_up)
{
    if (!at_end)
        return time_up ? SNGAME_RESULT_TIME_UP : SNGAME_RESULT_NOT_FINISHED;
    const int32_t place = linked ? race_human_place : snplace_get_place(0);
    return place == 1 ? SNGAME_RESULT_WON : SNGAME_RESULT_FINISHED;
}

// Whether the places pay a free race: only places most of the race's players hold do (see
// snlink_final_held_by_most). A link cut in two may leave each side settling, each final placing
// its own player first: only one side holds most, so a race pays one free race at most. A race
// whose lowest cabinet died is settled by the next, and most still hold its places: its winner
// has his free race. The holders acknowledge the places as they take them, for ACK_FRAMES: the
// winner listens that long at most.
bool places_held_by_most()
{
    if (race_places_node == NO_PLACE)
        return false;
    for (int frame = 0;; frame++) {
        if (snlink_final_held_by_most(race_places_node, player_mask()))
            return true;
        if (frame >= ACK_FRAMES)
            return false;
        sleep_me(1);
    }
}

// Whether this race earns the free race; `won` tells a win from a linked race's players' win.
bool free_race_earned(bool linked, bool *won)
{
    int32_t needed = 0;
    if (get_adjustment(SNGAME_ADJ_LINKED_FREE_RACE, &needed) != 0)
        needed = 0;
    bool earned = false;
    *won = false;
    if (!linked) {
        *won = race_result == SNGAME_RESULT_WON;
    } else if (race_result == SNGAME_RESULT_WON || race_result == SNGAME_RESULT_FINISHED) {
        if (needed >= 2 && race_human_place == 1 && race_human_count >= needed)
            earned = true;
        else if (needed > 0)
            *won = race_place == 1;
    }
    return sngame_free_race_offered() && (*won || earned) && (!linked || places_held_by_most());
}

// The place goes first in the history (an unranked race is no place and leaves the history as
// it stands); with six entries or more the drones follow the win ratio.
void record_place(int32_t place)
{
    if (place < 1 || place > SNGAME_MAX_PLACE)
        return;
    int32_t *places = sngame_history.places;
    std::copy_backward(places, places + SNGAME_PLACE_HISTORY - 1, places + SNGAME_PLACE_HISTORY);
    places[0] = place;
    int32_t entries = 0, wins = 0;
    for (; entries < SNGAME_PLACE_HISTORY && places[entries] != 0; entries++)
        wins += places[entries] == 1;
    if (entries < DIFFICULTY_MIN_ENTRIES)
        return;
    float ratio = static_cast<float>(wins) / static_cast<float>(entries);
    float &difficulty = sngame_history.difficulty;
    if (ratio > HIGH_WIN_RATIO)
        difficulty += DIFFICULTY_UP;
    else if (ratio < LOW_WIN_RATIO)
        difficulty -= DIFFICULTY_DOWN;
    difficulty = std::clamp(difficulty, 0.0f, 1.0f);
}

int finishing_time_audit(int32_t ms)
{
    int32_t seconds = ms / 1000;
    if (seconds <= FIRST_TIME_SECONDS)
        return LEVEL_AUDIT_FIRST_TIME;
    if (seconds >= LAST_TIME_SECONDS)
        return LEVEL_AUDIT_LAST_TIME;
    return LEVEL_AUDIT_FIRST_TIME + (seconds - FIRST_TIME_SECONDS) / TIME_BAND_SECONDS;
}

// Places 9 to 12 have no audit of their own (60 + place would count them as times up).
void count_audits(bool linked, bool time_up, int32_t track)
{
    if (time_up) {
        audits_level_increment(track, LEVEL_AUDIT_TIMES_UP);
        audits_increment(AUDIT_TIMES_UP);
        return;
    }
    if (linked)
        return;
    if (race_place >= 1 && race_place <= AUDITED_PLACES)
        audits_level_increment(track, LEVEL_AUDIT_PLACES + race_place);
    audits_level_increment(track, finishing_time_audit(race_time));
}

int32_t screen_centre() { return static_cast<int32_t>(screen_width / 2.0f); }

void post_race_text(const char *text)
{
    snmsg_post(SNMSG_RACE_SLOT, RACE_TEXT_IN, RACE_TEXT_HOLD, RACE_TEXT_OUT, RACE_TEXT_COLOUR, RACE_TEXT_FONT,
               RACE_TEXT_BLINK, text, RACE_TEXT_X_START, screen_centre(), static_cast<int32_t>(screen_width) + 60,
               RACE_TEXT_Y, RACE_TEXT_Y, RACE_TEXT_Y);
}

void start_win_tune(int32_t frames)
{
    qcreate("wintune", SNGAME_CLASS_FREE_RACE, sngame_wintune_proc, WIN_TUNE_CALL, WIN_TUNE_VOLUME, frames, 0);
}

void announce(bool linked)
{
    switch (race_result) {
    case SNGAME_RESULT_WON:
        // First among the players but not overall: the winner over the finished banner.
        if (linked && race_place != 1) {
            snmsg2_show_winner(WINNER_OVER_FINISHED_Y);
            snmsg2_show_finished();
        } else {
            snmsg2_show_winner(WINNER_Y);
        }
        snsnd_speech_call(race_place == 1 ? FIRST_OVERALL_SPEECH : WINNER_SPEECH, SPEECH_VOLUME, SPEECH_FLAGS);
        snsnd_effect_call(FANFARE_CALL, FANFARE_VOLUME, 0);
        start_win_tune(WIN_TUNE_WAIT);
        break;
    case SNGAME_RESULT_FINISHED:
        snmsg2_show_finished();
        snsnd_speech_call(FINISHED_SPEECH, SPEECH_VOLUME, SPEECH_FLAGS);
        snsnd_effect_call(FANFARE_CALL, FANFARE_VOLUME, 0);
        start_win_tune(FINISHED_TUNE_WAIT);
        break;
    case SNGAME_RESULT_NOT_FINISHED:
        post_race_text("RACE OVER");
        snsnd_effect_call(SAD_CALL, SAD_VOLUME, 0);
        snsnd_request_speech(RACE_OVER_SPEECH, 1);
        break;
    case SNGAME_RESULT_TIME_UP:
        post_race_text("TIME IS UP");
        snsnd_effect_call(SAD_CALL, SAD_VOLUME, 0);
        snsnd_request_speech(TIME_UP_SPEECH, 1);
        break;
    }
}

pexa_string_t *print_at(int font, uint32_t colour, int32_t dx, int32_t justify, int32_t y, const char *text)
{
    pexa_set_text_font(font);
    pexa_set_text_justify(justify);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_bg_color(TEXT_BACKGROUND);
    pexa_set_text_color(colour);
    pexa_set_text_scale(1.0f, 1.0f);
    pexa_set_text_position(screen_centre() + dx, y, 1.0f);
    return pexa_print_string(text);
}

pexa_string_t *print_line(int font, uint32_t colour, int32_t y, const char *text)
{
    return print_at(font, colour, 0, PEXA_JUSTIFY_CENTER, y, text);
}

// Places come from link records where -1 means none: only 1..16 have a text.
const char *place_text(int32_t place)
{
    return place >= 1 && place <= PLACE_TEXTS ? PLACE_TEXTS_SHOWN[place - 1] : nullptr;
}

// The place (among the players in a linked race, with the overall place under it), then the
// final time; each line stays a while.
int show_results(bool linked, pexa_string_t **lines)
{
    const results_layout_t &at = linked ? LINKED_LAYOUT : SINGLE_LAYOUT;
    int count = 0;
    if (const char *text = place_text(linked ? race_human_place : race_place))
        lines[count++] = print_line(BIG_FONT, PLACE_COLOUR, at.place_y, text);
    if (linked) {
        snhud_show_head2head(screen_centre(), HEAD2HEAD_Y, HEAD2HEAD_SCALE, HEAD2HEAD_SCALE, HEAD2HEAD_ZOOM);
        if (const char *overall = place_text(race_place)) {
            char line[PEXA_STRING_TEXT_SIZE], place[16];
            std::snprintf(place, sizeof place, "%s", overall);
            if (char *mark = std::strchr(place, '!'))
                *mark = 0;
            std::snprintf(line, sizeof line, "OVERALL %s OF %d SLEDS", place, snplace_get_racer_count());
            lines[count++] = print_line(SMALL_FONT, LINE_COLOUR, at.overall_y, line);
        }
    }
    sleep_me(RESULT_WAIT);
    char time[SNETIME_TEXT_SIZE];
    snetime_format(time, race_time);
    lines[count++] = print_at(SMALL_FONT, LINE_COLOUR, at.label_dx, at.label_justify, at.label_y, "FINAL TIME");
    lines[count++] = print_at(BIG_FONT, LINE_COLOUR, at.time_dx, at.time_justify, at.time_y, time);
    if (linked)
        snhud_show_head2head(screen_centre(), HEAD2HEAD_HIGH_Y, HEAD2HEAD_SCALE, HEAD2HEAD_SCALE, 1);
    sleep_me(static_cast<uint16_t>(LINES_BASE_WAIT + LINE_WAIT * count));
    return count;
}
} // namespace

int32_t sngame_free_race_offered()
{
    int adjustment = linked_race() ? SNGAME_ADJ_LINKED_FREE_RACE : SNGAME_ADJ_SINGLE_FREE_RACE;
    int32_t value = 0;
    return !coin_is_free_play() && !sngame_history.free_race_earned && get_adjustment(adjustment, &value) == 0 &&
           value != 0;
}

void sngame_update_game_history()
{
    stop_race();
    const bool linked = linked_race();
    const int32_t track = sngame_get_track_index();
    snow_ship_t *local = local_ship();
    const bool at_end = local && local->path_index >= track_get_end_path_point(track);
    const bool time_up = sngame_race_end_reason == SNGAME_END_TIME_UP;

    int32_t game_over[SNLINK_GAME_OVER_WORDS];
    build_game_over(game_over, local, time_up);
    exchange_finish(linked, local, game_over);
    take_places(linked, local, game_over);

    race_result = result_of(linked, at_end, time_up);
    race_time = snetime_get_time();
    race_time_left = sntimer_get_remaining();
    snplayer_set_finish_result(race_result);
    sngame_history.races++;

    bool won = false;
    const bool earned = free_race_earned(linked, &won);
    sngame_history.free_race_earned = earned ? 1 : 0;
    if (earned) {
        cont_set_finished();
        sngame_history.wins_in_row += won ? 1 : 0;
        audits_level_increment(track, LEVEL_AUDIT_FREE_RACES);
        audits_increment(AUDIT_FREE_RACES);
    } else {
        sngame_history.wins_in_row = 0;
    }
    if (!linked)
        record_place(race_place);
    if (set_generic_record(SNGAME_HISTORY_KIND, 0, &sngame_history) != 0)
        misc_error("sngame_update_game_history(): ERROR: Cmos write failed.\n");
    count_audits(linked, time_up, track);

    announce(linked);
    if (earned)
        qcreate("freewon", SNGAME_CLASS_FREE_RACE, sngame_freewon_proc, 0, 0, 0, 0);
    sleep_me(RESULT_WAIT);
    pexa_string_t *lines[RESULT_LINES] = {};
    int count = 0;
    if (race_result == SNGAME_RESULT_WON || race_result == SNGAME_RESULT_FINISHED)
        count = show_results(linked, lines);
    // An earned free race's banner outlasts the lines: it runs out before the screen fades,
    // so that it does not go on over the next screen.
    while (earned && existp(SNGAME_CLASS_FREE_RACE, 0xFFFF))
        sleep_me(1);
    pexa_fade_screen(0.0f, FADE_FRAMES, 0);
    sleep_me(FADE_WAIT);
    for (int i = 0; i < count; i++)
        if (lines[i])
            pexa_delete_string(lines[i]);
    sngame_set_game_state(GS_RACE_TEARDOWN);
}

void sngame_free_race_proc(intptr_t *) { run_banner(FREE_RACE_BANNER); }

void sngame_freewon_proc(intptr_t *) { run_banner(FREE_WON_BANNER); }

void sngame_wintune_proc(intptr_t *args)
{
    for (intptr_t frame = 0; frame < args[2]; frame++)
        sleep_me(1);
    snsnd_effect_call(static_cast<uint32_t>(args[0]), static_cast<int>(args[1]), 0x200);
}
