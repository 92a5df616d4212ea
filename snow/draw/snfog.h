// Track fog.
#pragma once
#include <cstdint>

void snfog_set_from_pathpoint(int32_t index); // fog targets from a script path point there
