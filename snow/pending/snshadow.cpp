// Do-nothing bodies until the sled effects (shadows) module replaces them.
#include "snshadow.h"

void snshadow_create(const char *, snow_ship_t *) {}
void snshadow_remove(snow_ship_t *) {}
void snshadow_update(snow_ship_t *) {}
void snshadow_update_remote(snow_ship_t *) {}
void snshadow_offset(snow_ship_t *, float, float, float) {}
