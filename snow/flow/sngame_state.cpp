// The game state word. The rest of the program sees four outside codes; code that must tell the
// race start from the race itself reads the state as it stands.
#include "sngame.h"

#include "misc.h"

namespace
{
int32_t game_state = GS_POWERUP;
sngame_state_observer_t state_observer;
} // namespace

int32_t sngame_set_game_state(int32_t state)
{
    int32_t previous = game_state;
    game_state = state;
    if (state_observer && state != previous)
        state_observer(state);
    return previous;
}

void sngame_set_state_observer(sngame_state_observer_t observer) { state_observer = observer; }

int32_t sngame_get_raw_game_state() { return game_state; }

int32_t sngame_get_game_state()
{
    switch (game_state) {
    case GS_START_ATTRACT:
    case GS_ATTRACT:
    case GS_UNUSED_2:
    case GS_LINK_JOIN:
        return SNGAME_OUT_ATTRACT;
    case GS_BEGIN_SELECT:
    case GS_SELECT:
    case GS_SELECT_DONE:
        return SNGAME_OUT_SELECT;
    case GS_RACE_SETUP:
    case GS_RACE_START:
    case GS_RACE:
    case GS_RACE_OVER:
    case GS_RACE_TEARDOWN:
    case GS_HSTD_ENTRY:
        return SNGAME_OUT_GAME;
    case GS_UNUSED_12:
    case GS_POWERUP:
        return SNGAME_OUT_POWERUP;
    default:
        misc_error("sngame_get_game_state(): ERROR - Unknown state referenced\n");
        return SNGAME_OUT_POWERUP;
    }
}
