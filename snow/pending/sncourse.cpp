// Do-nothing bodies until the race modules the sled processes call on the way replace them:
// checkpoints, race clock, particles.
#include "snchkpnt.h"
#include "snetime.h"
#include "snfx.h"

void snchkpnt_pass_checkpoint(int32_t, int32_t) {}
int32_t snetime_get_time() { return 0; }
void snfx_create_particle(const Vector *, const Vector *, float, float, int32_t) {}
