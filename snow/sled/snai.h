// Drone AI: the per-sled AI record.
#pragma once
#include <cstdint>

struct snow_ship_t;
struct ai_record;
struct PathInfo;

void snai_init_ship_ai(snow_ship_t *ship, int32_t track);
void snai_free_ship_ai(snow_ship_t *ship);
PathInfo *snai_get_path(int32_t n);             // drone path n, null outside the loaded ones
void snai_update_sled_paths(snow_ship_t *ship); // every sled, every frame
void snai_catchup(snow_ship_t *ship);           // the local sled, every frame
int32_t snai_is_stuck(snow_ship_t *ship);
