#include "snshield.h"
#include "snfakes.h"

void snshield_create(snow_ship_t *ship)
{
    snfakes_call("snshield_create(%d)", snfakes_entity(ship));
}
