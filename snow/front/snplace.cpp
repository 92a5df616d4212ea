// Race position. Four lists, made once at the process's start: running and finished racers,
// running and finished players. Each frame the finishers move over, both lists are sorted and
// the places numbered, finished first.
#include "snplace.h"

#include <cstdio>

#include "mathlib.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "sngame.h"
#include "snlink.h"
#include "snselect.h"
#include "snship.h"

namespace
{
// Racers whose fractions along a path segment differ by less than this count as level. Level is
// not transitive: of 0, 0.0006 and 0.0012 the neighbours tie but the ends do not, so the sort must
// not rely on a strict ordering.
constexpr float SAME_SPOT = 0.001f;
constexpr uint32_t TEXT_BG = 0xFFFF00FFu, PLACE_COLOUR = 0xFFE9D682u, PLAYERS_COLOUR = 0xFFFFFF00u;
constexpr float TEXT_Z = 1.007f;

// Borrows the ships and owns nothing.
struct list_t {
    snow_ship_t *ships[MAX_ENTITIES];
    int32_t count;
};
list_t running, finished, running_humans, finished_humans;
// Null when the roster has no local racer; frame() then never runs, as it reads this without a
// check.
snow_ship_t *local;
int32_t racer_count;
pexa_string_t *place_string, *count_string, *players_string;
// hold counts the frames until the shown place may change again; the two shown values spare the
// strings a rewrite when nothing changed.
int32_t linked, hold, shown_place, shown_player_place;

// Has no bounds check. It fits because each roster entry is added once at the start and afterwards
// only moves from a running list to its finished one.
void append(list_t *l, snow_ship_t *ship) { l->ships[l->count++] = ship; }

// Insertion sort: defined for any comparison, stable for equal pairs.
void sort(list_t *l, int (*compare)(const snow_ship_t *, const snow_ship_t *))
{
    // The order of the last frame is kept, so there is usually little to swap.
    for (int32_t i = 1; i < l->count; i++)
        for (int32_t j = i; j > 0 && compare(l->ships[j - 1], l->ships[j]) > 0; j--)
            std::swap(l->ships[j - 1], l->ships[j]);
}

// Moves the racers that `done` says have finished over to `to`, keeping the rest in order.
void move_finished(list_t *from, list_t *to, bool (*done)(const snow_ship_t *))
{
    // Compacts in place: kept never passes i, so no unread entry is overwritten. From A, B, C with
    // B finished, A and C stay and B is appended to the other list.
    int32_t kept = 0;
    for (int32_t i = 0; i < from->count; i++)
        if (done(from->ships[i]))
            append(to, from->ships[i]);
        else
            from->ships[kept++] = from->ships[i];
    from->count = kept;
}

// A finish time of 0 means still racing.
bool crossed(const snow_ship_t *s) { return s->finish_time != 0; }
// A player's finish tick comes with its state, its finish-line record only from its race end, a
// pass or more later: taken alone, the record would rank a player who crossed behind one who
// crossed after it, and the game-over record would hold players' places out of the racers' order.
bool crossed_link(const snow_ship_t *s)
{
    // The call needs room for the record, but only its return value counts here.
    int32_t record[SNLINK_FINISH_WORDS];
    return crossed(s) || snlink_get_finish_line(record, s->entity) == 1;
}

// Numbers the places: finished first, running after.
void rank(list_t *run, list_t *done, bool (*crossed_now)(const snow_ship_t *), int32_t snow_ship_t::*place)
{
    // Moving comes before sorting, so a racer who crosses in this frame is already placed among
    // the finishers.
    move_finished(run, done, crossed_now);
    sort(run, snplace_compare_running);
    sort(done, snplace_compare_finished);
    int32_t n = 0;
    // The count runs on through both lists: two finishers get 1 and 2, and the first one still
    // running gets 3. The member pointer selects whether place or player_place is written.
    for (int32_t i = 0; i < done->count; i++)
        done->ships[i]->*place = ++n;
    for (int32_t i = 0; i < run->count; i++)
        run->ships[i]->*place = ++n;
}

// A format with a single %d just ignores the second number.
void rewrite(pexa_string_t *s, const char *format, int32_t a, int32_t b = 0)
{
    std::snprintf(s->text, sizeof s->text, format, a, b);
    pexa_change_string(s);
}

void text_settings(int font, int justify, uint32_t colour, int x, int y)
{
    pexa_set_text_font(font);
    pexa_set_text_justify(justify);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_bg_color(TEXT_BG);
    pexa_set_text_color(colour);
    pexa_set_text_position(x, y, TEXT_Z);
}

void start()
{
    // The lists are static and would otherwise still hold the previous race's ships.
    running = finished = running_humans = finished_humans = {};
    local = nullptr;
    racer_count = 0;
    linked = snselect_get_linked_race() == 1;
    for (int32_t r = 0; r < MAX_ENTITIES; r++) {
        if (entity_roster[r].type == SNSHIP_NONE)
            continue;
        snow_ship_t *ship = snship_get_ship(r);
        // Both places read 0 until the first ranked frame.
        ship->place = ship->player_place = 0;
        append(&running, ship);
        if (entity_roster[r].type == SNSHIP_LOCAL)
            local = ship;
        // Players stand in two lists at once, so they get a place among all racers and another
        // among players.
        if (entity_roster[r].type == SNSHIP_LOCAL || entity_roster[r].type == SNSHIP_REMOTE)
            append(&running_humans, ship);
    }
    racer_count = running.count;
    text_settings(7, PEXA_JUSTIFY_CENTER, PLACE_COLOUR, 177, 427);
    // Made empty; shown_place is set to -1 below, so the first frame is sure to fill it.
    place_string = pexa_print_string("");
    text_settings(6, PEXA_JUSTIFY_LEFT, PLACE_COLOUR, 235, 438);
    count_string = pexa_printf_string("%d", racer_count);
    // Without a linked race players_string stays null, and frame() skips it.
    if (linked) {
        text_settings(6, PEXA_JUSTIFY_CENTER, PLAYERS_COLOUR, 552, 281);
        shown_player_place = local ? local->player_place : 0;
        players_string = pexa_printf_string("%d OF %d", shown_player_place, running_humans.count);
    }
    hold = 0;
    shown_place = -1;
}

void frame()
{
    rank(&running, &finished, crossed, &snow_ship_t::place);
    rank(&running_humans, &finished_humans, crossed_link, &snow_ship_t::player_place);
    // After a change the number stands for SNPLACE_HOLD frames, so two racers swapping back and
    // forth don't make it flicker. Changes in between are not queued: when the hold ends, the
    // place of that moment is shown.
    if (hold > 0) {
        hold--;
    } else if (local->place != shown_place && place_string) {
        rewrite(place_string, "%d", local->place);
        hold = SNPLACE_HOLD;
        shown_place = local->place;
    }
    if (players_string && local->player_place != shown_player_place) {
        // Finishers leave the running list, so only the sum of both lists keeps the total steady.
        rewrite(players_string, "%d OF %d", local->player_place, finished_humans.count + running_humans.count);
        shown_player_place = local->player_place;
    }
}

void forget(pexa_string_t **s)
{
    if (*s)
        pexa_delete_string(*s);
    *s = nullptr;
}
} // namespace

