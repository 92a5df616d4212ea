// Tricks: the "shiptrick" process of the local sled and the drones.
#pragma once
#include <cstdint>

void sntrick_proc(intptr_t *args);
