// Until the sound layer module replaces them, the processes live and do nothing.
#include "snsnd.h"

#include "pc/vemko/vemko.h"

void snsnd_engine_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

void snsnd_init_sound() {}

int snsnd_effect_call(int32_t, int32_t, int32_t) { return 0; }
