// Thrusters.
#pragma once
#include <cstdint>

struct snow_ship_t;

void snthrust_create(snow_ship_t *ship);

void snthrust_init();
void snthrust_exit();
void snthrust_set_boost(snow_ship_t *ship, int32_t level);
