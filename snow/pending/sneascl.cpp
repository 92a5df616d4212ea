// Do-nothing bodies until the script lights are built: every block is accepted.
#include "sneascl.h"

int32_t sneascl_kind(int32_t, EASScriptBlock *) { return 1; }

void sneascl_init() {}

void sneascl_kill() {}

void sneascl_patch_EASLights() {}
