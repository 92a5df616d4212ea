// Do-nothing bodies until the race modules the sled processes call on the way replace them:
// particles.
#include "snfx.h"

void snfx_create_particle(const Vector *, const Vector *, float, float, int32_t) {}
