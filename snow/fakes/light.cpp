// Recording stand-ins for dynamic track lighting (light).
#include "light.h"

#include "snfakes.h"

void Light_Init() { snfakes_call("Light_Init()"); }

void Light_SetupTrack() { snfakes_call("Light_SetupTrack()"); }
void Light_Exit() { snfakes_call("Light_Exit()"); }

// Adds the answer under "Light_ComputeSpotLighting" to each component.
int Light_ComputeSpotLighting(const Vector *point, int32_t flags, Vector *color)
{
    snfakes_call("Light_ComputeSpotLighting(%.2f, %.2f, %.2f, %d)", static_cast<double>(point->x),
                 static_cast<double>(point->y), static_cast<double>(point->z), flags);
    float add = static_cast<float>(snfakes_value("Light_ComputeSpotLighting"));
    color->x += add;
    color->y += add;
    color->z += add;
    return add != 0.0f;
}
