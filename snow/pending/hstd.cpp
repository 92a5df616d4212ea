// Do-nothing bodies until the module hstd (the high-score tables) replaces them.
#include "hstd.h"

void hstd_cmos_reset_hstd() {}
void hstd_copy_cmos_to_ram() {}
int hstd_check_for_valid_hstd_data() { return 0; }
void hstd_write_diag_tables() {}
