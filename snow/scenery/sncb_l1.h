// Behaviour callbacks of track 1.
// Each is called as callback(message, object) by the script objects (see sneascb.h).
#pragma once
#include <cstdint>

// Gives track 1's object behaviours one common signature, so that they can be held as EASCallback
// values and called without knowing which one it is. The message picks the event, such as
// EAS_CB_INIT before the first reaction or EAS_CB_EXIT at the end, and the object is the instance
// concerned. A forward declaration of EASCallbackObject is enough here because only pointers to it
// are passed.
struct EASCallbackObject;
void LVL1_TRAIN_CB(int32_t message, EASCallbackObject *object);
void LVL1_BENCH_CB(int32_t message, EASCallbackObject *object);
void LVL1_SIGN_CB(int32_t message, EASCallbackObject *object);
void LVL1_USDR_CB(int32_t message, EASCallbackObject *object);
void LVL1_USWN_CB(int32_t message, EASCallbackObject *object);
void LVL1_GATE_CB(int32_t message, EASCallbackObject *object);
void LVL1_RAIL_CB(int32_t message, EASCallbackObject *object);
void LVL1_WHDR_CB(int32_t message, EASCallbackObject *object);
void LVL1_DOORS_CB(int32_t message, EASCallbackObject *object);
void LVL1_CHAIRS_CB(int32_t message, EASCallbackObject *object);
void LVL1_DESKS_CB(int32_t message, EASCallbackObject *object);
void LVL1_STOPPERS_CB(int32_t message, EASCallbackObject *object);
void LVL1_HORSES_CB(int32_t message, EASCallbackObject *object);
void LVL1_TRUCK_PLOW_CB(int32_t message, EASCallbackObject *object);
void LVL1_TRUCK_SMOKE_CB(int32_t message, EASCallbackObject *object);
void LVL1_TRUCK_SALT_CB(int32_t message, EASCallbackObject *object);
void LVL1_TRUCK_COLLISION_CB(int32_t message, EASCallbackObject *object);
void LVL1_FIREWORK_RED_CB(int32_t message, EASCallbackObject *object);
void LVL1_FIREWORK_WHITE_CB(int32_t message, EASCallbackObject *object);
void LVL1_FIREWORK_BLUE_CB(int32_t message, EASCallbackObject *object);
