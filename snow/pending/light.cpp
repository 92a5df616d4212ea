// Do-nothing bodies until the module light (dynamic track lighting) replaces them.
#include "light.h"

void Light_Init() {}
void Light_SetupTrack() {}
void Light_Exit() {}
