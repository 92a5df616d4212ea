// Do-nothing bodies until the sled effects (ski trails) module replaces them.
#include "sntrail.h"

void sntrail_create(trail_t *, float, float, int, float, float) {}
