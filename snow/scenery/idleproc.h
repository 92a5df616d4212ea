// The idle level process of a race: a process that only sleeps, a frame at a time.
#pragma once
#include <cstdint>

#define IDLEPROC_CLASS 2029

void idleproc_init(); // race set-up
void idleproc_exit();
