// Blizzard field: falling snow flakes in a box around the camera, blown by the wind, reborn at
// once when they fall below the floor or leave the screen, each drawn as one small triangle.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

#define BLIZZARD_PROCESS_CLASS 300
#define BLIZZARD_DRAW_ID 500
#define BLIZZARD_DRAW_ORDER 1000
#define BLIZZARD_FRAME_TIME (1.0f / 60.0f)

struct blizzard_flake_t {
    uint32_t texture_handle;
    int32_t alive;
    int32_t spawned; // 1 in the pass it was born
    Vector position;
    Vector previous_position;
    float size; // screen-size factor
    float age;  // seconds
    float sway_amplitude;
    float sway_rate; // cycles per second of age
    Vector velocity; // per pass, before the wind's rate factor
};

struct blizzard_texture_t {
    const char *name;
    uint32_t handle;
    uint32_t flags; // matched against the texture mask
};

void blizzard_init(int flake_count);
void blizzard_stop();
// Adopts the table when every texture loaded (1); else 0 and the previous table stays.
int blizzard_load_textures(blizzard_texture_t *table, int texture_id);
void blizzard_unload_textures();

void blizzard_set_texture_mask(uint32_t mask);
void blizzard_set_density(float density);
void blizzard_set_opacity(float opacity);
void blizzard_set_flake_size(float size);
void blizzard_set_fall_speed(float speed);
void blizzard_set_drift_speed(float speed);
void blizzard_set_center(const Vector *center);
void blizzard_set_box(const float *box); // min x, y, z, then max x, y, z
void blizzard_set_depth_bias(float bias);
void blizzard_set_heading(float heading);
void blizzard_set_wind(const Vector *wind);
void blizzard_set_floor(float floor);

// The flakes (null while stopped) and how many may live at the density, for tests and tools.
blizzard_flake_t *blizzard_get_flakes();
int blizzard_get_active_count();

void blizzard_proc(intptr_t *args);
void blizzard_draw(void *data);
