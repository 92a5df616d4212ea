// Behaviour callbacks of track 5: the stamping guardian, crates and huts that burst, the temple
// god that wakes with a quake, and its eyes that flash the screen.
// Each is called as callback(message, object) by the script objects (see sneascb.h).
#pragma once
#include <cstdint>

struct EASCallbackObject;
void LVL5_GUARDIAN_CB(int32_t message, EASCallbackObject *object);
void LVL5_CRATE_CB(int32_t message, EASCallbackObject *object);
void LVL5_HUT_CB(int32_t message, EASCallbackObject *object);
void LVL5_TEMPLEGOD_CB(int32_t message, EASCallbackObject *object);
void LVL5_TEMPLEGODEYES_CB(int32_t message, EASCallbackObject *object);

// At level exit: a flash cut short leaves the screen as it was.
void lvl5_level_exit();
