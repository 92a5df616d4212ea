// Tricks: the "shiptrick" process of the local sled and the drones.
#pragma once
#include <cstdint>

struct snow_ship_t;

void sntrick_proc(intptr_t *args);
// A trick award: picks the trick the sled plays next; arg goes to the power-up hook.
void sntrick_pick(snow_ship_t *ship, int32_t arg);
