// Recording stand-ins for sncb_l2: each call is logged with its message.
#include "sncb_l2.h"

#include "snfakes.h"

// Each callback writes one log line made of its own name and the message, so LVL2_TREES_CB with
// message 3 logs "LVL2_TREES_CB(3)". The object parameter is unnamed and never read, so null will
// do, and the log cannot show which object was passed.
void LVL2_TREES_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL2_TREES_CB(%d)", message);
}

void LVL2_SCULPTURE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL2_SCULPTURE_CB(%d)", message);
}

void LVL2_ICE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL2_ICE_CB(%d)", message);
}

void LVL2_BELL_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL2_BELL_CB(%d)", message);
}

void LVL2_ICICLE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL2_ICICLE_CB(%d)", message);
}

void LVL2_FURNICULAR_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL2_FURNICULAR_CB(%d)", message);
}

void LVL2_GONDOLA_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL2_GONDOLA_CB(%d)", message);
}

void LVL2_WATERFALL_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL2_WATERFALL_CB(%d)", message);
}
