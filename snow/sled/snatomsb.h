// Atomic snowballs: the thrown balls of a race.
#pragma once
#include <cstdint>

void snatomsb_init(); // race set-up
void snatomsb_exit();
