// Dynamic track lighting.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

struct LightingGroup; // a light of the lighting library, by handle

void Light_Init();
void Light_SetupTrack(); // the lit-vertex pool of the current track
void Light_Exit();

// Spherical point lights; colour r, g, b 0..255. Null when the light cannot be made.
LightingGroup *Light_CreateSphericalWithLinearFalloff(const Vector *position, const Vector *color, float inner,
                                                      float outer);
LightingGroup *Light_CreateSpherical(const Vector *position, const Vector *color, float radius);
void Light_SetLightingGroupName(LightingGroup *group, const char *name);
void Light_ActivateLightingGroup(LightingGroup *group);
void Light_InactivateLightingGroup(LightingGroup *group);
void Light_SetLightingGroupLocation(LightingGroup *group, const Vector *position);
void Light_SetLightingGroupColor(LightingGroup *group, const Vector *color); // -255..255
void Light_SetLightingGroupStrength(LightingGroup *group, float strength);  // -1..1
void Light_RemoveLightingGroup(LightingGroup *group);
// Adds the active spot lights at the point to colour (r, g, b); non-zero when any contributes.
int Light_ComputeSpotLighting(const Vector *point, int32_t flags, Vector *color);
