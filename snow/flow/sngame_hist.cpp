// The game history record in CMOS: the current game, the drones' difficulty and the places of
// the last 50 single-cabinet races.
#include "sngame.h"

#include <cmath>
#include <cstring>

#include "misc.h"
#include "vemko/vemko.h"
#include "sncmos.h"

static_assert(sizeof(sngame_history_t) == CMOS_HISTORY_SIZE, "the history record is 55 words in CMOS");

sngame_history_t sngame_history;

namespace
{
constexpr float DIFFICULTY_AFTER_FAILED_READ = 0.5f;
} // namespace

void sngame_clear_current_game()
{
    sngame_history.free_race_earned = 0;
    sngame_history.races = 0;
    sngame_history.wins_in_row = 0;
    std::memset(sngame_history.current_game, 0, sizeof sngame_history.current_game);
}

void sngame_cmos_reset_history()
{
    std::memset(&sngame_history, 0, sizeof sngame_history);
    if (set_generic_record(SNGAME_HISTORY_KIND, 0, &sngame_history) != 0)
        misc_error("sngame_cmos_reset_history(): ERROR: Cmos write failed.\n");
}

void sngame_copy_cmos_history_to_ram()
{
    if (get_generic_record(SNGAME_HISTORY_KIND, 0, &sngame_history) != 0) {
        misc_error("sngame_copy_cmos_history_to_ram(): ERROR: Cmos read failed.\n");
        std::memset(&sngame_history, 0, sizeof sngame_history);
        sngame_history.difficulty = DIFFICULTY_AFTER_FAILED_READ;
        return;
    }
    sngame_clear_current_game(); // a power-on is never inside a game
    float &difficulty = sngame_history.difficulty;
    if (!std::isfinite(difficulty))
        difficulty = 0.0f;
    else if (difficulty < 0.0f)
        difficulty = 0.0f;
    else if (difficulty > 1.0f)
        difficulty = 1.0f;
    // Places run 1..12 with 0 for an empty entry, so a 12th place is a valid word.
    for (int32_t place : sngame_history.places)
        if (place < 0 || place > SNGAME_MAX_PLACE) {
            std::memset(sngame_history.places, 0, sizeof sngame_history.places);
            break;
        }
}
