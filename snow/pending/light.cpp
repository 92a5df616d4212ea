// Do-nothing bodies until the module light (dynamic track lighting) replaces them.
#include "light.h"

namespace
{
int group_token; // every light is this one until lights exist
}

void Light_Init() {}
void Light_SetupTrack() {}
void Light_Exit() {}

LightingGroup *Light_CreateSphericalWithLinearFalloff(const Vector *, const Vector *, float, float)
{
    return reinterpret_cast<LightingGroup *>(&group_token);
}

LightingGroup *Light_CreateSpherical(const Vector *, const Vector *, float)
{
    return reinterpret_cast<LightingGroup *>(&group_token);
}

void Light_SetLightingGroupName(LightingGroup *, const char *) {}
void Light_ActivateLightingGroup(LightingGroup *) {}
void Light_InactivateLightingGroup(LightingGroup *) {}
void Light_SetLightingGroupLocation(LightingGroup *, const Vector *) {}
void Light_SetLightingGroupColor(LightingGroup *, const Vector *) {}
void Light_SetLightingGroupStrength(LightingGroup *, float) {}
void Light_RemoveLightingGroup(LightingGroup *) {}
int Light_ComputeSpotLighting(const Vector *, int32_t, Vector *) { return 0; }
