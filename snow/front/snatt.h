// Attract mode.
#pragma once
#include <cstdint>

int32_t snatt_attract_game_running(); // non-zero while the demo race runs
