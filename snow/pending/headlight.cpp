// Do-nothing bodies until the sled effects (headlights) module replaces them.
#include "headlight.h"

void headlight_create(snow_ship_t *, const char *, uint32_t) {}
void headlight_remove(snow_ship_t *) {}
void headlight_init() {}
void headlight_set_from_pathpoint(snow_ship_t *, int32_t) {}
