// Drone AI: the per-sled AI record.
#pragma once
#include <cstdint>

struct snow_ship_t;
struct ai_record;

void snai_init_ship_ai(snow_ship_t *ship, int32_t track);
void snai_free_ship_ai(snow_ship_t *ship);
