// The game's particle effects.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

void snfx_create_particle(const Vector *position, const Vector *velocity, float size, float alpha_decay,
                          int32_t texture);

// The effects' textures and their start and stop, in the race's load and set-up lists.
void snfx_load_particle_textures();
void snfx_load_blizzard_textures();
void snfx_load_flare_textures();
void snfx_unload_particle_textures();
void snfx_unload_blizzard_textures();
void snfx_unload_flare_textures();
void snfx_start();
void snfx_stop();

// Creators the track behaviours call; positions, velocities and offsets may be null (zero) where
// the creator allows.
void snfx_create_track_emitter(const Vector *position, const Vector *velocity, const Vector *offset, float size,
                               float growth, float size_limit, int32_t texture_index, int32_t additive, int32_t life,
                               float gravity, float opacity, float fade, int32_t attach, int32_t floor_flag,
                               float floor_height, int32_t spin_flag, float spin_range);
void snfx_create_haze_particle(const Vector *position, float size, float opacity, float *fade_level,
                               int32_t texture_index);
void snfx_create_dirt(const Vector *position, const Vector *velocity, const Vector *offset, float size, int32_t life);
void snfx_create_tree_debris(const Vector *position, const Vector *velocity);
void snfx_create_waterfall_particle(const Vector *position, const Vector *velocity, float size, float growth,
                                    int32_t texture_index);
// The handle of the first particle texture whose name matches `prefix` over n characters; 0 if none.
uint32_t snfx_find_particle_texture(const char *prefix, int32_t n);
