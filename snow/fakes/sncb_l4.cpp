// Recording stand-ins for sncb_l4: each call is logged with its message.
#include "sncb_l4.h"

#include "snfakes.h"

// Each callback writes its own name and the message to the shared log, leaves the object unread
// and keeps no state. The name is typed out in the format string, so renaming a function means
// changing its string too, or tests go on matching the old text. Tests that match by prefix should
// include the opening bracket: "LVL4_BLOB" fits both blob callbacks, while "LVL4_BLOB1_CB(" fits
// just one.
void LVL4_MELTMAIN_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL4_MELTMAIN_CB(%d)", message);
}

void LVL4_MELTMAIN_SPARKS_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL4_MELTMAIN_SPARKS_CB(%d)", message);
}

void LVL4_REACTOR_FOG_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL4_REACTOR_FOG_CB(%d)", message);
}

void LVL4_BLOB0_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL4_BLOB0_CB(%d)", message);
}

void LVL4_BLOB1_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL4_BLOB1_CB(%d)", message);
}

void LVL4_WINLEFT_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL4_WINLEFT_CB(%d)", message);
}

void LVL4_WINRIGHT_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL4_WINRIGHT_CB(%d)", message);
}

void LVL4_SUB_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL4_SUB_CB(%d)", message);
}

void LVL4_COPTER1_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL4_COPTER1_CB(%d)", message);
}

void LVL4_SPARKS_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL4_SPARKS_CB(%d)", message);
}

void LVL4_FENCE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL4_FENCE_CB(%d)", message);
}

void LVL4_SMOKE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL4_SMOKE_CB(%d)", message);
}
