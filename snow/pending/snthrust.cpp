// Do-nothing bodies until the effects layer (thrusters) module replaces them.
#include "snthrust.h"

void snthrust_create(snow_ship_t *) {}
