// Do-nothing bodies until the power-ups module (snpup) replaces them: no power-ups.
#include "snpup.h"

void snpup_load() {}
void snpup_detect_collision(snow_ship_t *) {}
int32_t snpup_get_count() { return 0; }
pup_record *snpup_get_pup(int32_t) { return nullptr; }
