// Do-nothing bodies until control shaping replaces them.
#include "sncntrl.h"

int sncntrl_compute_turn(snow_ship_t *) { return 0; }
void sncntrl_smooth_throttle(snow_ship_t *) {}
void sncntrl_throttle_push(snow_ship_t *) {}
