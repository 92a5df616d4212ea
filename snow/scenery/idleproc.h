// The idle level process (class 2029) of a race.
#pragma once
#include <cstdint>

void idleproc_init(); // race set-up
void idleproc_exit();
