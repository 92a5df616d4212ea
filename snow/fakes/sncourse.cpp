// Recording stand-ins for the race modules the sled processes call on the way: particles.
#include "snfakes.h"
#include "snfx.h"

void snfx_create_particle(const Vector *position, const Vector *velocity, float, float, int32_t)
{
    snfakes_call("snfx_create_particle(%.2f, %.2f, %.2f, %.3f, %.3f, %.3f)", static_cast<double>(position->x),
                 static_cast<double>(position->y), static_cast<double>(position->z), static_cast<double>(velocity->x),
                 static_cast<double>(velocity->y), static_cast<double>(velocity->z));
}
