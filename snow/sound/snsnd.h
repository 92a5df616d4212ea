// The game's sound layer.
#pragma once
#include <cstdint>

void snsnd_engine_proc(intptr_t *args); // "engsnd": the local sled's engine
void snsnd_init_sound(); // starts the sound system and loads the banks
