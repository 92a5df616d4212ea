// Scene-script objects: what the sleds ask of them.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

#define SNEAS_MAX_HITS 32

// Objects of the sector hit by a sphere at position; the asking class tells who hits them.
int32_t sneas_collide_EASObjects(int32_t sector, const Vector *position, int32_t asking_class, void *asker,
                                 void **hits);
