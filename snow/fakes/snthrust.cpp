/*
 * Logs the thrust calls as text; init and exit set up and release nothing, so no order is
 * enforced.
 */
#include "snthrust.h"
#include "snfakes.h"

void snthrust_create(snow_ship_t *ship)
{
    snfakes_call("snthrust_create(%d)", snfakes_entity(ship));
}

void snthrust_init() { snfakes_call("snthrust_init()"); }
void snthrust_exit() { snfakes_call("snthrust_exit()"); }
void snthrust_set_boost(snow_ship_t *ship, int32_t level) { snfakes_call("snthrust_set_boost(%d, %d)", snfakes_entity(ship), level); }
