/*
 * Stands in for the sled shadow functions: nothing is drawn, and each call is only passed to
 * snfakes_call as text, with the sled shown as the number snfakes_entity gives for it.
 */
#include "snshadow.h"
#include "snfakes.h"

void snshadow_create(const char *geometry, snow_ship_t *ship)
{
    snfakes_call("snshadow_create(%s, %d)", geometry, snfakes_entity(ship));
}

void snshadow_remove(snow_ship_t *ship) { snfakes_call("snshadow_remove(%d)", snfakes_entity(ship)); }

void snshadow_update(snow_ship_t *ship) { snfakes_call("snshadow_update(%d)", snfakes_entity(ship)); }
void snshadow_update_remote(snow_ship_t *ship) { snfakes_call("snshadow_update_remote(%d)", snfakes_entity(ship)); }

void snshadow_offset(snow_ship_t *ship, float dx, float dy, float dz)
{
    // Offsets are logged to three decimals, so 0.0004 reads as 0.000.
    snfakes_call("snshadow_offset(%d, %.3f, %.3f, %.3f)", snfakes_entity(ship), static_cast<double>(dx),
                 static_cast<double>(dy), static_cast<double>(dz));
}
