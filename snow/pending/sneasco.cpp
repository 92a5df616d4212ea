// Do-nothing bodies until the script objects are built: every block is accepted.
#include "sneasco.h"

int32_t sneasco_kind(int32_t, EASScriptBlock *) { return 1; }

void sneasco_init() {}

void sneasco_kill() {}

void sneas_patch_EASObjects() {}
