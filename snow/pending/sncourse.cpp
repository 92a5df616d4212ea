// Do-nothing bodies until the race modules the sled processes call on the way replace them:
// fog, particles.
#include "snfog.h"
#include "snfx.h"

void snfog_set_from_pathpoint(int32_t) {}
void snfog_start() {}
void snfog_set_fog(float) {}
float snfog_get_density() { return 0.0f; }
const float *snfog_get_color()
{
    static const float white[3] = {255.0f, 255.0f, 255.0f};
    return white;
}
void snfx_create_particle(const Vector *, const Vector *, float, float, int32_t) {}
