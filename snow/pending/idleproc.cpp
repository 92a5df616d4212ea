// Do-nothing bodies until the module idleproc replaces them.
#include "idleproc.h"

void idleproc_init() {}
void idleproc_exit() {}
