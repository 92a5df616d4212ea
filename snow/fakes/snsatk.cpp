// Recording stand-ins for the super attack module.
#include "snsatk.h"
#include "snfakes.h"

void snsatk_start(snow_ship_t *ship) { snfakes_call("snsatk_start(%d)", snfakes_entity(ship)); }
