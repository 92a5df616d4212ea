// Do-nothing bodies until the module sncb_l4 replaces them.
#include "sncb_l4.h"

// Each body returns at once and keeps no state, so these callbacks can run in any order and any
// number of times.
void LVL4_MELTMAIN_CB(int32_t, EASCallbackObject *) {}
void LVL4_MELTMAIN_SPARKS_CB(int32_t, EASCallbackObject *) {}
void LVL4_REACTOR_FOG_CB(int32_t, EASCallbackObject *) {}
void LVL4_BLOB0_CB(int32_t, EASCallbackObject *) {}
void LVL4_BLOB1_CB(int32_t, EASCallbackObject *) {}
void LVL4_WINLEFT_CB(int32_t, EASCallbackObject *) {}
void LVL4_WINRIGHT_CB(int32_t, EASCallbackObject *) {}
// The object pointer is never dereferenced, so even a null one changes nothing here.
void LVL4_SUB_CB(int32_t, EASCallbackObject *) {}
void LVL4_COPTER1_CB(int32_t, EASCallbackObject *) {}
void LVL4_SPARKS_CB(int32_t, EASCallbackObject *) {}
void LVL4_FENCE_CB(int32_t, EASCallbackObject *) {}
void LVL4_SMOKE_CB(int32_t, EASCallbackObject *) {}
