// The watchdog audits: the key tolvar counts watchdog resets in.
#include "diag/diagwatch.h"

#include "os/osreg.h"
#include "tolvar/tvreg.h"

int reset_watchdog_audits() { return os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY) == OS_ERROR_SUCCESS; }
