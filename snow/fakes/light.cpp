// Recording stand-ins for dynamic track lighting (light).
#include "light.h"

#include "snfakes.h"

void Light_Init()
{
    snfakes_call("Light_Init()");
}

void Light_SetupTrack() { snfakes_call("Light_SetupTrack()"); }
void Light_Exit() { snfakes_call("Light_Exit()"); }
