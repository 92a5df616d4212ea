#include "snai.h"
#include "snfakes.h"

void snai_init_ship_ai(snow_ship_t *ship, int32_t track)
{
    snfakes_call("snai_init_ship_ai(%d, %d)", snfakes_entity(ship), track);
}

void snai_free_ship_ai(snow_ship_t *ship)
{
    snfakes_call("snai_free_ship_ai(%d)", snfakes_entity(ship));
}
