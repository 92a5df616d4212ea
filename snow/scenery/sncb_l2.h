// Behaviour callbacks of track 2: trees that push sleds away, an ice sculpture and ice that
// burst, a bell that swings and tolls, icicles that drop chunks, a gondola and a funicular car
// that knock sleds aside, and a waterfall.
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

// At level exit: the icicle chunk list, if an icicle kept it.
void lvl2_level_exit();
