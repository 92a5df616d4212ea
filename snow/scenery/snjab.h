// Level events of a race.
#pragma once
#include <cstdint>

void snjab_init(); // race set-up
void snjab_exit();
