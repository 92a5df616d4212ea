// Do-nothing bodies until the sled collisions module replaces them.
#include "sncol.h"

void sncol_init_ship(snow_ship_t *) {}
