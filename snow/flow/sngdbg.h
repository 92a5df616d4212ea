// The in-game debug navigation: with GAME_DEBUG_USE, the cabinet's buttons move the local sled
// along the current path in jumps, or detach the camera for free flight over the track.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

#define SNGDBG_PROCESS_CLASS 2014
#define SNGDBG_DEFAULT_STEPS 25

// Modes: 2 becomes 3 at the next pass; 3 holds the local sled's throttle at 0.
enum { SNGDBG_OFF = 0, SNGDBG_PATH = 1, SNGDBG_TO_FREE = 2, SNGDBG_FREE = 3 };

// Button bits of the local sled.
#define SNGDBG_BUTTON_FREE 16u     // free flight in, and out again
#define SNGDBG_BUTTON_FORWARD 32u  // a jump forward; in free flight, up
#define SNGDBG_BUTTON_BACKWARD 64u // a jump back; in free flight, down
#define SNGDBG_BUTTON_REVERSE 128u // in free flight, fly backwards

void sngdbg_init(); // at race set-up
void sngdbg_exit(); // at tear-down
int32_t sngdbg_get_mode();
// 1 with the pending place and direction (the pending flag then cleared), else 0.
int32_t sngdbg_get_pending_location(Vector *position, Vector *direction);
void sngdbg_proc(intptr_t *args); // "gdbg"
