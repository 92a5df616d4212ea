// The reset records (exception logs) and the installed software's versions.
#pragma once

// Menu actions; each gives 0. view_reset_log's argument is the log's file name.
int view_reset_log(void *name);
int show_software_versions(void *);
