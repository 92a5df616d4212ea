// The game's sound layer.
#pragma once
#include <cstdint>

void snsnd_engine_proc(intptr_t *args); // "engsnd": the local sled's engine
void snsnd_init_sound(); // starts the sound system and loads the banks
// Plays a call of the effects bank; the third word names the channel (0x8080: channel 1).
int snsnd_effect_call(int32_t call, int32_t volume, int32_t pan);
