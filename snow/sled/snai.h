// Drone AI: the per-sled AI record.
#pragma once
#include <cstdint>

struct snow_ship_t;
struct ai_record;
struct PathInfo;

void snai_init_ship_ai(snow_ship_t *ship, int32_t track);
void snai_free_ship_ai(snow_ship_t *ship);
PathInfo *snai_get_path(int32_t n); // drone path n, null outside the loaded ones
