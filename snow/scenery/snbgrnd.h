// Track backgrounds.
#pragma once
#include <cstdint>

void snbgrnd_trigger_tex_sub(int32_t index); // each path point the local sled passes
