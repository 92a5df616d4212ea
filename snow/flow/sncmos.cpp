// The game's CMOS contents declared to vemko at power-on, and what is loaded from them.
#include "sncmos.h"

#include "adjust.h"
#include "audits.h"
#include "hstd.h"
#include "misc.h"
#include "sngame.h"

namespace
{
// Sets up the CMOS contents at power-on and brings the scores and history into memory.
// cmos_powerup hands setup_cmos the definitions and the reset callback, reports a failure but
// carries on, then applies a pending high-score reset. That reset has to come before the copy to
// RAM, or the old scores could be loaded.
void cmos_check_hstd_reset()
{
    int32_t reset;
    // The value is looked at only when get_adjustment gave 0.
    if (get_adjustment(CMOS_ADJ_HSTD_RESET, &reset) == 0 && reset == 1) {
        hstd_cmos_reset_hstd();
        // Back to 0, so that one request clears the tables once and not at each start.
        set_adjustment(CMOS_ADJ_HSTD_RESET, 0);
    }
    hstd_write_diag_tables();
}
} // namespace

void cmos_reset_game_data()
{
    hstd_cmos_reset_hstd();
    sngame_cmos_reset_history();
}

void cmos_powerup()
{
    const cmos_setup_t setup = {audits_write_definitions, adjust_write_definitions, cmos_reset_game_data,
                                cmos_layout_block,        adjust_definitions,       ADJUST_COUNT,
                                CMOS_GAME_AUDITS};
    int result = setup_cmos(&setup);
    if (result == CMOS_SETUP_IMAGE_UNWRITTEN)
        misc_error("cmos_powerup(): the CMOS image cannot be written now: it is in force in memory and written "
                   "when it can be\n");
    else if (result == CMOS_SETUP_FILES_UNWRITTEN)
        misc_error("cmos_powerup(): the audits' and adjustments' descriptions cannot be written: the "
                   "diagnostics read the last ones\n");
    else if (result == CMOS_SETUP_FILES_MISSING)
        misc_error("cmos_powerup(): the audits' and adjustments' descriptions cannot be written, and not all "
                   "are there: the diagnostics go without those missing until a start writes them\n");
    else if (result != CMOS_SETUP_DONE)
        misc_error("cmos_powerup(): ERROR(%d) - CMOS IS DEAD\n", result);
    cmos_check_hstd_reset();
    hstd_copy_cmos_to_ram();
    if (hstd_check_for_valid_hstd_data())
        misc_error("cmos_powerup(): HSTD Ram BAD, could not reset correctly!\n");
    sngame_copy_cmos_history_to_ram();
}
