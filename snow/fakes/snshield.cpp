/*
 * Logs the shield calls as text, by sled where one is given, keeping no state.
 */
#include "snshield.h"
#include "snfakes.h"

void snshield_create(snow_ship_t *ship) { snfakes_call("snshield_create(%d)", snfakes_entity(ship)); }

void snshield_update(snow_ship_t *ship) { snfakes_call("snshield_update(%d)", snfakes_entity(ship)); }
void snshield_new_frame() { snfakes_call("snshield_new_frame()"); }
