// The in-race HUD. One process reads the local sled and its rider each frame and moves the
// instruments; at race end it slides them off the screen. Every sprite use is skipped for a
// sprite that could not be made, so a partial start leaves a HUD that runs on what exists.
#include "snhud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "geolib.h"
#include "mathlib.h"
#include "misc.h"
#include "os/osrand.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "sngame.h"
#include "snmap.h"
#include "snselect.h"
#include "snship.h"

namespace
{
// Needle angles in radians: a needle value of 0 stands at NEEDLE_REST and 1 at NEEDLE_REST +
// NEEDLE_SWEEP, about 259 degrees further round.
constexpr float NEEDLE_REST = 2.104867f, NEEDLE_SWEEP = 4.523894f, NEEDLE_MAX_STEP = 0.04f;
constexpr float TREMBLE = 0.12f, TREMBLE_HALF = 0.06f;
constexpr float HEALTH_TOP_DEGREES = 11.0f;
constexpr int32_t TURBO_CYCLE = 15, ITEM_CYCLE = 30, HEALTH_FAST = 15, HEALTH_SLOW = 30;
constexpr float RING_SCALES[3] = {0.875f, 1.03654f, 1.21154f};
constexpr float RING_MAX = 2.0f;
constexpr int32_t ZOOM_FRAMES = 20;
constexpr float ZOOM_STEP = 0.05f;
constexpr int32_t SLIDE_FRAMES = 60, SLIDE_TOP_SPEED = 10;
constexpr int ASBCNT_FONT = 5;
constexpr uint32_t ASBCNT_COLOUR = 0xFFFFFF00u, TEXT_BG = 0xFFFF00FFu;

// Indexed by sprite number, so the order must follow the layout table. snhud_start passes the
// texture name with every message; only the two icon texts have a %s to use it.
const char *const sprite_errors[SNHUD_TABLE_SPRITES] = {
    "ERROR: Couldn't allocate speedometer needle sprite!\n",
    "ERROR: Couldn't allocate speedometer sprite!\n",
    "ERROR: Couldn't allocate speed turbo sprite\n",
    "ERROR: Couldn't allocate speed glass sprite\n",
    "ERROR: Couldn't allocate health meter sprite\n",
    "ERROR: Couldn't allocate healthpipe sprite\n",
    "ERROR: Couldn't allocate healthglass sprite\n",
    "ERROR: Couldn't allocate icon sprite %s\n",
    "ERROR: Couldn't allocate icon sprite %s\n",
    "ERROR: Couldn't allocate missile sprite\n",
    "ERROR: Couldn't allocate sattack sprite\n",
    "ERROR: Couldn't allocate mapback sprite\n",
    "ERROR: Couldn't allocate place sprite\n",
    "ERROR: Couldn't allocate placeglass sprite\n",
};
// What slides right at race end; the map back, place frame and place glass slide left.
constexpr int SLIDE_RIGHT[] = {SNHUD_DIAL,         SNHUD_NEEDLE,     SNHUD_TURBO,        SNHUD_SPEED_GLASS, SNHUD_HEALTH_METER,
                               SNHUD_HEALTH_BAR,   SNHUD_HEALTH_GLASS, SNHUD_SNOWBALL,   SNHUD_SATTACK};
constexpr int SLIDE_LEFT[] = {SNHUD_MAP_BACK, SNHUD_PLACE_FRAME, SNHUD_PLACE_GLASS};

sprite_image_t images[SNHUD_SPRITES];
pexa_sprite_t *sprites[SNHUD_SPRITES];

float needle;
int32_t turbo_counter, snowball_counter, sattack_counter, health_counter;
// icon_state is 0 with no icon shown, 1 while the icon zooms in and 2 once it stands at full size.
// icon_index is -1 when no weapon is selected.
int32_t icon_index = -1, icon_state, zoom_frames;
float zoom;
// Scales, not positions: x and y grow by the steps until they reach the targets, and only while
// active is set.
struct zoom_t {
    int32_t active;
    float x, y, target_x, target_y, step_x, step_y;
} head2head;
// A request good for one update_ring call, which clears it again.
int32_t ring_shown;
float ring_x = 1.0f, ring_y = 1.0f;
pexa_string_t *asbcnt_string;
int32_t map_running; // the map's sprites exist until the slide-out or the stop ends them

// Read afresh at each call, so the texture context current at load, start and stop must be the
// same one for the stop to find what the start made.
int context() { return static_cast<int>(Geolib_GetTextureContext()); }

void show(pexa_sprite_t *s, bool on)
{
    if (!s)
        return;
    if (on)
        pexa_unhide_sprite(s);
    else
        pexa_hide_sprite(s);
}

void set_scale(pexa_sprite_t *s, float x, float y)
{
    if (!s)
        return;
    s->x_scale = x;
    s->y_scale = y;
    pexa_change_sprite(s);
}

// Makes sprite i from its layout row and returns null on failure. The slot is overwritten without
// deleting what it held, so snhud_stop must come between two starts.
pexa_sprite_t *create(int i)
{
    const snhud_sprite_layout_t &l = snhud_sprite_layout[i];
    images[i] = {l.texture, l.width, l.height, l.anchor_x, l.anchor_y, 0.0f, 1.0f, 0.0f, 1.0f};
    sprites[i] = pexa_create_sprite(&images[i], l.x, l.y, l.z, context());
    if (!sprites[i])
        return nullptr;
    // A layout scale of 0 means the sprite keeps the scale it was created with.
    if (l.scale != 0.0f)
        set_scale(sprites[i], l.scale, l.scale);
    if (!l.visible)
        pexa_hide_sprite(sprites[i]);
    return sprites[i];
}

// What the HUD reads of the rider; a sled without one reads as full health and no weapons.
struct rider_t {
    float health;
    int32_t snowballs, super_attacks;
};
rider_t read_rider(int32_t entity)
{
    const snow_ship_t *ship = entity >= 0 && entity < MAX_ENTITIES ? snship_get_ship(entity) : nullptr;
    const player_object *p = ship ? ship->player : nullptr;
    if (!p)
        return {SNPLAYER_MAX_HEALTH, 0, 0};
    return {p->health, p->snowballs, p->super_attacks};
}

int32_t local_entity() { return snship_get_local_ship(); }
const snow_ship_t *local_ship()
{
    int32_t e = local_entity();
    return e >= 0 && e < MAX_ENTITIES ? snship_get_ship(e) : nullptr;
}

// Radians in [-pi, pi] of whole-turn degrees.
float radians(float degrees)
{
    float r = degrees * (MATH_PI / 180.0f);
    while (r > MATH_PI)
        r -= 2.0f * MATH_PI;
    while (r < -MATH_PI)
        r += 2.0f * MATH_PI;
    return r;
}

// Eases the needle toward the sled's speed, with a tremble that grows with the speed, so a sled at
// rest has a still needle.
void update_needle(const snow_ship_t *ship)
{
    pexa_sprite_t *s = sprites[SNHUD_NEEDLE];
    if (!s)
        return;
    const Vector &v = ship->velocity;
    // Half the length of the velocity, capped at 1: a speed of 1 asks for mid-scale, and 2 or more
    // for full scale.
    const float f = std::min(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * 0.5f, 1.0f);
    const float r = static_cast<float>(os_rand()) * (1.0f / 32767.0f) * TREMBLE - TREMBLE_HALF;
    const float d = f + f * r - needle;
    // The step is the square of the distance left, at most 0.04: 0.1 away moves 0.01, while 0.5
    // away would give 0.25 and moves 0.04. As the step is smaller than the distance, the needle
    // slows as it arrives and doesn't overshoot.
    needle += std::copysign(std::min(d * d, NEEDLE_MAX_STEP), d);
    s->rotation = NEEDLE_REST + NEEDLE_SWEEP * needle;
    pexa_change_sprite(s);
}

void update_health_bar(float health)
{
    pexa_sprite_t *bar = sprites[SNHUD_HEALTH_BAR];
    if (!sprites[SNHUD_HEALTH_METER] || !bar)
        return;
    // The bar turns one degree per point of health: 100 gives 11 degrees, 50 gives -39, and just
    // above 0 nearly -89. Health over 100 is clamped to the full position, and at 0 or less the
    // bar is hidden.
    if (health > 0.0f) {
        pexa_unhide_sprite(bar);
        const float c = std::clamp(1.0f - 0.01f * health, 0.0f, 1.0f);
        bar->rotation = radians(HEALTH_TOP_DEGREES - 100.0f * c);
        pexa_change_sprite(bar);
    } else {
        pexa_hide_sprite(bar);
    }
}

// The counter passes through reload down to 0, so a cycle lasts reload + 1 frames. The turbo
// light's 15 gives 16 frames, shown for 10 (15..6) and dark for 6; the items' 30 gives 31, shown
// for 20 (30..11) and dark for 11.
void count_down(int32_t *counter, int32_t reload) { *counter = *counter == 0 ? reload : *counter - 1; }

// Steady at 60 health or more, blinking slowly below that and fast below 25. race_frame has
// already lowered the counter, and a 0 is reloaded here in the same frame, so the cycles are
// exactly 30 frames (20 shown) and 15 frames (10 shown). When health drops below 25 in mid-cycle,
// the running count is finished before the shorter one is loaded.
void update_health_meter(float health)
{
    bool on = true;
    if (health < 60.0f) {
        const bool fast = health < 25.0f;
        if (health_counter == 0)
            health_counter = fast ? HEALTH_FAST : HEALTH_SLOW;
        on = health_counter >= (fast ? 6 : 11);
    }
    show(sprites[SNHUD_HEALTH_METER], on);
}

void update_icon_zoom()
{
    if (icon_state != 1)
        return;
    zoom = std::min(zoom + ZOOM_STEP, 1.0f);
    // 20 steps of 0.05 make 1; the frame count ends the zoom and sets the scale to exactly 1, so
    // float rounding in the sum doesn't matter.
    if (--zoom_frames <= 0) {
        icon_state = 2;
        zoom = 1.0f;
    }
    set_scale(sprites[SNHUD_ICON_0 + icon_index], zoom, zoom);
}

// Grows each axis on its own and stops it at its target, so a last step that would pass the target
// is cut short. It runs on while the sprite is hidden.
void update_head2head()
{
    pexa_sprite_t *s = sprites[SNHUD_HEAD2HEAD];
    if (!head2head.active || !s)
        return;
    if (head2head.x < head2head.target_x)
        head2head.x = std::min(head2head.x + head2head.step_x, head2head.target_x);
    if (head2head.y < head2head.target_y)
        head2head.y = std::min(head2head.y + head2head.step_y, head2head.target_y);
    set_scale(s, head2head.x, head2head.y);
}

// The ring stays up only if snhud_set_sattack_ring is called again before each update; a frame
// without a call hides it.
void update_ring()
{
    pexa_sprite_t *s = sprites[SNHUD_RING];
    if (!s)
        return;
    if (ring_shown) {
        set_scale(s, ring_x, ring_y);
        pexa_unhide_sprite(s);
        ring_shown = 0;
    } else {
        pexa_hide_sprite(s);
    }
}

// One frame of the instruments. Without a local sled nothing moves, the blink counters and the map
// included.
void race_frame()
{
    const snow_ship_t *ship = local_ship();
    if (!ship)
        return;
    const rider_t rider = read_rider(ship->entity);
    update_needle(ship);
    update_health_bar(rider.health);
    count_down(&turbo_counter, TURBO_CYCLE);
    count_down(&snowball_counter, ITEM_CYCLE);
    count_down(&sattack_counter, ITEM_CYCLE);
    if (health_counter > 0)
        health_counter--;
    show(sprites[SNHUD_TURBO], ship->boost_time != 0.0f && turbo_counter >= 6);
    show(sprites[SNHUD_SNOWBALL], rider.snowballs != 0 && snowball_counter >= 11);
    if (rider.super_attacks != 0 && sattack_counter >= 11) {
        // One super attack gives the 0.875 ring, two 1.03654, and three or more 1.21154. The
        // request comes before update_ring below, so the ring shows in this same frame and blinks
        // together with the super attack sprite.
        const float scale = RING_SCALES[std::min(rider.super_attacks, 3) - 1];
        snhud_set_sattack_ring(scale, scale);
        show(sprites[SNHUD_SATTACK], true);
    } else {
        show(sprites[SNHUD_SATTACK], false);
    }
    update_health_meter(rider.health);
    update_icon_zoom();
    snmap_update();
    update_head2head();
    update_ring();
}

void slide(const int *which, int n, float dx)
{
    for (int k = 0; k < n; k++)
        if (pexa_sprite_t *s = sprites[which[k]]) {
            s->x += dx;
            pexa_change_sprite(s);
        }
}

// Called both at race end and from snhud_stop; the flag makes the second call do nothing.
void stop_map()
{
    if (!map_running)
        return;
    snmap_stop();
    snmap_set_visible(0);
    map_running = 0;
}
} // namespace

