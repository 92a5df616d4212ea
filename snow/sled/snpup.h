// Power-ups.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

struct snow_ship_t;

#define MAX_PUPS 128

// The leading words of a power-up record, the ones the drone AI reads.
struct pup_record {
    int32_t word0;
    int32_t type;        // -1 empty
    int32_t state;       // 0 on the track, 1 being taken, 2 taken, 3 unused slot
    uint32_t taken_mask; // bit n: sled n has taken it
    Vector position;
};

void snpup_load(); // the power-up models, at power-on
void snpup_detect_collision(snow_ship_t *ship);
int32_t snpup_get_count();
pup_record *snpup_get_pup(int32_t n);
