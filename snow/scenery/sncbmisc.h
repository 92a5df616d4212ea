// Behaviour callbacks shared by the tracks: smoke, haze, bounce, and the plume.
// Each is called as callback(message, object) by the script objects (see sneascb.h).
#pragma once
#include <cstdint>

struct EASCallbackObject;
void PLUME_CALLBACK(int32_t message, EASCallbackObject *object);
void SMOKE_CB(int32_t message, EASCallbackObject *object);
void HAZE_CB(int32_t message, EASCallbackObject *object);
void BOUNCE_CB(int32_t message, EASCallbackObject *object);
