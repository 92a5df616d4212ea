// Do-nothing bodies until the power-ups and the shield module replaces them.
#include "snshield.h"

void snshield_create(snow_ship_t *) {}
void snshield_update(snow_ship_t *) {}
void snshield_new_frame() {}
