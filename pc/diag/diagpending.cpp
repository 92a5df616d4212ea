// Do-nothing bodies of the diagnostics' screens not built yet, so that the menu tree has its
// actions: each menu action gives 0 (the menu shows again). Each module, when built, deletes
// its bodies here.
#include "diag/diagmon.h"
#include "diag/diagprice.h"
#include "diag/diagswitch.h"
#include "diag/diagupdate.h"
#include "diag/diagverify.h"
#include "diag/diagvol.h"
#include "diag/diagwatch.h"

// Pricing and custom pricing.
void build_pricing_menus(diag_menu_t *) {}
int set_free_play(void *) { return 0; }

// Software verification.
int verify_software(void *) { return 0; }

// Software update, revert and disk utilities.
int update_software(void *) { return 0; }
int copy_cmos_to_floppy(void *) { return 0; }
int schedule_check_disk(void *) { return 0; }

// Watchdog audits.
int view_watchdog_audits(void *) { return 0; }
int clear_watchdog_audits(void *) { return 0; }

// Built-in switch test.
int switch_test_layout() { return 1; }
int run_switch_test(void *) { return 0; }

// Monitor patterns.
int show_solid_screen(void *) { return 0; }
int show_color_bars(void *) { return 0; }
int show_cross_hatch(void *) { return 0; }

// Volume levels.
int set_volume_level(void *) { return 0; }
