// Until the tricks module replaces them, the processes live and do nothing.
#include "sntrick.h"

#include "pc/vemko/vemko.h"

void sntrick_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

void sntrick_pick(snow_ship_t *, int32_t) {}
