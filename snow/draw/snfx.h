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