// The row number is the weapon index and must match the sprites from SNHUD_ICON_0 on. The first
// routine runs when the icon is selected, the second when it is replaced or cleared; both weapons
// share the one snowball count.
const snhud_weapon_icon_t snhud_weapon_icons[SNHUD_WEAPON_ICONS] = {
    {"iconmsle.vrk", 40, 240, snhud_asbcnt_start, snhud_asbcnt_stop},
    {"iconmsl2.vrk", 40, 240, snhud_asbcnt_start, snhud_asbcnt_stop},
};

void snhud_load_textures()
{
    static constexpr int order[] = {SNHUD_DIAL,       SNHUD_NEEDLE,    SNHUD_TURBO,     SNHUD_SPEED_GLASS,
                                    SNHUD_HEALTH_METER, SNHUD_HEALTH_BAR, SNHUD_HEALTH_GLASS, SNHUD_SATTACK,
                                    SNHUD_ICON_0,     SNHUD_ICON_1,    SNHUD_SNOWBALL,  SNHUD_MAP_BACK,
                                    SNHUD_PLACE_FRAME, SNHUD_PLACE_GLASS, SNHUD_HEAD2HEAD, SNHUD_RING};
    for (int i : order) {
        const char *name = i == SNHUD_ICON_0 || i == SNHUD_ICON_1 ? snhud_weapon_icons[i - SNHUD_ICON_0].texture
                                                                  : snhud_sprite_layout[i].texture;
        pexa_load_texture(name, context(), 0, 0, 0, 0, 1, 1);
    }
    snmap_load();
}

