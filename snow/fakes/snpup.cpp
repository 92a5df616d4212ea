// Recording stand-ins for the power-ups (snpup).
#include "snpup.h"

#include "snfakes.h"

void snpup_load() { snfakes_call("snpup_load()"); }
