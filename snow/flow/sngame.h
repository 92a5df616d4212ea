// The game-state machine, as far as other modules ask it.
#pragma once
#include <cstdint>

int32_t sngame_get_track_index(); // the current track, chosen by select or the attract demo
