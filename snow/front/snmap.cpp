// The track map and the radar. The map's rows give, per track, the picture, where it stands and
// the world rectangle it shows; every blip is placed by that row's projection each frame.
#include "snmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geolib.h"
#include "mathlib.h"
#include "misc.h"
#include "sngame.h"
#include "snship.h"

namespace
{
// Turns the sleds' world positions into blips on a track picture and on a radar centred on the
// local sled. snmap_init picks the track's row, works out the picture's screen rectangle and makes
// a blip for each racer present; snmap_update then moves them once a frame. The row, the rectangle
// and the blip list are shared state: projection needs the first two, so they are set before the
// first blip is made. snmap_stop deletes the sprites and clears the row, which turns later updates
// into no-ops.
constexpr float BLIP_SCALE = 0.375f, RADAR_BLIP_SCALE = 0.55f, RADAR_MARGIN = 8.8f;
// The counter runs from 20 down to 0, a cycle of 21 frames: 11 with the first image (20 to 10) and
// 10 with the second (9 to 0).
constexpr int32_t BLINK_RELOAD = 20, BLINK_SECOND = 10;
// The entity step gives each drone its own depth: drone 1 gets 1.0045 and drone 2 gets 1.005.
constexpr float MAP_Z = 1.5f, PLAYER_Z = 1.002f, REMOTE_Z = 1.003f, DRONE_Z = 1.004f, ENTITY_Z = 0.0005f;

// Null while no map is running; snmap_update and snmap_setup_blip test it before anything else.
const snmap_track_t *row;
const snmap_radar_t *radar;
pexa_sprite_t *map_sprite;
sprite_image_t map_image;
// Screen rectangle of the scaled picture, in whole pixels. For track 0 it is x 6 to 134 and y 132
// to 388.
int32_t left, right, y_low, y_high;
int32_t visible;
// Entries below count have a ship and a map blip; a setup that fails is not counted.
int32_t count;
snmap_blip_t blips[SNMAP_MAX_BLIPS];

int context() { return static_cast<int>(Geolib_GetTextureContext()); }

// The row of the current track, or 0 after the assertion.
const snmap_track_t *current_row(const char *message, int line)
{
    int32_t track = sngame_get_track_index();
    if (track < 0 || track >= MAX_TRACKS) {
        misc_assert_failed(message, "(track < 0) || (track >= MAX_TRACKS)", "snmap", line);
        return nullptr;
    }
    // Also selects the radar row, so a successful call leaves both ready.
    radar = &snmap_radars[track];
    return &snmap_tracks[track];
}

// Degrees (any sign) to radians in [-pi, pi].
float radians(float degrees)
{
    // One turn is added here and one taken off below, which covers the difference of two headings
    // between 0 and 360. For example -90 becomes 270, then -pi/2.
    if (degrees < 0.0f)
        degrees += 360.0f;
    float r = degrees * (MATH_PI / 180.0f);
    return r > MATH_PI ? r - 2.0f * MATH_PI : r;
}

void project(const Vector &p, float *x, float *y)
{
    // World x runs from -bound_b at the left edge to -bound_a at the right. On track 0, x =
    // 1380.55 is halfway between -592.7 and 3353.8 and lands on 70, the picture's centre.
    float fx = left + (right - left) * (p.x + row->bound_b) / (row->bound_b - row->bound_a);
    // The z axis is flipped: z_min falls on y_high and z_max on y_low. Positions beyond the
    // rectangle are then clamped, so a sled off the map waits at its edge.
    float fy = y_high + (y_low - y_high) * (p.z - row->z_min) / (row->z_max - row->z_min);
    *x = std::clamp(fx, static_cast<float>(left), static_cast<float>(right));
    *y = std::clamp(fy, static_cast<float>(y_low), static_cast<float>(y_high));
}

pexa_sprite_t *make_blip(int image, float x, float y, float z)
{
    pexa_sprite_t *s = pexa_create_sprite(&snmap_blip_images[image], x, y, z, context());
    if (s) {
        // The 32-pixel image becomes 12 pixels wide.
        s->x_scale = s->y_scale = BLIP_SCALE;
        pexa_change_sprite(s);
    }
    return s;
}

void place(pexa_sprite_t *s, float x, float y, float rotation)
{
    s->x = x;
    s->y = y;
    s->rotation = rotation;
    pexa_change_sprite(s);
}

void show(pexa_sprite_t *s, bool on)
{
    if (on)
        pexa_unhide_sprite(s);
    else
        pexa_hide_sprite(s);
}

void update_radar(snmap_blip_t &b, const snow_ship_t *local)
{
    // Pixels per world unit, from the width and used for both axes: (100 - 2) / 350 = 0.28, so a
    // sled 100 units away is drawn 28 pixels from the centre.
    const float k = (radar->width - 2.0f * radar->border) / radar->world_width;
    const float dx = (b.ship->position.x - local->position.x) * k, dz = (b.ship->position.z - local->position.z) * k;
    // The offset is turned by the local heading less 180 degrees; at a heading of 180 it is not
    // turned at all.
    const float t = radians(local->heading - 180.0f);
    const float c = std::cos(t), s = std::sin(t);
    pexa_sprite_t *r = b.radar_blip;
    r->x = radar->centre_x + (dx * c - dz * s);
    r->y = radar->centre_y - (dx * s + dz * c);
    r->rotation = radians(local->heading - b.ship->heading);
    r->x_scale = r->y_scale = RADAR_BLIP_SCALE;
    pexa_change_sprite(r);
    const float hw = radar->width * 0.5f, hh = radar->height * 0.5f;
    // The margin of 8.8 is half the blip's drawn size (32 * 0.55 / 2). A blip that would cross the
    // border is hidden, not clamped as on the map; with a half width of 50, it shows up to 41.2
    // pixels from the centre on either axis.
    show(r, r->x - RADAR_MARGIN >= radar->centre_x - hw && r->x + RADAR_MARGIN <= radar->centre_x + hw &&
                r->y - RADAR_MARGIN >= radar->centre_y - hh && r->y + RADAR_MARGIN <= radar->centre_y + hh);
}

void update_blip(snmap_blip_t &b, const snow_ship_t *local)
{
    project(b.ship->position, &b.map_x, &b.map_y);
    const float rotation = radians(180.0f - b.ship->heading);
    place(b.map_blip, b.map_x, b.map_y, rotation);
    if (b.blink) {
        const bool second = b.blink_counter < BLINK_SECOND;
        b.shown = second ? b.second_blip : b.map_blip;
        show(b.map_blip, !second);
        show(b.second_blip, second);
        // Counted after the image is chosen, so the value 0 still gets its frame before the
        // reload.
        if (--b.blink_counter < 0)
            b.blink_counter = BLINK_RELOAD;
        // The second image moves even while hidden, so it appears in the right place when the
        // blink switches.
        place(b.second_blip, b.map_x, b.map_y, rotation);
    }
    if (b.radar_blip && local)
        update_radar(b, local);
    // Has to stay last: the blink and the radar step above unhide sprites every frame and would
    // undo it.
    if (!visible) {
        pexa_hide_sprite(b.map_blip);
        if (b.second_blip)
            pexa_hide_sprite(b.second_blip);
        if (b.radar_blip)
            pexa_hide_sprite(b.radar_blip);
    }
}
} // namespace

