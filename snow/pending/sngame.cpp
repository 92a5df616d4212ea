// Do-nothing bodies until the game-state machine module (sngame) replaces them: the root
// process idles.
#include "sngame.h"

#include "pc/vemko/vemko.h"

void sngame_run()
{
    for (;;)
        sleep_me(1);
}

int32_t sngame_get_track_index() { return 0; }
void sngame_init_sound_channels() {}
int32_t sngame_get_attract_tune_countdown() { return 0; }
int32_t sngame_get_clamp_turn() { return 0; }
