/*
 * Replaces the sled control processes with bodies that log their start and then idle for ever, so
 * no control is ever applied to a sled. Each expects args[0] to hold the sled's pointer as an
 * integer, and logs it as an entity number.
 */
#include "snshipctl.h"
#include "snfakes.h"

#include "pc/vemko/vemko.h"

void snship_main_proc(intptr_t *args)
{
    snfakes_call("snship_main_proc(%d)", snfakes_entity(reinterpret_cast<snow_ship_t *>(args[0])));
    // The entry is logged before the loop, so it appears once per start and not once per wake-up.
    for (;;)
        sleep_me(1);
}

void snship_data_proc(intptr_t *args)
{
    snfakes_call("snship_data_proc(%d)", snfakes_entity(reinterpret_cast<snow_ship_t *>(args[0])));
    for (;;)
        sleep_me(1);
}

void snship_local_control_proc(intptr_t *args)
{
    snfakes_call("snship_local_control_proc(%d)", snfakes_entity(reinterpret_cast<snow_ship_t *>(args[0])));
    for (;;)
        sleep_me(1);
}

void snship_remote_control_proc(intptr_t *args)
{
    snfakes_call("snship_remote_control_proc(%d)", snfakes_entity(reinterpret_cast<snow_ship_t *>(args[0])));
    for (;;)
        sleep_me(1);
}

void snship_drone_control_proc(intptr_t *args)
{
    snfakes_call("snship_drone_control_proc(%d)", snfakes_entity(reinterpret_cast<snow_ship_t *>(args[0])));
    for (;;)
        sleep_me(1);
}

void snship_linked_drone_control_proc(intptr_t *args)
{
    snfakes_call("snship_linked_drone_control_proc(%d)", snfakes_entity(reinterpret_cast<snow_ship_t *>(args[0])));
    for (;;)
        sleep_me(1);
}
