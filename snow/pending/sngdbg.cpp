// Do-nothing bodies until the debug navigation replaces them.
#include "sngdbg.h"

int32_t sngdbg_get_pending_location(Vector *, Vector *) { return 0; }

#include "sncntrl.h"

int32_t sngdbg_get_mode() { return 0; }
