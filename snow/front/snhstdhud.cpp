// The initials-entry HUD. The wheel steps the strip one letter a turn (a steering key one a
// press), or, held off centre, scrolls it at a speed that grows with the angle; the strip moves
// in whole letters and stops at "A" and "+". A sprite that could not be made is left out of
// everything that follows.
#include "snhstdhud.h"

#include <cmath>

#include "control.h"
#include "frontsprite.h"
#include "hstd.h"
#include "misc.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "snfback.h"
#include "snselect.h"

namespace
{
constexpr float DEPTH = 1.0f;
constexpr float UNDERLINE_X[3] = {244, 300, 354};
constexpr float DEAD_BAND = 0.1f;
constexpr int32_t STEP_WAIT = 50; // ticks a wheel is turned, the step's own the first, before it scrolls
constexpr float STEP_AMOUNT = 65.0f; // more than a letter: one step moves exactly one
constexpr float LETTER = SNHSTDHUD_LETTER_WIDTH;
constexpr float FULL_SPEED = 12.0f, SPEED_CURVE = 4.6666665f, NO_SPEED = 0.05f, LEAST_MOVE = 0.25f;
constexpr float LAST_TILE_LEAST_X = SNHSTDHUD_WINDOW_X - 255; // tile 9 ends with "+"
constexpr int LAST_LETTERS_TILE = 9;
constexpr float SCREEN_WIDTH = 640, TILE_WIDTH = 256;
constexpr int32_t THROB_START_ALPHA = 200, THROB_FLOOR = 187, THROB_TOP = 255;

sprite_image_t frame_images[SNHSTDHUD_FRAME_SPRITES], picture_images[SNHSTDHUD_PICTURE_SPRITES],
    strip_images[SNHSTDHUD_STRIP_SPRITES];
pexa_sprite_t *frame[SNHSTDHUD_FRAME_SPRITES], *pictures[SNHSTDHUD_PICTURE_SPRITES], *strip[SNHSTDHUD_STRIP_SPRITES];
float strip_x[SNHSTDHUD_STRIP_SPRITES];

int32_t strip_index;
float accumulator;
// The wheel's repeat: armed, the next turn off centre steps at once; once a step is made, the
// ticks left before a wheel still turned scrolls (0: it scrolls).
bool armed;
int32_t scroll_wait;
int32_t entry_over;
int32_t clicked; // the strip index the last click sounded at
process_ptr hud_process, throb_process;

// False (after the message) when a sprite could not be made: the rest of the set is skipped.
bool create_set(const snhstdhud_layout_t *layout, int count, sprite_image_t *images, pexa_sprite_t **sprites)
{
    for (int i = 0; i < count; i++) {
        images[i] = {layout[i].texture, layout[i].width, layout[i].height, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f};
        sprites[i] = front_hidden_sprite(&images[i], layout[i].x, layout[i].y, DEPTH);
        if (!sprites[i]) {
            misc_error("<snhstdhud> Couldn't allocate user sprite!\n");
            return false;
        }
    }
    return true;
}

void delete_set(pexa_sprite_t **sprites, int count)
{
    for (int i = 0; i < count; i++)
        if (sprites[i]) {
            pexa_delete_sprite(sprites[i]);
            sprites[i] = nullptr;
        }
}

void show(pexa_sprite_t *sprite)
{
    if (sprite)
        pexa_unhide_sprite(sprite);
}

bool on_screen(float x) { return x > -TILE_WIDTH && x < SCREEN_WIDTH; }

// Positive amounts move the strip right, toward the previous letter. Only whole letters move;
// the bounds hold "A" and "+" in the window at the ends.
void strip_move(float amount)
{
    if (std::fabs(amount) < LEAST_MOVE) {
        amount = 0.0f;
        accumulator = 0.0f;
    }
    accumulator += amount;
    float d = 0.0f;
    if (std::fabs(accumulator) > LETTER) {
        d = LETTER * std::trunc(accumulator / LETTER);
        accumulator = 0.0f;
    }
    if (strip_x[0] + d > SNHSTDHUD_WINDOW_X || strip_x[LAST_LETTERS_TILE] + d < LAST_TILE_LEAST_X) {
        accumulator = 0.0f;
        return;
    }
    strip_index -= static_cast<int32_t>(d / LETTER);
    for (int k = 0; k < SNHSTDHUD_STRIP_SPRITES; k++) {
        strip_x[k] += d;
        pexa_sprite_t *tile = strip[k];
        if (!tile)
            continue;
        tile->x = strip_x[k];
        if (on_screen(strip_x[k]))
            pexa_unhide_sprite(tile);
        else
            pexa_hide_sprite(tile);
        pexa_change_sprite(tile);
    }
}

void strip_step(float amount)
{
    strip_move(0.0f);
    strip_move(amount);
}

// 12 pixels a tick at full lock, 1.8 at half; nothing below about 0.1076.
float scroll_speed(float w)
{
    float a = std::fabs(w);
    if (a <= NO_SPEED)
        return 0.0f;
    return FULL_SPEED * a / ((1.0f - a) * SPEED_CURVE + 1.0f);
}

void start_wait()
{
    armed = false;
    scroll_wait = STEP_WAIT - 1;
}

// Each counted press of a steering key is one step, and a key held repeats from its press: the
// keys' wheel reaches the game through the board, late on a loaded machine, and a tap could be
// over before a tick read it turned (or turn it after it was let go). Presses are stepped in
// their order: Left, Left, Right at "A" stops twice at the end, then gives "B".
bool follow_key_steps()
{
    int step;
    if (!control_take_key_step(&step))
        return false;
    if (step != 0)
        start_wait();
    for (; step != 0; control_take_key_step(&step))
        strip_step(step < 0 ? STEP_AMOUNT : -STEP_AMOUNT);
    return true;
}

void follow_wheel()
{
    float w = snselect_get_steering();
    if (scroll_wait > 0)
        scroll_wait--;
    const bool keys = follow_key_steps();
    if ((w < -DEAD_BAND || w > DEAD_BAND) && armed) {
        if (!keys)
            strip_step(w < 0.0f ? STEP_AMOUNT : -STEP_AMOUNT);
        start_wait();
    } else if (w > -DEAD_BAND && w < DEAD_BAND) {
        armed = true;
    } else if (!armed && scroll_wait == 0) {
        float speed = scroll_speed(w);
        strip_move(w < 0.0f ? speed : -speed);
    }
    if (strip_index != clicked) {
        hstd_letter_click();
        clicked = strip_index;
    }
    hstd_set_letter(SNHSTDHUD_ALPHABET[strip_index]);
}
} // namespace

