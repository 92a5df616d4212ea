// Sled shadows.
#pragma once

struct snow_ship_t;

struct snshadow_t {
    unsigned char filled_by_the_shadow_module[1];
};

void snshadow_create(const char *geometry, snow_ship_t *ship);
void snshadow_remove(snow_ship_t *ship);
void snshadow_update(snow_ship_t *ship);        // a local sled or a drone
void snshadow_update_remote(snow_ship_t *ship); // a linked remote sled
void snshadow_offset(snow_ship_t *ship, float dx, float dy, float dz);