void snmap_load()
{
    const snmap_track_t *r = current_row("snmap_load(): Bad track #", 101);
    if (!r)
        return;
    // Loads the track's picture and the four blip images into the current texture context.
    pexa_load_texture(r->texture, context(), 0, 0, 0, 0, 1, 1);
    for (const sprite_image_t &image : snmap_blip_images)
        pexa_load_texture(image.texture_name, context(), 0, 0, 0, 0, 1, 1);
}

void snmap_init()
{
    row = current_row("snmap_init(): Bad track #", 121);
    if (!row)
        return;
    map_image = {row->texture, row->width, row->height, row->width * 0.5f, row->height * -0.5f, 0, 1, 0, 1};
    map_sprite = pexa_create_sprite(&map_image, row->centre_x, row->centre_y, MAP_Z, context());
    if (!map_sprite) {
        std::printf("snmap_init ERROR: Couldn't allocate map sprite!\n");
        return;
    }
    map_sprite->x_scale = row->scale_x;
    map_sprite->y_scale = row->scale_y;
    pexa_change_sprite(map_sprite);
    // Half the scaled size on each side of the centre, with the fraction dropped. Track 1 gives 70
    // - 64 * 1.04 = 3.44, stored as 3.
    left = static_cast<int32_t>(row->centre_x - row->width * 0.5f * row->scale_x);
    right = static_cast<int32_t>(row->width * 0.5f * row->scale_x + row->centre_x);
    y_low = static_cast<int32_t>(row->centre_y - row->height * 0.5f * row->scale_y);
    y_high = static_cast<int32_t>(row->height * 0.5f * row->scale_y + row->centre_y);
    // The list is emptied before the loop below, because snmap_setup_blip appends at count.
    std::fill(std::begin(blips), std::end(blips), snmap_blip_t{});
    count = 0;
    visible = 1;
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        snow_ship_t *ship = snship_get_ship(e);
        if (ship && ship->type != SNSHIP_NONE)
            snmap_setup_blip(ship);
    }
}

