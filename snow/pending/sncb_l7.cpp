// Do-nothing bodies until the module sncb_l7 replaces them.
#include "sncb_l7.h"

// The signatures must match the header's declarations: a changed parameter type would define a
// separate overload and leave the declared function without a body.
void LVL7_BASKET_CB(int32_t, EASCallbackObject *) {}
void LVL7_CART_CB(int32_t, EASCallbackObject *) {}
void LVL7_CRATE_CB(int32_t, EASCallbackObject *) {}
void LVL7_DRUM_CB(int32_t, EASCallbackObject *) {}
void LVL7_SHACK_CB(int32_t, EASCallbackObject *) {}
void LVL7_WOOD2_CB(int32_t, EASCallbackObject *) {}
void LVL7_MINE_CB(int32_t, EASCallbackObject *) {}
void LVL7_OIL_SPRAY_CB(int32_t, EASCallbackObject *) {}
// This and the next callback share no state, so neither depends on the other having run.
void LVL7_WATERSNDBEGIN_CB(int32_t, EASCallbackObject *) {}
void LVL7_WATERSNDEND_CB(int32_t, EASCallbackObject *) {}
void LVL7_PUMP_CB(int32_t, EASCallbackObject *) {}
