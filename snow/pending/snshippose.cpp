// Until the sled part poses module replaces them, the processes live and do nothing.
#include "snshippose.h"

#include "pc/vemko/vemko.h"

void snship_skis_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

void snship_body_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

void snship_tread_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}
