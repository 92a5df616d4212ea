// The in-game debug navigation: what the sleds ask of it.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

// 1 with the pending place and direction (the pending flag then cleared), else 0.
int32_t sngdbg_get_pending_location(Vector *position, Vector *direction);
