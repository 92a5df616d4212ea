/*
 * Stands in for the sled pose processes, which log their start and then sleep for ever without
 * posing anything, and for the explosion, which logs and returns.
 */
#include "snshippose.h"
#include "snfakes.h"

#include "pc/vemko/vemko.h"

void snship_skis_proc(intptr_t *args)
{
    // args[0] must hold the sled's pointer as an integer.
    snfakes_call("snship_skis_proc(%d)", snfakes_entity(reinterpret_cast<snow_ship_t *>(args[0])));
    for (;;)
        sleep_me(1);
}

void snship_body_proc(intptr_t *args)
{
    snfakes_call("snship_body_proc(%d)", snfakes_entity(reinterpret_cast<snow_ship_t *>(args[0])));
    for (;;)
        sleep_me(1);
}

void snship_tread_proc(intptr_t *args)
{
    snfakes_call("snship_tread_proc(%d)", snfakes_entity(reinterpret_cast<snow_ship_t *>(args[0])));
    for (;;)
        sleep_me(1);
}

void snship_explode(snow_ship_t *ship) { snfakes_call("snship_explode(%d)", snfakes_entity(ship)); }
