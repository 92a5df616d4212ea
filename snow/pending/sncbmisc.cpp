// Do-nothing bodies until the module sncbmisc replaces them.
#include "sncbmisc.h"

void PLUME_CALLBACK(int32_t, EASCallbackObject *) {}
void SMOKE_CB(int32_t, EASCallbackObject *) {}
void HAZE_CB(int32_t, EASCallbackObject *) {}
void BOUNCE_CB(int32_t, EASCallbackObject *) {}
