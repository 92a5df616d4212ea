// Do-nothing bodies until the super attack module replaces them.
#include "snsatk.h"

void snsatk_init() {}
void snsatk_exit() {}
void snsatk_start(snow_ship_t *) {}
