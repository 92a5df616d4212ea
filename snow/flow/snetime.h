// The race clock.
#pragma once
#include <cstdint>

int32_t snetime_get_time(); // ms since the race started
