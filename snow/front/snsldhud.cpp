// The select screens' 2D overlay. One life per screen: load (sprites made, hidden), start (the
// process, sprites shown where they start), active (they slide in, the highlight follows the
// carousel), stop, unload. A sprite that could not be made ends its group and is left out.
#include "snsldhud.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "frontsprite.h"
#include "mathlib.h"
#include "misc.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "sninterp.h"
#include "snload.h"
#include "snselect.h"
#include "snship.h"

namespace
{
constexpr float BAR_X_SCALE[SNSLDHUD_BARS] = {160.0f, 100.0f, 100.0f}, BAR_UNLINKED_X = 88.0f;
} // namespace

namespace
{
constexpr float MAIN_DEPTH = 1.001f, CURSOR_DEPTH = 1.0f, FLIP_DEPTH = 1.0029f;
constexpr float TILE_JITTER = 60.0f, SLIDE_FAR = 6.0f, SLIDE_NEAR = 1.0f;
constexpr int32_t SLIDE_NEAR_LIMIT = 5;
constexpr float CURSOR_DX = 11.0f, CURSOR_DY = 7.0f, FLIP_STEP = 0.7f;
constexpr int32_t ALPHA_TOP = 255, ALPHA_FLOOR = 153, ALPHA_STEP = 3, THROB_BLINKS = 15;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr float STAT_SCALE = 0.01f, BAR_PIXELS = 88.0f, BAR_IMAGE = 4.0f, BAR_Y_SCALE = 2.0f;
constexpr float BAR_X = 237.0f, BAR_Y[3] = {92.0f, 77.0f, 62.0f};
constexpr int32_t STAT_LABELS[2] = {3, 4}, BLANK_PLATE = 5;
constexpr int32_t NAME_BLANK = 12, SECOND_LINE_LH = 19, SECOND_LINE_CM = 20;

// name and second are indices into the track sprites, and pair stands for sprites 2 * pair and 2 *
// pair + 1. Item 3 shows sprites 16, 12, 6 and 7.
struct track_show_t {
    int32_t name, second, pair;
};
// By carousel key; key 4 and any other value show the haunted forest.
constexpr track_show_t TRACK_SHOW[SNSLDHUD_ITEMS] = {{13, SECOND_LINE_LH, 0}, {17, SECOND_LINE_CM, 1},
                                                     {14, NAME_BLANK, 2},     {16, NAME_BLANK, 3},
                                                     {18, NAME_BLANK, 5},     {15, NAME_BLANK, 4}};

int32_t mode = -1;
bool loaded, started;
sprite_image_t main_images[SNSLDHUD_MAIN], flip_images[SNSLDHUD_FLIPS], stat_images[SNSLDHUD_STATS],
    track_images[SNSLDHUD_TRACKS], bar_images[SNSLDHUD_BARS];
pexa_sprite_t *main_sprites[SNSLDHUD_MAIN], *flips[SNSLDHUD_FLIPS], *stats[SNSLDHUD_STATS],
    *tracks[SNSLDHUD_TRACKS], *bars[SNSLDHUD_BARS];
float stat_table[SNSLDHUD_ITEMS][3];

// active, the items and previous_selection drive what is drawn; the asked pair just remembers the
// last request, even one made while inactive.
int32_t active, current_item = -1, previous_item = -1, previous_selection;
int32_t asked_item = -1, asked_selection = -1;
float flip_counter;
int32_t cursor_alpha = ALPHA_TOP, cursor_step = ALPHA_STEP;
int32_t throb_started, linked;
process_ptr hud_process, throb_process;

// Mode 2 uses a shorter list of main sprites, so loops that follow the layout must take their
// limit from here.
int32_t main_count() { return mode == 2 ? SNSLDHUD_MAIN_LOADING : SNSLDHUD_MAIN; }

void assert_bad_mode(int line) { misc_assert_failed("snava assert \n", "!(0)", "snsldhud", line); }

void show(pexa_sprite_t *s)
{
    if (s) {
        pexa_unhide_sprite(s);
        pexa_change_sprite(s);
    }
}

void hide(pexa_sprite_t *s)
{
    if (s) {
        pexa_hide_sprite(s);
        pexa_change_sprite(s);
    }
}

pexa_sprite_t *make(sprite_image_t *image, const char *name, float w, float h, float x, float y, float z)
{
    *image = {name, w, h, 0.0f, -h, 0.0f, 1.0f, 0.0f, 1.0f}; // placed by the lower-left corner
    return front_hidden_sprite(image, x, y, z);
}

// Stops at the first sprite that cannot be made; the rest of the group stays missing.
void make_group(pexa_sprite_t **sprites, sprite_image_t *images, const snsldhud_place_t *places, int count,
                const char *message)
{
    for (int i = 0; i < count; i++) {
        const snsldhud_place_t &p = places[i];
        sprites[i] = make(&images[i], p.name, p.width, p.height, p.x, p.y, MAIN_DEPTH);
        if (!sprites[i]) {
            misc_error("%s", message);
            return;
        }
    }
}

void make_main()
{
    for (int i = 0; i < main_count(); i++) {
        const snsldhud_layout_t &l = snsldhud_layout[i];
        float x = l.start_x;
        // Tiles 3 to 5 start up to 60 pixels further left and 6 to 8 up to 60 further right. At 6
        // pixels a frame that spreads their arrival by up to about 10 frames.
        if (mode != 2 && i >= 3 && i <= 5)
            x -= math_rand_float(0.0f, TILE_JITTER);
        else if (mode != 2 && i >= 6 && i <= 8)
            x += math_rand_float(0.0f, TILE_JITTER);
        main_sprites[i] = make(&main_images[i], snsldhud_main_names[mode][i], l.width, l.height, x, l.start_y,
                               i >= SNSLDHUD_SLIDING ? CURSOR_DEPTH : MAIN_DEPTH);
        if (!main_sprites[i]) {
            misc_error("<snsldhud> Couldn't allocate background sprite!\n");
            return;
        }
    }
}

void make_flips()
{
    for (int i = 0; i < SNSLDHUD_FLIPS; i++) {
        flips[i] = make(&flip_images[i], snsldhud_flip_names[i], snsldhud_flip_size, snsldhud_flip_size, 0.0f, 0.0f,
                        FLIP_DEPTH);
        if (!flips[i]) {
            misc_error("<snsldhud> Couldn't allocate flipping sprite!\n");
            return;
        }
    }
}

// Clearing each pointer makes a second call harmless and lets the null checks elsewhere skip the
// deleted sprite.
void delete_all(pexa_sprite_t **sprites, int count)
{
    for (int i = 0; i < count; i++)
        if (sprites[i]) {
            pexa_delete_sprite(sprites[i]);
            sprites[i] = nullptr;
        }
}

// Row i joins rider i and sled i in one record, scaled so that a stat of 50 becomes 0.5.
// show_stats() may take the third value from another row, as the sleds can be rotated against the
// riders.
void fill_stat_table()
{
    for (int32_t i = 0; i < SNSLDHUD_ITEMS; i++) {
        snship_attributes_t a{};
        snattrib_get_rider_attributes(i, &a);
        snattrib_get_sled_attributes(i, &a);
        for (int k = 0; k < 3; k++)
            stat_table[i][k] = static_cast<float>(a.stat[k]) * STAT_SCALE;
    }
}

// Each axis: one pixel a frame within 5, else 6 toward the target.
float slide(float at, float target)
{
    // The cast drops the fraction, so anything less than a pixel away counts as arrived and stays
    // put. From 0 to 20 the positions are 6, 12, 18, 19, 20.
    const int32_t d = static_cast<int32_t>(at - target);
    if (d == 0)
        return at;
    if (d >= 1 && d <= SLIDE_NEAR_LIMIT)
        return at - SLIDE_NEAR;
    if (d <= -1 && d >= -SLIDE_NEAR_LIMIT)
        return at + SLIDE_NEAR;
    return at + (d > 0 ? -SLIDE_FAR : SLIDE_FAR);
}

void show_stats(int32_t item)
{
    for (pexa_sprite_t *s : tracks)
        hide(s);
    // The sled under a rider shifts with the rotation and wraps at six: item 4 with rotation 3 is
    // 7, which becomes sled 1.
    int32_t sled = item + sninterp_get_rotation();
    if (sled > 5)
        sled %= SNSLDHUD_ITEMS;
    const float values[3] = {stat_table[item][0], stat_table[item][1], stat_table[sled][2]};
    for (int k = 0; k < 3; k++)
        if (pexa_sprite_t *bar = stats[k]) {
            bar->x = BAR_X;
            bar->y = BAR_Y[k];
            bar->y_scale = BAR_Y_SCALE;
            // The scale stretches the bar image to a share of 88 pixels: a value of 0.5 gives 88 *
            // 0.5 / 4 = 11.
            bar->x_scale = BAR_PIXELS * values[k] / BAR_IMAGE;
            show(bar);
        }
    for (int32_t label : STAT_LABELS)
        show(stats[label]);
    // Hides the other items' plates but not the two shown next, the item's own and the blank one.
    for (int32_t plate = BLANK_PLATE; plate < SNSLDHUD_STATS; plate++)
        if (plate != BLANK_PLATE && plate != snsldhud_item_plate[item])
            hide(stats[plate]);
    show(stats[snsldhud_item_plate[item]]);
    show(stats[BLANK_PLATE]);
}

// Sprites that stay visible are skipped by the hiding loop, so repeated calls for one item do not
// hide and show them again.
void show_track(int32_t item)
{
    const track_show_t &t = TRACK_SHOW[item];
    for (int32_t k = 0; k < SNSLDHUD_TRACKS; k++) {
        const bool shown = k == t.name || k == t.second || k == 2 * t.pair || k == 2 * t.pair + 1;
        if (!shown)
            hide(tracks[k]);
    }
    for (int32_t k : {t.name, t.second, 2 * t.pair, 2 * t.pair + 1})
        show(tracks[k]);
}

// Alpha swings between 255 and 153 in steps of 3, 34 steps each way. The first call after a reset
// to 255 turns the step downward and gives 252, colour 0xFCFFFFFF. The alpha and step are shared
// by place_cursor() and the throb process.
uint32_t pulse_colour()
{
    if (cursor_alpha <= ALPHA_FLOOR)
        cursor_step = ALPHA_STEP;
    else if (cursor_alpha >= ALPHA_TOP)
        cursor_step = -ALPHA_STEP;
    cursor_alpha += cursor_step;
    return static_cast<uint32_t>(cursor_alpha) * 0x1000000u | 0xFFFFFFu;
}

// Items 0 to 2 use the left cursor and 3 to 5 the right one; place_cursor() mirrors its x offset
// to match.
pexa_sprite_t *cursor_of(int32_t item)
{
    return main_sprites[item < 3 ? SNSLDHUD_LEFT_CURSOR : SNSLDHUD_RIGHT_CURSOR];
}

void place_cursor(int32_t item)
{
    pexa_sprite_t *cursor = cursor_of(item);
    pexa_sprite_t *tile = main_sprites[snsldhud_item_tile[item]];
    if (!cursor || !tile)
        return;
    // The position comes from the tile's present place and not from the layout, so the cursor
    // stays with a tile that is still sliding.
    cursor->x = tile->x + (item < 3 ? CURSOR_DX : -CURSOR_DX);
    cursor->y = tile->y + CURSOR_DY;
    // While the counter is in range a flip frame is drawn at the cursor, which stays white, and
    // the pulse is reset to full alpha. In steps of 0.7 the counter picks frames 0, 0, 1, 2, 2, 3.
    // Past the last frame the cursor pulses instead.
    if (flip_counter >= 0.0f && flip_counter < SNSLDHUD_FLIPS) {
        if (pexa_sprite_t *flip = flips[static_cast<int>(flip_counter)]) {
            flip->x = cursor->x;
            flip->y = cursor->y;
            show(flip);
        }
        cursor->color = WHITE;
        cursor_alpha = ALPHA_TOP;
        cursor_step = ALPHA_STEP;
    } else {
        cursor->color = pulse_colour();
    }
    show(cursor);
}
} // namespace

