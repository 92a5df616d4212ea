// Race clock and countdown timer.
#pragma once
#include <cstdint>

void sntimer_set_level_time(int32_t track); // the track's time limit, from adjustment 54 or its default
