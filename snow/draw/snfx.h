// The game's particle effects.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

void snfx_create_particle(const Vector *position, const Vector *velocity, float size, float alpha_decay,
                          int32_t texture);
