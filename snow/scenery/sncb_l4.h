// Behaviour callbacks of track 4: the meltdown and its sparks, the reactor's fog, two blobs,
// breakable windows and fence, the submarine, the helicopter, sparks and smoke.
// Each is called as callback(message, object) by the script objects (see sneascb.h).
#pragma once
#include <cstdint>

struct EASCallbackObject;
void LVL4_MELTMAIN_CB(int32_t message, EASCallbackObject *object);
void LVL4_MELTMAIN_SPARKS_CB(int32_t message, EASCallbackObject *object);
void LVL4_REACTOR_FOG_CB(int32_t message, EASCallbackObject *object);
void LVL4_BLOB0_CB(int32_t message, EASCallbackObject *object);
void LVL4_BLOB1_CB(int32_t message, EASCallbackObject *object);
void LVL4_WINLEFT_CB(int32_t message, EASCallbackObject *object);
void LVL4_WINRIGHT_CB(int32_t message, EASCallbackObject *object);
void LVL4_SUB_CB(int32_t message, EASCallbackObject *object);
void LVL4_COPTER1_CB(int32_t message, EASCallbackObject *object);
void LVL4_SPARKS_CB(int32_t message, EASCallbackObject *object);
void LVL4_FENCE_CB(int32_t message, EASCallbackObject *object);
void LVL4_SMOKE_CB(int32_t message, EASCallbackObject *object);

// At level exit: a meltdown cut short leaves the screen as it was.
void lvl4_level_exit();
