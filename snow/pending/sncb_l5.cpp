// Do-nothing bodies until the module sncb_l5 replaces them.
#include "sncb_l5.h"

void LVL5_GUARDIAN_CB(int32_t, EASCallbackObject *) {}
void LVL5_CRATE_CB(int32_t, EASCallbackObject *) {}
void LVL5_HUT_CB(int32_t, EASCallbackObject *) {}
void LVL5_TEMPLEGOD_CB(int32_t, EASCallbackObject *) {}
void LVL5_TEMPLEGODEYES_CB(int32_t, EASCallbackObject *) {}
