// Do-nothing bodies until the power-ups module (snpup) replaces them.
#include "snpup.h"

void snpup_load() {}
