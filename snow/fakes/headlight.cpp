// Recording stand-ins for headlights and tail lights (headlight).
#include "headlight.h"

#include "snfakes.h"

void headlight_init()
{
    snfakes_call("headlight_init()");
}
