// Recording stand-ins for the super attack module.
#include "snsatk.h"
#include "snfakes.h"

void snsatk_init() { snfakes_call("snsatk_init()"); }
void snsatk_exit() { snfakes_call("snsatk_exit()"); }
void snsatk_start(snow_ship_t *ship) { snfakes_call("snsatk_start(%d)", snfakes_entity(ship)); }
