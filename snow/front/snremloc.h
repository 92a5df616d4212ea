// Remote locators: the sprites that mark the other sleds.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

void snremloc_create(int32_t entity, const Vector *position, int32_t flag, int32_t entity2);

void snremloc_load_textures();
void snremloc_start();
void snremloc_stop();
