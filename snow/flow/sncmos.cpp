// The game's CMOS contents declared to vemko at power-on, and what is loaded from them.
#include "sncmos.h"

#include "adjust.h"
#include "audits.h"
#include "hstd.h"
#include "misc.h"
#include "sngame.h"

namespace
{
void cmos_check_hstd_reset()
{
    int32_t reset;
    if (get_adjustment(CMOS_ADJ_HSTD_RESET, &reset) == 0 && reset == 1) {
        hstd_cmos_reset_hstd();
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
    if (int result = setup_cmos(&setup))
        misc_error("cmos_powerup(): ERROR(%d) - CMOS IS DEAD\n", result);
    cmos_check_hstd_reset();
    hstd_copy_cmos_to_ram();
    if (hstd_check_for_valid_hstd_data())
        misc_error("cmos_powerup(): HSTD Ram BAD, could not reset correctly!\n");
    sngame_copy_cmos_history_to_ram();
}
