// Behaviour callbacks of track 7.
// Each is called as callback(message, object) by the script objects (see sneascb.h).
#pragma once
#include <cstdint>

// Declares the callbacks that give track 7's scenery its behaviour. They share one signature, so a
// script object can reach whichever it needs through the same type of function pointer, with the
// message naming the event and the object pointer saying whose event it is. The struct is only
// forward declared, because pointers to it need no definition here.
struct EASCallbackObject;
void LVL7_BASKET_CB(int32_t message, EASCallbackObject *object);
void LVL7_CART_CB(int32_t message, EASCallbackObject *object);
void LVL7_CRATE_CB(int32_t message, EASCallbackObject *object);
void LVL7_DRUM_CB(int32_t message, EASCallbackObject *object);
void LVL7_SHACK_CB(int32_t message, EASCallbackObject *object);
void LVL7_WOOD2_CB(int32_t message, EASCallbackObject *object);
void LVL7_MINE_CB(int32_t message, EASCallbackObject *object);
void LVL7_OIL_SPRAY_CB(int32_t message, EASCallbackObject *object);
void LVL7_WATERSNDBEGIN_CB(int32_t message, EASCallbackObject *object);
void LVL7_WATERSNDEND_CB(int32_t message, EASCallbackObject *object);
void LVL7_PUMP_CB(int32_t message, EASCallbackObject *object);
void LVL7_AVALANCHE1_CB(int32_t message, EASCallbackObject *object);
void LVL7_AVALANCHE2_CB(int32_t message, EASCallbackObject *object);
void LVL7_AVALANCHE3_CB(int32_t message, EASCallbackObject *object);
void LVL7_AVALANCHE4_CB(int32_t message, EASCallbackObject *object);
void LVL7_AVALANCHE5_CB(int32_t message, EASCallbackObject *object);
void LVL7_AVALANCHE6_CB(int32_t message, EASCallbackObject *object);
