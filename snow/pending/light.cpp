// Do-nothing bodies until the module light (dynamic track lighting) replaces them.
#include "light.h"

void Light_Init() {}
void Light_SetupTrack() {}
void Light_Exit() {}
int Light_ComputeSpotLighting(const Vector *, int32_t, Vector *) { return 0; }