int snplace_compare_running(const snow_ship_t *a, const snow_ship_t *b)
{
    // Also covers two nulls. A single null sorts behind any ship.
    if (a == b)
        return 0;
    if (!a || !b)
        return a ? -1 : 1;
    // A negative result puts a in front, so the greater progress comes first.
    if (a->track_progress != b->track_progress)
        return b->track_progress > a->track_progress ? 1 : -1;
    const PathInfo *path = a->track_progress >= 0 ? Pathlib_GetCurrentPath() : nullptr;
    if (path && path->numVerts >= 2) {
        // Clamped to the last segment: with 10 vertices, a progress of 9 or more uses vertices 8
        // and 9.
        int32_t i = a->track_progress < path->numVerts - 1 ? a->track_progress : path->numVerts - 2;
        const Vector p0 = {path->verts[i].x, path->verts[i].y, path->verts[i].z};
        const Vector p1 = {path->verts[i + 1].x, path->verts[i + 1].y, path->verts[i + 1].z};
        // Equal progress means both ships are measured on the same segment, so the fractions
        // compare directly and the larger one is ahead.
        const float fa = math_line_closest_fraction(&a->position, &p0, &p1);
        const float fb = math_line_closest_fraction(&b->position, &p0, &p1);
        if (fa - fb >= SAME_SPOT || fb - fa >= SAME_SPOT)
            return fa > fb ? -1 : 1;
    }
    // The lower entity number wins a tie, so level racers don't trade places from frame to frame.
    return a->entity < b->entity ? -1 : a->entity > b->entity ? 1 : 0;
}

int snplace_compare_finished(const snow_ship_t *a, const snow_ship_t *b)
{
    if (a->finish_time != b->finish_time)
        return a->finish_time < b->finish_time ? -1 : 1;
    return a->entity < b->entity ? -1 : a->entity > b->entity ? 1 : 0;
}

void snplace_start()
{
    // Cleared before the process exists, because the process makes the strings itself and their
    // pointers must not be wiped afterwards.
    place_string = count_string = players_string = nullptr;
    iqcreate("place", SNPLACE_CLASS, snplace_proc, 0, 0, 0, 0);
}

void snplace_stop()
{
    // The process goes first, as it would otherwise rewrite strings that are already deleted.
    killall(SNPLACE_CLASS, 0xFFFF);
    forget(&count_string);
    forget(&place_string);
    forget(&players_string);
}

int32_t snplace_get_place(int32_t linked_place)
{
    // Asks for the local ship afresh instead of using the process's own pointer; 0 means there is
    // no such ship or no place yet.
    const int32_t e = snship_get_local_ship();
    if (e < 0 || e >= MAX_ENTITIES)
        return 0;
    const snow_ship_t *ship = snship_get_ship(e);
    return linked_place == 1 ? ship->player_place : ship->place;
}

// Counted once at the start, so racers who finish still count.
int32_t snplace_get_racer_count() { return racer_count; }

void snplace_proc(intptr_t *)
{
    start();
    for (;;) {
        const int32_t state = sngame_get_raw_game_state();
        // Outside these two states the places and texts stay as last ranked, which keeps the final
        // order after the race.
        if (local && (state == GS_RACE_START || state == GS_RACE))
            frame();
        sleep_me(1);
    }
}
