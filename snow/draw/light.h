// Dynamic track lighting.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

void Light_Init();
void Light_SetupTrack(); // the lit-vertex pool of the current track
void Light_Exit();

// Adds the active spot lights at the point to colour (r, g, b); non-zero when any contributes.
int Light_ComputeSpotLighting(const Vector *point, int32_t flags, Vector *color);
