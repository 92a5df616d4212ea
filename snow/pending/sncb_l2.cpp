// Do-nothing bodies until the module sncb_l2 replaces them.
#include "sncb_l2.h"

// The parameters are unnamed because no body here uses them; the callback object passed in comes
// back exactly as it was.
void LVL2_TREES_CB(int32_t, EASCallbackObject *) {}
void LVL2_SCULPTURE_CB(int32_t, EASCallbackObject *) {}
void LVL2_ICE_CB(int32_t, EASCallbackObject *) {}
void LVL2_BELL_CB(int32_t, EASCallbackObject *) {}
void LVL2_ICICLE_CB(int32_t, EASCallbackObject *) {}
void LVL2_FURNICULAR_CB(int32_t, EASCallbackObject *) {}
void LVL2_GONDOLA_CB(int32_t, EASCallbackObject *) {}
void LVL2_WATERFALL_CB(int32_t, EASCallbackObject *) {}