void snmap_setup_blip(snow_ship_t *ship)
{
    // A racer beyond the twelfth is left without a blip, and no error is reported.
    if (!row || count >= SNMAP_MAX_BLIPS)
        return;
    snmap_blip_t &b = blips[count];
    b = {};
    b.ship = ship;
    project(ship->position, &b.map_x, &b.map_y);
    float z = DRONE_Z + ENTITY_Z * ship->entity;
    int image = SNMAP_BLIP_DRONE;
    if (ship->type == SNSHIP_LOCAL) {
        z = PLAYER_Z;
        image = SNMAP_BLIP_PLAYER;
    } else if (ship->type == SNSHIP_REMOTE) {
        z = REMOTE_Z + ENTITY_Z * ship->entity;
        image = SNMAP_BLIP_REMOTE;
    }
    b.map_blip = make_blip(image, b.map_x, b.map_y, z);
    // The local player needs both images. If the second cannot be made, the first is deleted too
    // and the setup fails as a whole.
    if (b.map_blip && ship->type == SNSHIP_LOCAL) {
        b.blink = 1;
        b.blink_counter = BLINK_RELOAD;
        b.second_blip = make_blip(SNMAP_BLIP_PLAYER_2, b.map_x, b.map_y, z);
        if (b.second_blip) {
            pexa_hide_sprite(b.second_blip);
        } else {
            pexa_delete_sprite(b.map_blip);
            b.map_blip = nullptr;
        }
    }
    if (!b.map_blip) {
        misc_error("snmap_setup_blip ERROR: Couldn't allocate blip sprite!\n");
        b = {};
        return;
    }
    b.shown = b.map_blip;
    // Allowed to fail, since the updates test for null. It starts at the map position and is moved
    // onto the radar by the first update that finds the local sled.
    b.radar_blip = pexa_create_sprite(&snmap_blip_images[SNMAP_BLIP_DRONE], b.map_x, b.map_y, z, context());
    count++;
}

void snmap_update()
{
    if (!row)
        return;
    const int32_t e = snship_get_local_ship();
    // Without a valid local sled the map blips still move, but the radar ones are left as they
    // are.
    const snow_ship_t *local = e >= 0 && e < MAX_ENTITIES ? snship_get_ship(e) : nullptr;
    for (int32_t i = 0; i < count; i++)
        update_blip(blips[i], local);
}

void snmap_set_visible(int32_t flag) { visible = flag; }

void snmap_stop()
{
    if (map_sprite)
        pexa_delete_sprite(map_sprite);
    map_sprite = nullptr;
    for (int32_t i = 0; i < count; i++)
        for (pexa_sprite_t *s : {blips[i].map_blip, blips[i].second_blip, blips[i].radar_blip})
            if (s)
                pexa_delete_sprite(s);
    // With the pointers, count and row cleared, a second stop finds nothing to delete.
    std::fill(std::begin(blips), std::end(blips), snmap_blip_t{});
    count = 0;
    row = nullptr;
}

int32_t snmap_get_blip_count() { return count; }
// Points into the live list, so its contents change with each update and are cleared by
// snmap_stop.
const snmap_blip_t *snmap_get_blip(int32_t index) { return index >= 0 && index < count ? &blips[index] : nullptr; }
