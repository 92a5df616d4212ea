// Remote locators. One process places every marker each frame by projecting its sled through
// the camera; drone markers shrink with distance and vanish up close.
#include "snremloc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camera.h"
#include "geolib.h"
#include "mainlib.h"
#include "misc.h"
#include "vemko/vemko.h"
#include "sngame.h"

namespace
{
constexpr float RAISE = 3.0f, FAR = 200.0f, NEAR = 40.0f, TOO_NEAR = 20.0f;
constexpr float PLAYER_SCALE = 1.2f, DRONE_MAX_SCALE = 0.75f, SHRINK = 0.005f, GROW = 0.05f;
constexpr float FADE_STEP = 0.01f, TINY_W = 0.00001f, SCREEN_RAISE = 20.0f, PLAYER_TOP = 400.0f;
constexpr float BOTTOM_EDGE = 16.0f;

// Indexed by entity number. A sprite that is not null marks a slot in use; the process and the
// stop both go by that.
snremloc_t locators[SNREMLOC_LOCATORS];
int32_t started;
// The fade factor from 0 to 1, shared by the markers and moved once a frame by the process.
float opacity;

Vector minus(const Vector &a, const Vector &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float length(const Vector &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// A zero vector comes back unchanged, which avoids dividing by zero.
Vector unit(const Vector &v)
{
    const float n = length(v);
    return n > 0.0f ? Vector{v.x / n, v.y / n, v.z / n} : v;
}

// A drone's scale falls by 0.005 per unit of distance, capped at 0.75, and is ramped from 0 at 20
// units to full at 40. At 30 the cap gives 0.75, the ramp (30 - 20) * 0.05 = 0.5, so 0.375; at 150
// it is 1 - 0.75 = 0.25.
float marker_scale(int32_t kind, float d)
{
    if (kind == 0)
        return PLAYER_SCALE;
    float s = std::clamp(1.0f - SHRINK * d, 0.0f, DRONE_MAX_SCALE);
    if (d < NEAR)
        s = d >= TOO_NEAR ? (d - TOO_NEAR) * GROW * s : 0.0f;
    return s;
}

void update(snremloc_t &l)
{
    const CameraInfo *camera = camera_get_camera();
    const float *m = camera_get_camera_matrix()->m;
    const Vector at = {l.position->x, l.position->y + RAISE, l.position->z};
    const float d = length(minus(camera->position, at));
    if (d > FAR) {
        pexa_hide_sprite(l.sprite);
        return;
    }
    // Shown again each frame before the later edge test, so a marker hidden in an earlier frame
    // returns as soon as its sled is in range and on screen.
    pexa_unhide_sprite(l.sprite);
    const Vector view = unit(minus(camera->target, camera->position));
    const Vector to_sled = unit(minus(*l.position, camera->position));
    // A negative dot product means more than 90 degrees between the view direction and the sled.
    const bool behind = view.x * to_sled.x + view.y * to_sled.y + view.z * to_sled.z < 0.0f;
    const float s = marker_scale(l.kind, d);
    // The scale is capped at 1 here because a player's 1.2 would give 306, too much for the top
    // byte of the colour. A scale of 0.5 at full opacity gives 127.
    const uint32_t alpha = static_cast<uint32_t>(std::min(s, 1.0f) * opacity * 255.0f);
    l.sprite->color = alpha * 0x1000000u + 0xFFFFFFu;
    l.sprite->x_scale = l.sprite->y_scale = s;
    float w = m[12] * at.x + m[13] * at.y + m[14] * at.z + m[15];
    // Keeps the sign but holds w away from zero, so the divisions below stay finite for a sled in
    // the eye's plane.
    if (std::fabs(w) < TINY_W)
        w = w < 0.0f ? -TINY_W : TINY_W;
    const float x = (m[0] * at.x + m[1] * at.y + m[2] * at.z + m[3]) / w;
    const float y = (m[4] * at.x + m[5] * at.y + m[6] * at.z + m[7]) / w + SCREEN_RAISE;
    if (x < 0.0f || x > screen_width) {
        pexa_hide_sprite(l.sprite);
        return;
    }
    l.sprite->x = x;
    // Behind the camera the projected height is of no use, so the marker sits near the bottom: 1.2
    // * 16 = 19.2 for a player.
    l.sprite->y = behind ? s * BOTTOM_EDGE : l.kind == 0 ? std::min(y, PLAYER_TOP) : y;
    pexa_change_sprite(l.sprite);
}
} // namespace

void snremloc_load_textures()
{
    const int context = static_cast<int>(Geolib_GetTextureContext());
    pexa_load_texture(SNREMLOC_DRONE_TEXTURE, context, 0, 0, 1, 1, 1, 1);
    for (const char *name : snremloc_textures)
        if (*name)
            pexa_load_texture(name, context, 0, 0, 1, 1, 1, 1);
}

void snremloc_start()
{
    // Forgets the sprite pointers without deleting them, so an earlier run must have gone through
    // snremloc_stop first.
    for (snremloc_t &l : locators)
        l = {1, -1, nullptr, {SNREMLOC_DRONE_TEXTURE, 32.0f, 32.0f, 16.0f, -16.0f, 0.0f, 1.0f, 0.0f, 1.0f}, nullptr};
    iqcreate("remloc", SNREMLOC_CLASS, snremloc_proc, 0, 0, 0, 0);
    opacity = 0.0f;
    started = 1;
}

// Keeps the position pointer rather than a copy, so the vector must outlive the locator; that is
// how the marker follows the sled.
int32_t snremloc_create(int32_t entity, const Vector *position, int32_t kind, int32_t texture)
{
    if (!started)
        return 0;
    if (entity < 0 || entity >= SNREMLOC_LOCATORS || !position) {
        misc_error("snremloc_create(): Bad entity number %d\n", entity);
        return 0;
    }
    snremloc_t &l = locators[entity];
    if (kind == 0) {
        // A bad texture number is only reported: the slot keeps the drone marker from the start
        // and the call can still succeed.
        if (texture < 0 || texture >= SNREMLOC_LOCATORS)
            misc_error("snremloc_create(): Remote locator number %d exceeds the number of textures\n", texture);
        else if (*snremloc_textures[texture]) // rows without a number keep the drone marker
            l.image.texture_name = snremloc_textures[texture];
    }
    l.kind = kind;
    l.entity = entity;
    l.position = position;
    l.sprite = pexa_create_sprite(&l.image, screen_width * 0.5f, screen_height * 0.5f, 1.0f + entity * 0.1f,
                                  static_cast<int>(Geolib_GetTextureContext()));
    // The slot's sprite is null now, so the process and the stop pass over it.
    if (!l.sprite) {
        misc_error("snremloc_create(): Couldn't allocate sprite\n");
        return 0;
    }
    return 1;
}

void snremloc_stop()
{
    if (!started)
        return;
    for (snremloc_t &l : locators)
        if (l.sprite) {
            pexa_delete_sprite(l.sprite);
            l.sprite = nullptr;
        }
    killall(SNREMLOC_CLASS, 0xFFFF);
    started = 0;
}

const snremloc_t *snremloc_get(int32_t entity)
{
    return entity >= 0 && entity < SNREMLOC_LOCATORS ? &locators[entity] : nullptr;
}

float snremloc_get_opacity() { return opacity; }

// Opacity moves by 0.01 a frame in two states and holds its value in the others, so a full fade
// takes about a hundred frames.
void snremloc_proc(intptr_t *)
{
    for (;;) {
        const int32_t state = sngame_get_raw_game_state();
        if (state == GS_RACE)
            opacity = std::min(opacity + FADE_STEP, 1.0f);
        else if (state == GS_RACE_OVER)
            opacity = std::max(opacity - FADE_STEP, 0.0f);
        for (snremloc_t &l : locators)
            if (l.sprite)
                update(l);
        sleep_me(1);
    }
}
