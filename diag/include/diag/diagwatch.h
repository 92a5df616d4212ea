// The watchdog audits of tolvar's registry ("...\Tolvar\WATCHDOGS"): viewed, cleared on the
// operator's word, or reset without asking by the factory restore.
#pragma once

// Menu actions; each gives 0.
int view_watchdog_audits(void *);
int clear_watchdog_audits(void *);
// Deletes the key: 1 when it was deleted.
int reset_watchdog_audits();
