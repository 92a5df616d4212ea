// Software update and revert, the CMOS copy to floppy, the disk check.
#pragma once

// Menu actions. update_software's argument is 0 for an update, 1 for a revert; it gives 0 when
// the diagnostics stay (otherwise the process ends). The others give 0.
int update_software(void *revert);
int copy_cmos_to_floppy(void *);
int schedule_check_disk(void *);
