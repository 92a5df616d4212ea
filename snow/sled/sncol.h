// Sled collisions. The sled's collision block is filled by the collision module.
#pragma once
#include <cstdint>

struct snow_ship_t;

#define SNCOL_BLOCK_WORDS 64

struct sncol_t {
    uint32_t word[SNCOL_BLOCK_WORDS];
};

void sncol_init_ship(snow_ship_t *ship);
