// The in-race HUD: speedometer and needle, turbo lamp, health gauge, atomic-snowball and super-attack
// indicators, the frames of the map and the place, the weapon icons and the head-to-head sign.
#pragma once
#include <cstdint>

constexpr uint16_t SNHUD_CLASS = 2017;        // "hud", and the banners of snmsg2
constexpr uint16_t SNHUD_ASBCNT_CLASS = 2020; // "asbcnt"
constexpr uint16_t SNHUD_BANNER_DRAW_ID = 1312;

// The HUD's sprites, in creation order.
enum : int {
    SNHUD_NEEDLE,
    SNHUD_DIAL,
    SNHUD_TURBO,
    SNHUD_SPEED_GLASS,
    SNHUD_HEALTH_METER,
    SNHUD_HEALTH_BAR,
    SNHUD_HEALTH_GLASS,
    SNHUD_ICON_0,
    SNHUD_ICON_1,
    SNHUD_SNOWBALL,
    SNHUD_SATTACK,
    SNHUD_MAP_BACK,
    SNHUD_PLACE_FRAME,
    SNHUD_PLACE_GLASS,
    SNHUD_HEAD2HEAD,
    SNHUD_RING,
    SNHUD_SPRITES
};
constexpr int SNHUD_TABLE_SPRITES = SNHUD_HEAD2HEAD; // made by snhud_start's own loop

// scale 0: the new sprite's own. visible 2: only in a linked race.
struct snhud_sprite_layout_t {
    const char *texture;
    float width, height, anchor_x, anchor_y, x, y, z, scale;
    int visible;
};
inline constexpr snhud_sprite_layout_t snhud_sprite_layout[SNHUD_SPRITES] = {
    {"hudneed.vrk", 32, 16, 8, -8, 555, 417, 1.001f, 1.0f, 1},
    {"hudspeed.vrk", 256, 256, 128, -128, 555, 389, 1.01f, 0, 1},
    {"hudturbo.vrk", 32, 64, 16, -32, 579, 422, 1.005f, 0, 0},
    {"hudsglas.vrk", 64, 32, 32, -16, 555, 438, 1.0f, 0, 1},
    {"hudhlth.vrk", 32, 32, 16, -16, 616, 388, 1.005f, 0, 1},
    {"hudhbar.vrk", 128, 64, 64, -64, 554, 405, 1.015f, 0, 1},
    {"hudhglas.vrk", 128, 64, 64, -64, 554, 405, 1.0125f, 0, 1},
    {"iconmsle.vrk", 64, 64, 32, -32, 40, 240, 1.0f, 0, 0},
    {"iconmsl2.vrk", 64, 64, 32, -32, 40, 240, 1.0f, 0, 0},
    {"hudmsl.vrk", 32, 32, 16, -16, 463, 435, 1.005f, 0.65f, 0},
    {"hudpnch.vrk", 32, 32, 16, -16, 613, 467, 1.005f, 0.65f, 0},
    {"hudmap.vrk", 128, 128, 64, -64, 72, 404, 1.01f, 1.0f, 1},
    {"hudpos.vrk", 128, 128, 64, -64, 200, 424, 1.01f, 1.0f, 1},
    {"hudpglas.vrk", 128, 128, 64, -64, 196, 424, 1.005f, 1.0f, 1},
    {"h2h.vrk", 256, 64, 128, -32, 555, 310, 1.001f, 0.6f, 2},
    {"satk_r.vrk", 64, 64, 32, -32, 68, 404, 1.001f, 1.0f, 0},
};

struct snhud_weapon_icon_t {
    const char *texture;
    int32_t x, y;
    void (*on)();
    void (*off)();
};
constexpr int SNHUD_WEAPON_ICONS = 2;
extern const snhud_weapon_icon_t snhud_weapon_icons[SNHUD_WEAPON_ICONS];

void snhud_load_textures(); // at track load, with the map's
void snhud_start();         // at race start
void snhud_stop();          // at race end; safe after a partial start

// Zooms the sign in at (x, y) from scale 0 to the given scales over `frames` frames.
void snhud_show_head2head(int32_t x, int32_t y, float scale_x, float scale_y, int32_t frames);
void snhud_hide_head2head();
// The weapon icon the HUD shows (1 the atomic snowball), zoomed in over 20 frames.
void snhud_select_weapon_icon(int32_t icon);
void snhud_clear_weapon_icon();
void snhud_set_sattack_ring(float scale_x, float scale_y); // shown in this frame only
void snhud_asbcnt_start(); // the atomic-snowball count beside its indicator
void snhud_asbcnt_stop();
void snhud_create_head2head();
void snhud_create_sattack_ring();

void snhud_proc(intptr_t *args);
void snhud_asbcnt_proc(intptr_t *args);