// Resets the state and makes the sprites in table order, giving up at the first failure. If that
// comes before the super attack sprite is made, no HUD process exists; if after it, the process
// runs, but without the head-to-head sprite, the ring and the map.
void snhud_start()
{
    turbo_counter = snowball_counter = sattack_counter = health_counter = 0;
    needle = 0.0f;
    icon_index = -1;
    icon_state = 0;
    for (int i = 0; i < SNHUD_TABLE_SPRITES; i++) {
        if (!create(i)) {
            misc_error(sprite_errors[i], snhud_sprite_layout[i].texture);
            return;
        }
        if (i == SNHUD_SATTACK)
            iqcreate("hud", SNHUD_CLASS, snhud_proc, 0, 0, 0, 0);
    }
    snhud_create_head2head();
    snhud_create_sattack_ring();
    snmap_init();
    map_running = 1;
}

void snhud_stop()
{
    // First, so that the icon's off routine ends the count's process and deletes its string ahead
    // of the general deletions.
    snhud_clear_weapon_icon();
    pexa_delete_draw_objects_by_id(context(), -1);
    pexa_delete_draw_objects_by_id(SNHUD_BANNER_DRAW_ID, -1);
    killall(SNHUD_CLASS, 0xFFFF);
    for (pexa_sprite_t *&s : sprites)
        if (s) {
            pexa_delete_sprite(s);
            s = nullptr;
        }
    stop_map();
}

