// Recording stand-ins for the link protocol (snlink).
#include "snlink.h"

#include "snfakes.h"

void snlink_init()
{
    snfakes_call("snlink_init()");
}

uint32_t snlink_get_live_nodes()
{
    snfakes_call("snlink_get_live_nodes()");
    return static_cast<uint32_t>(snfakes_int("snlink_get_live_nodes"));
}

uint32_t snlink_get_session_nodes()
{
    snfakes_call("snlink_get_session_nodes()");
    return static_cast<uint32_t>(snfakes_int("snlink_get_session_nodes"));
}

int snlink_select_active()
{
    snfakes_call("snlink_select_active()");
    return snfakes_int("snlink_select_active");
}

void snlink_set_select_hold()
{
    snfakes_call("snlink_set_select_hold()");
}