void snhstdhud_create_sprites()
{
    create_set(snhstdhud_frame_layout, SNHSTDHUD_FRAME_SPRITES, frame_images, frame);
    create_set(snhstdhud_picture_layout, SNHSTDHUD_PICTURE_SPRITES, picture_images, pictures);
    for (int k = 0; k < SNHSTDHUD_STRIP_SPRITES; k++)
        strip_x[k] = snhstdhud_strip_layout[k].x;
    create_set(snhstdhud_strip_layout, SNHSTDHUD_STRIP_SPRITES, strip_images, strip);
}

void snhstdhud_start(int32_t sled, int32_t character)
{
    snfback_set_strength(1.0f, 0.1f);
    hud_process = qcreate("snhstdhud", SNHSTDHUD_CLASS, snhstdhud_proc, 0, 0, 0, 0);
    for (pexa_sprite_t *sprite : frame)
        show(sprite);
    if (sled >= 0 && sled <= HSTD_MAX_ICON)
        show(pictures[sled]);
    if (character >= 0 && character <= HSTD_MAX_ICON)
        show(pictures[HSTD_MAX_ICON + 1 + character]);
    for (int k = 0; k < SNHSTDHUD_STRIP_SPRITES; k++)
        if (strip_x[k] < SCREEN_WIDTH)
            show(strip[k]);
    entry_over = 0;
    strip_index = 0;
    clicked = 0;
    accumulator = 0.0f;
    throb_process =
        iqcreate("snhstdhud_throb_proc", SNHSTDHUD_THROB_CLASS, snhstdhud_throb_proc, SNHSTDHUD_UNDERLINE, 3, 0, 0);
}

void snhstdhud_set_cursor(int32_t cursor)
{
    pexa_sprite_t *underline = frame[SNHSTDHUD_UNDERLINE];
    if (!underline)
        return;
    if (cursor >= 0 && cursor < 3)
        underline->x = UNDERLINE_X[cursor];
    pexa_change_sprite(underline);
}

void snhstdhud_set_done(int32_t flag)
{
    entry_over = flag;
    snfback_set_strength(0.0f, 0.5f);
    if (frame[SNHSTDHUD_UNDERLINE])
        pexa_hide_sprite(frame[SNHSTDHUD_UNDERLINE]);
}

void snhstdhud_stop()
{
    if (hud_process)
        kill(hud_process, 1);
    if (throb_process)
        kill(throb_process, 1);
    hud_process = throb_process = nullptr;
}

void snhstdhud_delete_sprites()
{
    delete_set(frame, SNHSTDHUD_FRAME_SPRITES);
    delete_set(pictures, SNHSTDHUD_PICTURE_SPRITES);
    delete_set(strip, SNHSTDHUD_STRIP_SPRITES);
}

// A wheel already turned when the screen opens scrolls at once, without a first step.
void snhstdhud_proc(intptr_t *)
{
    control_drop_key_steps(); // the race's presses step nothing here
    snselect_read_controls();
    armed = false;
    scroll_wait = 0;
    for (;;) {
        snselect_read_controls();
        if (!entry_over)
            follow_wheel();
        sleep_me(1);
    }
}

// Brightens the sprite, then fades it by the step and starts again from full.
void snhstdhud_throb_proc(intptr_t *args)
{
    if (!(args[0] != 0)) {
        misc_assert_failed("snava assert \n", "!(args[0] != 0)", "snhstdhud", 420);
        return;
    }
    const intptr_t number = args[0];
    if (number < 0 || number >= SNHSTDHUD_FRAME_SPRITES)
        return;
    int32_t step = static_cast<int32_t>(args[1]);
    if (frame[number]) {
        pexa_unhide_sprite(frame[number]);
        pexa_change_sprite(frame[number]);
    }
    int32_t alpha = THROB_START_ALPHA;
    for (;;) {
        int32_t a = alpha + step;
        if (a <= THROB_FLOOR) {
            alpha = THROB_TOP;
        } else if (a >= THROB_TOP) {
            alpha = THROB_TOP;
            step = -step;
        } else {
            alpha = a;
        }
        if (frame[number])
            frame[number]->color = static_cast<uint32_t>(alpha) << 24 | 0xFFFFFF;
        sleep_me(1);
    }
}

int32_t snhstdhud_get_strip_index() { return strip_index; }
