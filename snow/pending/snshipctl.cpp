// Until the sled processes module replaces them, the processes live and do nothing.
#include "snshipctl.h"

#include "pc/vemko/vemko.h"

void snship_main_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

void snship_data_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

void snship_local_control_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

void snship_remote_control_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

void snship_drone_control_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

void snship_linked_drone_control_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}
