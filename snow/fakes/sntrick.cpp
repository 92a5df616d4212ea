/*
 * Logs trick calls; the process then idles for ever, and a pick changes nothing on the sled.
 */
#include "sntrick.h"
#include "snfakes.h"

#include "pc/vemko/vemko.h"

void sntrick_proc(intptr_t *args)
{
    snfakes_call("sntrick_proc(%d)", snfakes_entity(reinterpret_cast<snow_ship_t *>(args[0])));
    for (;;)
        sleep_me(1);
}

void sntrick_pick(snow_ship_t *ship, int32_t arg) { snfakes_call("sntrick_pick(%d, %d)", snfakes_entity(ship), arg); }
