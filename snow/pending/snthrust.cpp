// Do-nothing bodies until the effects layer (thrusters) module replaces them.
#include "snthrust.h"

void snthrust_create(snow_ship_t *) {}

void snthrust_init() {}
void snthrust_exit() {}
void snthrust_set_boost(snow_ship_t *, int32_t) {}
