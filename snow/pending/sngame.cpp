// Do-nothing bodies until the game-state machine module replaces them.
#include "sngame.h"

int32_t sngame_get_track_index() { return 0; }