void snhud_select_weapon_icon(int32_t index)
{
    // The range is tested before the sprite table is read. Selecting the current icon again
    // doesn't restart its zoom, and a weapon whose sprite is missing leaves the old icon up.
    if (index < 0 || index >= SNHUD_WEAPON_ICONS || index == icon_index || !sprites[SNHUD_ICON_0 + index])
        return;
    if (icon_state != 0 && icon_index >= 0) {
        show(sprites[SNHUD_ICON_0 + icon_index], false);
        // The old icon's off must run before the new one's on: both use the same count, so the
        // other order would kill the count just started.
        snhud_weapon_icons[icon_index].off();
    }
    icon_index = index;
    snhud_weapon_icons[index].on();
    pexa_sprite_t *s = sprites[SNHUD_ICON_0 + index];
    // Scaled to nothing before it is unhidden, so it doesn't appear at the size its last zoom
    // left.
    set_scale(s, 0.0f, 0.0f);
    pexa_unhide_sprite(s); // the selected weapon is shown, flashed in
    icon_state = 1;
    zoom = 0.0f;
    zoom_frames = ZOOM_FRAMES;
}

void snhud_clear_weapon_icon()
{
    if (icon_state == 0 || icon_index == -1)
        return;
    show(sprites[SNHUD_ICON_0 + icon_index], false);
    icon_state = 0;
    // Needs icon_index, so the index is reset only afterwards. With it at -1, the same weapon can
    // be selected again.
    snhud_weapon_icons[icon_index].off();
    icon_index = -1;
}

void snhud_show_head2head(int32_t x, int32_t y, float scale_x, float scale_y, int32_t frames)
{
    pexa_sprite_t *s = sprites[SNHUD_HEAD2HEAD];
    if (!s)
        return;
    // At least 1, so that 0 or negative frames don't divide by zero but give full size in one
    // update. A scale of 1 over 20 frames grows by 0.05 each.
    const float n = static_cast<float>(std::max(frames, 1));
    s->x = static_cast<float>(x);
    s->y = static_cast<float>(y);
    head2head = {1, 0.0f, 0.0f, scale_x, scale_y, scale_x / n, scale_y / n};
    set_scale(s, 0.0f, 0.0f);
    pexa_unhide_sprite(s);
}

