// Recording stand-ins for the link protocol (snlink).
#include "snlink.h"

#include "snfakes.h"

void snlink_init()
{
    snfakes_call("snlink_init()");
}
