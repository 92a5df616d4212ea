// Recording stand-ins for the cabinet lamps (lamp).
#include "lamp.h"

#include "snfakes.h"

void lamp_tail_thread()
{
    snfakes_call("lamp_tail_thread()");
}

void lamp_disable()
{
    snfakes_call("lamp_disable()");
}
