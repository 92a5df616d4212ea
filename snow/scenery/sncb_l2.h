// Behaviour callbacks of track 2.
// Each is called as callback(message, object) by the script objects (see sneascb.h).
#pragma once
#include <cstdint>

struct EASCallbackObject;
void LVL2_TREES_CB(int32_t message, EASCallbackObject *object);
void LVL2_SCULPTURE_CB(int32_t message, EASCallbackObject *object);
void LVL2_ICE_CB(int32_t message, EASCallbackObject *object);
void LVL2_BELL_CB(int32_t message, EASCallbackObject *object);
void LVL2_ICICLE_CB(int32_t message, EASCallbackObject *object);
void LVL2_FURNICULAR_CB(int32_t message, EASCallbackObject *object);
void LVL2_GONDOLA_CB(int32_t message, EASCallbackObject *object);
void LVL2_WATERFALL_CB(int32_t message, EASCallbackObject *object);
