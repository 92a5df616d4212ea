// Sled shadows.
#pragma once

struct snow_ship_t;

struct snshadow_t {
    unsigned char filled_by_the_shadow_module[1];
};

void snshadow_create(const char *geometry, snow_ship_t *ship);
void snshadow_remove(snow_ship_t *ship);
