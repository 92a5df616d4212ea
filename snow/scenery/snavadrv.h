// The avalanche and blob driver: the blob callbacks of track 19.
// Each is called as callback(message, object) by the script objects (see sneascb.h).
#pragma once
#include <cstdint>

struct EASCallbackObject;
void LVL19_BLOB0_CB(int32_t message, EASCallbackObject *object);
void LVL19_BLOB1_CB(int32_t message, EASCallbackObject *object);
void LVL19_BLOB2_CB(int32_t message, EASCallbackObject *object);
