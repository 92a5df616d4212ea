#include "snthrust.h"
#include "snfakes.h"

void snthrust_create(snow_ship_t *ship)
{
    snfakes_call("snthrust_create(%d)", snfakes_entity(ship));
}
