// Do-nothing bodies until the power-ups module (snpup) replaces them.
#include "snpup.h"

void snpup_load() {}
void snpup_detect_collision(snow_ship_t *) {}
