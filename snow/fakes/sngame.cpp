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

void sngame_start_pressed() { snfakes_call("sngame_start_pressed()"); }

int32_t sngame_get_attract_volume_pending() { return snfakes_int("sngame_get_attract_volume_pending"); }

void sngame_set_attract_volume_pending(int32_t pending)
{
    snfakes_call("sngame_set_attract_volume_pending(%d)", pending);
    snfakes_set("sngame_get_attract_volume_pending", pending);
}
int32_t sngame_get_clamp_turn() { return snfakes_int("sngame_get_clamp_turn"); }
int32_t sngame_race_end_reason; // the tests set it as the state machine would