void snsldhud_load(int32_t m)
{
    if (m < 0 || m >= SNSLDHUD_MODES) {
        assert_bad_mode(300);
        return;
    }
    // The mode is set before any sprite is made, since make_main() picks its names, count and
    // start places by it. A bad mode has returned by now and left the previous state alone.
    mode = m;
    loaded = true;
    // Sprites of a group whose creation stopped early stay missing, not stale.
    std::fill(std::begin(main_sprites), std::end(main_sprites), nullptr);
    std::fill(std::begin(flips), std::end(flips), nullptr);
    std::fill(std::begin(stats), std::end(stats), nullptr);
    std::fill(std::begin(tracks), std::end(tracks), nullptr);
    std::fill(std::begin(bars), std::end(bars), nullptr);
    make_main();
    // The loading mode has bars and a scene but no flips, stats or tracks; those arrays stay null
    // and later loops pass over them.
    if (mode == 2) {
        make_group(bars, bar_images, snsldhud_bar_place, SNSLDHUD_BARS, "<snsldhud> Couldn't allocate gr sprite!\n");
        snload_setup_scene(snselect_get_local_character(), snselect_get_local_sled(), snselect_get_race_track());
        return;
    }
    make_flips();
    if (mode == 0)
        make_group(stats, stat_images, snsldhud_stat_place, SNSLDHUD_STATS, "<snsldhud> Couldn't allocate stat sprite!\n");
    else
        make_group(tracks, track_images, snsldhud_track_place, SNSLDHUD_TRACKS,
                   "<snsldhud> Couldn't allocate stat sprite!\n");
}

