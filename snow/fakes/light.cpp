// Recording stand-ins for dynamic track lighting (light).
#include "light.h"

#include "snfakes.h"

void Light_Init()
{
    snfakes_call("Light_Init()");
}
