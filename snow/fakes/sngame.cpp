// Recording stand-ins for the game-state machine (sngame): the run returns, so the root process ends.
#include "sngame.h"

#include "snfakes.h"

void sngame_run() { snfakes_call("sngame_run()"); }

int32_t sngame_get_track_index()
{
    snfakes_call("sngame_get_track_index()");
    return snfakes_int("sngame_get_track_index");
}

void sngame_init_sound_channels() { snfakes_call("sngame_init_sound_channels()"); }

int32_t sngame_get_attract_tune_countdown()
{
    snfakes_call("sngame_get_attract_tune_countdown()");
    return snfakes_int("sngame_get_attract_tune_countdown");
}
int32_t sngame_get_clamp_turn() { return snfakes_int("sngame_get_clamp_turn"); }
