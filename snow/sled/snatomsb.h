// Atomic snowballs: balls thrown by the riders that home in on a sled.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

void snatomsb_init(); // race set-up
void snatomsb_exit();
// 1 when a ball left; 0 when every slot is busy or the race has no balls.
int32_t snatomsb_launch(const Vector *start, const Vector *direction, float speed, int32_t owner);
