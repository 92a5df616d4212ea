// The project's random generator: 15-bit results as the game's formulas assume,
// seedable, with its own state in every thread.
#pragma once
#include <cstdint>

constexpr int OS_RAND_MAX = 32767;

int os_rand();                // 0 .. OS_RAND_MAX
void os_srand(uint32_t seed); // this thread's sequence only
uint32_t os_rand_state();     // where this thread's sequence stands; os_srand of it goes on from there
