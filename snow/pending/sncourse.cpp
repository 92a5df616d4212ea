// Do-nothing bodies until the race modules the sled processes call on the way replace them:
// fog, checkpoints, race clock, backgrounds, particles.
#include "snbgrnd.h"
#include "snchkpnt.h"
#include "snetime.h"
#include "snfog.h"
#include "snfx.h"

void snbgrnd_trigger_tex_sub(int32_t) {}
void snchkpnt_pass_checkpoint(int32_t, int32_t) {}
int32_t snetime_get_time() { return 0; }
void snfog_set_from_pathpoint(int32_t) {}
void snfx_create_particle(const Vector *, const Vector *, float, float, int32_t) {}
