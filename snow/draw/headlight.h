// Headlights and tail lights.
#pragma once
#include <cstdint>

struct snow_ship_t;

struct headlight_t {
    unsigned char filled_by_the_headlight_module[1];
};

void headlight_create(snow_ship_t *ship, const char *tail_geometry, uint32_t tail_color);
void headlight_remove(snow_ship_t *ship);
void headlight_init();
void headlight_set_from_pathpoint(snow_ship_t *ship, int32_t index);
