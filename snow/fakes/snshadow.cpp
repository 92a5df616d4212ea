#include "snshadow.h"
#include "snfakes.h"

void snshadow_create(const char *geometry, snow_ship_t *ship)
{
    snfakes_call("snshadow_create(%s, %d)", geometry, snfakes_entity(ship));
}

void snshadow_remove(snow_ship_t *ship)
{
    snfakes_call("snshadow_remove(%d)", snfakes_entity(ship));
}