void snsldhud_start()
{
    active = 0;
    throb_started = 0;
    // With no previous item, the first valid highlight counts as a change and its flip starts from
    // frame 0.
    current_item = previous_item = -1;
    previous_selection = 0;
    flip_counter = 0.0f;
    if (mode == 0)
        fill_stat_table();
    if (mode == 2) {
        linked = snselect_get_linked_race();
        snload_start_loading_screen();
        // Without a linked race, bars 1 and 2 move to x 88 and bar 0 keeps its place.
        if (!linked)
            for (int k = 1; k < SNSLDHUD_BARS; k++)
                if (bars[k])
                    bars[k]->x = BAR_UNLINKED_X;
    }
    started = true;
    hud_process = qcreate("snsldhud", SNSLDHUD_CLASS, snsldhud_proc, 0, 0, 0, 0);
    for (int i = 0; i < (mode == 2 ? SNSLDHUD_MAIN_LOADING : SNSLDHUD_SLIDING); i++)
        show(main_sprites[i]);
}

void snsldhud_set_active(int32_t flag) { active = flag; }
int32_t snsldhud_get_active() { return active; }

void snsldhud_get_last_highlight(int32_t *item, int32_t *selection)
{
    *item = asked_item;
    *selection = asked_selection;
}

// Call again for the same item to advance its flip and pulse: every call moves the animation by
// one step. A change of item restarts the flip. The request is stored before the active test, so
// snsldhud_get_last_highlight() also reports calls that drew nothing.
void snsldhud_set_highlight(int32_t item, int32_t selection)
{
    asked_item = item;
    asked_selection = selection;
    // Both cursors and all flips are hidden first, because the item may have changed sides;
    // place_cursor() shows again what is needed.
    hide(main_sprites[SNSLDHUD_LEFT_CURSOR]);
    hide(main_sprites[SNSLDHUD_RIGHT_CURSOR]);
    for (pexa_sprite_t *f : flips)
        hide(f);
    if (!active)
        return;
    for (pexa_sprite_t *s : main_sprites)
        if (s)
            s->x_scale = s->y_scale = 1.0f;
    // After the player's choice the highlight stays where it was.
    if (previous_selection != 1)
        current_item = item;
    // Stored after the test above, so the call that brings the choice can still move the
    // highlight, and the calls after it cannot.
    previous_selection = selection;
    // With the item unchanged the counter grows by 0.7 a call. It keeps growing past the last flip
    // frame, which is what leaves the cursor pulsing.
    flip_counter = current_item == previous_item ? flip_counter + FLIP_STEP : 0.0f;
    if (current_item < 0 || current_item >= SNSLDHUD_ITEMS)
        return;
    if (mode == 1)
        show_track(current_item);
    else if (mode == 0)
        show_stats(current_item);
    else
        assert_bad_mode(520);
    place_cursor(current_item);
    previous_item = current_item;
    if (selection) {
        pexa_sprite_t *cursor = cursor_of(current_item);
        if (cursor) {
            cursor->color = WHITE;
            pexa_change_sprite(cursor);
        }
        // One throb process per screen; snsldhud_start() and snsldhud_stop() clear the flag. With
        // the cursor missing nothing is started, and the flag stays clear.
        if (!throb_started && cursor) {
            throb_started = 1;
            throb_process = iqcreate("snsldhud_flash_throb_proc", SNSLDHUD_THROB_CLASS, snsldhud_flash_throb_proc,
                                     reinterpret_cast<intptr_t>(cursor), 0, 0, 0);
        }
    }
}

