// Thrusters.
#pragma once

struct snow_ship_t;

void snthrust_create(snow_ship_t *ship);
