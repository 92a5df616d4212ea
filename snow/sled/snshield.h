// The sled shield.
#pragma once

struct snow_ship_t;

void snshield_create(snow_ship_t *ship);
