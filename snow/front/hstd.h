// High-score tables in CMOS.
#pragma once

void hstd_cmos_reset_hstd();
void hstd_copy_cmos_to_ram();
int hstd_check_for_valid_hstd_data(); // non-zero when the tables are bad
void hstd_write_diag_tables();        // the files the diagnostics read
