// Recording stand-ins for the module idleproc.
#include "idleproc.h"
#include "snfakes.h"

void idleproc_init() { snfakes_call("idleproc_init()"); }
void idleproc_exit() { snfakes_call("idleproc_exit()"); }
