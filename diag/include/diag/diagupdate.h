// Software update and revert, the CMOS copy to floppy, the disk check.
#pragma once

// Menu actions. update_software's argument is 0 for an update, 1 for a revert; it gives 0 when
// the diagnostics stay, otherwise the process ends through diag_exit with 1 (update) or 2
// (revert). schedule_check_disk never returns once os_reboot has accepted the request (tests
// leave from the reboot hook). The others give 0.
int update_software(void *revert);
int copy_cmos_to_floppy(void *);
int schedule_check_disk(void *);

// The media step of an update: the launcher programs of the first update drive holding a
// "Launcher" folder installed in "C:\WINNT" (the old ones backed up, restored on a failure). 1
// when installed or the media held none; 0 after a failure message.
int install_launcher_update();
