// Recording stand-ins for the power-ups (snpup).
#include "snpup.h"

#include "snfakes.h"

void snpup_load() { snfakes_call("snpup_load()"); }

#include "snship.h"

void snpup_detect_collision(snow_ship_t *ship) { snfakes_call("snpup_detect_collision(%d)", snfakes_entity(ship)); }
