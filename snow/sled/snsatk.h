// Sled attacks of a race.
#pragma once
#include <cstdint>

void snsatk_init(); // race set-up
void snsatk_exit();
