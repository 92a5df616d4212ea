/*
 * Logs the call with the sled's entity number and changes nothing on the sled.
 */
#include "sncol.h"
#include "snfakes.h"

void sncol_init_ship(snow_ship_t *ship)
{
    snfakes_call("sncol_init_ship(%d)", snfakes_entity(ship));
}
