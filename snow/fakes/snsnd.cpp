/*
 * Logs the sound calls without playing anything; the engine process then sleeps for ever.
 */
#include "snsnd.h"
#include "snfakes.h"

#include "pc/vemko/vemko.h"

void snsnd_engine_proc(intptr_t *args)
{
    snfakes_call("snsnd_engine_proc(%d)", snfakes_entity(reinterpret_cast<snow_ship_t *>(args[0])));
    for (;;)
        sleep_me(1);
}

void snsnd_init_sound() { snfakes_call("snsnd_init_sound()"); }

int snsnd_effect_call(int32_t call, int32_t volume, int32_t pan)
{
    snfakes_call("snsnd_effect_call(%d, %d, %d)", call, volume, pan);
    // The result is looked up by function name, whatever the arguments were.
    return snfakes_int("snsnd_effect_call");
}
