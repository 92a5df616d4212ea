// Recording stand-ins for the high-score tables (hstd).
#include "hstd.h"

#include "snfakes.h"

// No table is kept here, so a reset or copy changes nothing that a later call could see.
void hstd_cmos_reset_hstd()
{
    snfakes_call("hstd_cmos_reset_hstd()");
}

void hstd_copy_cmos_to_ram()
{
    snfakes_call("hstd_copy_cmos_to_ram()");
}

int hstd_check_for_valid_hstd_data()
{
    snfakes_call("hstd_check_for_valid_hstd_data()");
    // The test's answer decides whether the tables count as valid.
    return static_cast<int>(snfakes_value("hstd_check_for_valid_hstd_data"));
}

void hstd_write_diag_tables()
{
    snfakes_call("hstd_write_diag_tables()");
}
