// The sled shield.
#pragma once

struct snow_ship_t;

void snshield_create(snow_ship_t *ship);
void snshield_update(snow_ship_t *ship); // once a frame per sled
void snshield_new_frame();               // once a frame before the sleds
