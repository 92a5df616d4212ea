// Do-nothing bodies until the module sntimer (race clock) replaces them.
#include "sntimer.h"

void sntimer_set_level_time(int32_t) {}
