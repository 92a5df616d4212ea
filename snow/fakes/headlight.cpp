/*
 * Logs the headlight calls without making any light; a ship appears in the log as its
 * snfakes_entity number, which stays comparable where a pointer would not.
 */
#include "headlight.h"
#include "snfakes.h"

void headlight_create(snow_ship_t *ship, const char *tail_geometry, uint32_t tail_color)
{
    // The colour is padded to six hex digits, so 0xFF is logged as 0x0000FF.
    snfakes_call("headlight_create(%d, %s, 0x%06X)", snfakes_entity(ship), tail_geometry, tail_color);
}

void headlight_remove(snow_ship_t *ship) { snfakes_call("headlight_remove(%d)", snfakes_entity(ship)); }

void headlight_init() { snfakes_call("headlight_init()"); }

void headlight_set_from_pathpoint(snow_ship_t *ship, int32_t index)
{
    snfakes_call("headlight_set_from_pathpoint(%d, %d)", snfakes_entity(ship), index);
}