// Must come before snsldhud_unload(): the throb process keeps its own copy of the cursor pointer,
// which clearing the sprite array would not reach. A call without a start does nothing.
void snsldhud_stop()
{
    if (!started)
        return;
    started = false;
    if (mode == 2)
        snload_stop_loading_screen();
    if (throb_process)
        kill(throb_process, 0);
    if (hud_process)
        kill(hud_process, 0);
    throb_process = hud_process = nullptr;
    active = throb_started = 0;
}

void snsldhud_unload()
{
    if (!loaded)
        return;
    loaded = false;
    delete_all(main_sprites, SNSLDHUD_MAIN);
    delete_all(flips, SNSLDHUD_FLIPS);
    delete_all(stats, SNSLDHUD_STATS);
    delete_all(tracks, SNSLDHUD_TRACKS);
    delete_all(bars, SNSLDHUD_BARS);
    // Pairs with the scene set up in snsldhud_load(); the mode is still the one loaded, as nothing
    // resets it in between.
    if (mode == 2)
        snload_unload_scene();
}

void snsldhud_proc(intptr_t *)
{
    for (int i = 0; i < main_count(); i++)
        show(main_sprites[i]);
    if (mode == 2)
        for (int k = 0; k < SNSLDHUD_BARS; k++)
            if (pexa_sprite_t *bar = bars[k]) {
                bar->x_scale = BAR_X_SCALE[k];
                show(bar);
            }
    for (;;) {
        for (int i = 0; i < main_count(); i++) {
            pexa_sprite_t *s = main_sprites[i];
            if (!s)
                continue;
            // Sprites from SNSLDHUD_SLIDING on are left where they are, since place_cursor()
            // positions the cursors. Until the overlay is active the others wait at their start
            // places.
            if (active && i < SNSLDHUD_SLIDING) {
                s->x = slide(s->x, snsldhud_layout[i].x);
                s->y = slide(s->y, snsldhud_layout[i].y);
            }
            pexa_change_sprite(s);
        }
        sleep_me(1);
    }
}

void snsldhud_flash_throb_proc(intptr_t *args)
{
    if (args[0] == 0) {
        misc_assert_failed("snava assert \n", "!(args[0] != 0)", "snsldhud", 610);
        return;
    }
    auto *cursor = reinterpret_cast<pexa_sprite_t *>(args[0]);
    // Even steps show and odd steps hide, two frames each, so 15 steps blink for 30 frames and end
    // on a shown cursor.
    for (int step = 0; step < THROB_BLINKS; step++) {
        if (step % 2)
            pexa_hide_sprite(cursor);
        else
            pexa_unhide_sprite(cursor);
        pexa_change_sprite(cursor);
        sleep_me(2);
    }
    show(cursor);
    // This loop has no exit of its own; snsldhud_stop() kills the process.
    for (;;) {
        cursor->color = pulse_colour();
        pexa_change_sprite(cursor);
        sleep_me(1);
    }
}
