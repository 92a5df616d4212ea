// Recording stand-ins for the power-ups (snpup).
#include "snpup.h"

#include "snfakes.h"

void snpup_load() { snfakes_call("snpup_load()"); }

#include "snship.h"

void snpup_detect_collision(snow_ship_t *ship) { snfakes_call("snpup_detect_collision(%d)", snfakes_entity(ship)); }

namespace
{
pup_record pups[MAX_PUPS];
}

pup_record *snfakes_pup(int32_t n) { return &pups[n]; }

// As many of the fake records as answered under "snpup_get_count".
int32_t snpup_get_count() { return snfakes_int("snpup_get_count"); }
pup_record *snpup_get_pup(int32_t n) { return n >= 0 && n < snpup_get_count() ? &pups[n] : nullptr; }
