// The game's sound layer.
#pragma once
#include <cstdint>

void snsnd_engine_proc(intptr_t *args); // "engsnd": the local sled's engine
