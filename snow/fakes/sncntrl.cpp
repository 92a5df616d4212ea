// Recording stand-ins for control shaping: tests write the drive speed and axes themselves.
#include "sncntrl.h"

#include "snfakes.h"

int sncntrl_compute_turn(snow_ship_t *ship)
{
    snfakes_call("sncntrl_compute_turn(%d)", snfakes_entity(ship));
    return 0;
}

void sncntrl_smooth_throttle(snow_ship_t *ship) { snfakes_call("sncntrl_smooth_throttle(%d)", snfakes_entity(ship)); }
void sncntrl_throttle_push(snow_ship_t *ship) { snfakes_call("sncntrl_throttle_push(%d)", snfakes_entity(ship)); }
