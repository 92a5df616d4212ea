// Recording stand-ins for sncb_l7: each call is logged with its message.
#include "sncb_l7.h"

#include "snfakes.h"

// Each callback logs its name with the message and ignores the object. The lines go to one log in
// call order, so a test can check the order of calls across different callbacks as well as their
// messages.
void LVL7_BASKET_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL7_BASKET_CB(%d)", message);
}

void LVL7_CART_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL7_CART_CB(%d)", message);
}

void LVL7_CRATE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL7_CRATE_CB(%d)", message);
}

void LVL7_DRUM_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL7_DRUM_CB(%d)", message);
}

void LVL7_SHACK_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL7_SHACK_CB(%d)", message);
}

void LVL7_WOOD2_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL7_WOOD2_CB(%d)", message);
}

void LVL7_MINE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL7_MINE_CB(%d)", message);
}

void LVL7_OIL_SPRAY_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL7_OIL_SPRAY_CB(%d)", message);
}

// Nothing pairs this with LVL7_WATERSNDEND_CB: an end without a begin, or two begins in a row, is
// logged like any other call, so a test must check the pairing from the order of the log.
void LVL7_WATERSNDBEGIN_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL7_WATERSNDBEGIN_CB(%d)", message);
}

void LVL7_WATERSNDEND_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL7_WATERSNDEND_CB(%d)", message);
}

void LVL7_PUMP_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL7_PUMP_CB(%d)", message);
}
