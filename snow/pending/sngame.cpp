// Bodies until the game-state machine module (sngame) replaces them: the root process enters
// attract and idles there; an accepted start leaves attract for the selection's first state.
#include <cstdio>

#include "pc/vemko/vemko.h"
#include "snatt.h"
#include "sngame.h"

namespace
{
int32_t attract_volume_pending;

void enter_state(int32_t state)
{
    sngame_set_game_state(state);
    fprintf(stderr, "game state %d\n", state);
}
} // namespace

void sngame_run()
{
    enter_state(GS_ATTRACT);
    snatt_setup();
    for (;;)
        sleep_me(1);
}

void sngame_start_pressed()
{
    snatt_stop();
    enter_state(GS_BEGIN_SELECT);
}

int32_t sngame_get_attract_volume_pending() { return attract_volume_pending; }
void sngame_set_attract_volume_pending(int32_t pending) { attract_volume_pending = pending; }

int32_t sngame_get_track_index() { return 0; }
void sngame_init_sound_channels() {}
int32_t sngame_get_attract_tune_countdown() { return 0; }
int32_t sngame_get_clamp_turn() { return 0; }
int32_t sngame_race_end_reason;
