// Do-nothing bodies of the diagnostics' screens not built yet, so that the menu tree has its
// actions: each menu action gives 0 (the menu shows again). Each module, when built, deletes
// its bodies here.
#include "diag/diagupdate.h"
#include "diag/diagverify.h"
#include "diag/diagwatch.h"

// Software verification.
int verify_software(void *) { return 0; }

// Software update, revert and disk utilities.
int update_software(void *) { return 0; }
int copy_cmos_to_floppy(void *) { return 0; }
int schedule_check_disk(void *) { return 0; }

// Watchdog audits.
int view_watchdog_audits(void *) { return 0; }
int clear_watchdog_audits(void *) { return 0; }