void snhud_hide_head2head() { show(sprites[SNHUD_HEAD2HEAD], false); }

void snhud_set_sattack_ring(float scale_x, float scale_y)
{
    ring_x = std::clamp(scale_x, 0.0f, RING_MAX);
    ring_y = std::clamp(scale_y, 0.0f, RING_MAX);
    ring_shown = 1;
}

void snhud_asbcnt_start()
{
    // Cleared before the process is created, because the process stores its own string here.
    asbcnt_string = nullptr;
    iqcreate("asbcnt", SNHUD_ASBCNT_CLASS, snhud_asbcnt_proc, 0, 0, 0, 0);
}

void snhud_asbcnt_stop()
{
    // A killed process doesn't reach its own clean-up, so the string is deleted here. If the
    // process had already ended by itself, the pointer is null and nothing is deleted twice.
    killall(SNHUD_ASBCNT_CLASS, 0xFFFF);
    if (asbcnt_string)
        pexa_delete_string(asbcnt_string);
    asbcnt_string = nullptr;
}

void snhud_create_head2head()
{
    if (!create(SNHUD_HEAD2HEAD)) {
        misc_error("ERROR: Couldn't allocate head2head sprite!\n");
        return;
    }
    const float s = snhud_sprite_layout[SNHUD_HEAD2HEAD].scale;
    // Inactive, so update_head2head leaves the sprite at its layout scale until
    // snhud_show_head2head starts a zoom.
    head2head = {0, s, s, s, s, s, s};
    show(sprites[SNHUD_HEAD2HEAD], snselect_get_linked_race() == 1);
}

void snhud_create_sattack_ring()
{
    if (pexa_sprite_t *s = create(SNHUD_RING))
        pexa_change_sprite(s);
    ring_shown = 0;
    ring_x = ring_y = 1.0f;
}

// Runs the instruments until the race is over, slides them out, then keeps serving the
// head-to-head sprite and the ring. It doesn't return; snhud_stop kills it.
void snhud_proc(intptr_t *)
{
    while (sngame_get_raw_game_state() != GS_RACE_OVER) {
        race_frame();
        sleep_me(1);
    }
    stop_map();
    for (int frame = 0; frame < SLIDE_FRAMES; frame++) {
        // Speeds up from 1 to 10 pixels a frame, then holds: 55 pixels in the first 10 frames and
        // 500 in the other 50, 555 in all.
        const float speed = static_cast<float>(std::min(frame + 1, SLIDE_TOP_SPEED));
        slide(SLIDE_RIGHT, static_cast<int>(std::size(SLIDE_RIGHT)), speed);
        slide(SLIDE_LEFT, static_cast<int>(std::size(SLIDE_LEFT)), -speed);
        update_head2head();
        update_ring();
        sleep_me(1);
    }
    for (;;) {
        update_head2head();
        update_ring();
        sleep_me(1);
    }
}

// Prints the local rider's snowball count and rewrites it in place when it changes. It ends when
// the count reaches 0 or the game leaves GS_RACE; with no local sled the count reads 0, so the
// string is deleted at once.
void snhud_asbcnt_proc(intptr_t *)
{
    pexa_set_text_font(ASBCNT_FONT);
    pexa_set_text_justify(PEXA_JUSTIFY_LEFT);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_bg_color(TEXT_BG);
    pexa_set_text_color(ASBCNT_COLOUR);
    pexa_set_text_position(475, 436, 1.0f);
    const snow_ship_t *ship = local_ship();
    // The sled is looked up once, but its rider is read again each frame, so a rider that goes
    // away reads as 0 and ends the count.
    const int32_t entity = ship ? ship->entity : -1;
    int32_t shown = read_rider(entity).snowballs;
    asbcnt_string = pexa_printf_string("%d\n", shown);
    for (int32_t n; (n = read_rider(entity).snowballs) != 0 && sngame_get_raw_game_state() == GS_RACE;) {
        if (n != shown && asbcnt_string) {
            std::snprintf(asbcnt_string->text, sizeof asbcnt_string->text, "%d\n", n);
            pexa_change_string(asbcnt_string);
            shown = n;
        }
        sleep_me(1);
    }
    if (asbcnt_string)
        pexa_delete_string(asbcnt_string);
    asbcnt_string = nullptr;
}
