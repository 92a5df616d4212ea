// The track map at the screen's left edge with a blip per racer, and above it the radar of the
// racers around the local sled, turned so that its heading points up.
#pragma once
#include <cstdint>

#include "pexa/pexa.h"

constexpr int MAX_TRACKS = 20;
constexpr int SNMAP_MAX_BLIPS = 12;

struct snmap_track_t {
    char texture[16];
    float width, height, centre_x, centre_y, scale_x, scale_y;
    float bound_a, bound_b, z_min, z_max; // world units; x maps from -(bound b) to -(bound a)
};

struct snmap_radar_t {
    float centre_x, centre_y, width, height, world_width, world_height;
    int32_t unused;
    float border;
};

// Local player (two images it blinks between), drone and radar, remote player.
enum : int { SNMAP_BLIP_PLAYER, SNMAP_BLIP_PLAYER_2, SNMAP_BLIP_DRONE, SNMAP_BLIP_REMOTE, SNMAP_BLIP_IMAGES };

// The rows of the tracks; 8 to 19 are track 2's.
inline constexpr snmap_track_t snmap_tracks[MAX_TRACKS] = {
    {"LVL1tmap.vrk", 128, 256, 70, 260, 1, 1, -3353.8f, 592.7f, -4183.8f, 3709.3f},
    {"LVL2tmap.vrk", 128, 256, 70, 255, 1.04f, 1.2f, -4582, 699, -7839.4f, 2722.7f},
    {"LVL1tmap.vrk", 128, 256, 70, 240, 0.75f, 0.75f, -700, 1750, -6100, 300},
    {"LVL4tmap.vrk", 128, 256, 70, 250, 1.05f, 1.25f, -3936.8f, 685.9f, -6149.2f, 3096.2f},
    {"LVL5tmap.vrk", 128, 256, 70, 240, 1.02f, 0.75f, -2870.6f, 1164.3f, -7411.9f, 651.2f},
    {"LVL6tmap.vrk", 128, 256, 70, 260, 1, 1, -689.4f, 4343.903f, -6870.7f, 3195.8f},
    {"LVL7tmap.vrk", 128, 256, 70, 255, 1.01f, 1.1f, -772, 3077.6f, -5376.3f, 2322.9f},
    {"LVL8tmap.vrk", 128, 256, 70, 270, 1, 1.1f, -4030.1f, 1362.7f, -7541.1f, 3244.5f},
#define SNMAP_TRACK_2 {"LVL1tmap.vrk", 128, 256, 70, 240, 0.75f, 0.75f, -700, 1750, -6100, 300}
    SNMAP_TRACK_2, SNMAP_TRACK_2, SNMAP_TRACK_2, SNMAP_TRACK_2, SNMAP_TRACK_2, SNMAP_TRACK_2,
    SNMAP_TRACK_2, SNMAP_TRACK_2, SNMAP_TRACK_2, SNMAP_TRACK_2, SNMAP_TRACK_2, SNMAP_TRACK_2,
#undef SNMAP_TRACK_2
};

#define SNMAP_RADAR {69, 406, 100, 100, 350, 350, 0, 1}
inline constexpr snmap_radar_t snmap_radars[MAX_TRACKS] = {
    SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR,
    SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR,
    SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR, SNMAP_RADAR,
};
#undef SNMAP_RADAR

inline constexpr sprite_image_t snmap_blip_images[SNMAP_BLIP_IMAGES] = {
    {"blip_p_h.vrk", 32, 32, 16, -16, 0, 1, 0, 1},
    {"blip_p_l.vrk", 32, 32, 16, -16, 0, 1, 0, 1},
    {"blip_d.vrk", 32, 32, 16, -16, 0, 1, 0, 1},
    {"blip_r.vrk", 32, 32, 16, -16, 0, 1, 0, 1},
};

struct snow_ship_t;
struct snmap_blip_t {
    pexa_sprite_t *map_blip;
    pexa_sprite_t *second_blip; // the local player's other image, else 0
    pexa_sprite_t *shown;
    pexa_sprite_t *radar_blip;  // 0 when it could not be made
    int32_t blink;
    int32_t blink_counter;
    float map_x, map_y;
    snow_ship_t *ship;
};

void snmap_load(); // with the HUD's textures
void snmap_init(); // at race start, from the HUD
void snmap_setup_blip(snow_ship_t *ship);
void snmap_update(); // once a frame, from the HUD
void snmap_set_visible(int32_t flag);
void snmap_stop();

int32_t snmap_get_blip_count();
const snmap_blip_t *snmap_get_blip(int32_t index);
