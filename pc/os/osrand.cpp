#include "os/osrand.h"

namespace
{
// A linear congruential generator; the top 15 bits of its 32-bit state are the result.
thread_local uint32_t rand_state = 1;
} // namespace

int os_rand()
{
    rand_state = rand_state * 214013u + 2531011u;
    return static_cast<int>((rand_state >> 16) & OS_RAND_MAX);
}

void os_srand(uint32_t seed) { rand_state = seed; }

uint32_t os_rand_state() { return rand_state; }
