// Sled physics: the per-sled parameter block and ground state. Until the physics module is
// built, the blocks are plain words and its calls go to stand-ins.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

#define SNPHYSIC_PARAM_WORDS 35
#define SNPHYSIC_STATE_WORDS 40

struct snphysic_params_t {
    float word[SNPHYSIC_PARAM_WORDS];
};

struct snphysic_state_t {
    uint32_t word[SNPHYSIC_STATE_WORDS];
};

// Parameter words sled creation copies into the record.
#define SNPHYSIC_AIR_GRAVITY 5
#define SNPHYSIC_DRAG 6
#define SNPHYSIC_CARVE1 7
#define SNPHYSIC_CARVE2 8

void snphysic_init_physics(snphysic_params_t *params, int32_t entity, int32_t type);
void snphysic_init_state(snphysic_state_t *state, const Vector *start);
