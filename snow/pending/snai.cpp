// Do-nothing bodies until the drone AI module replaces them.
#include "snai.h"

void snai_init_ship_ai(snow_ship_t *, int32_t) {}
void snai_free_ship_ai(snow_ship_t *) {}
PathInfo *snai_get_path(int32_t) { return nullptr; }
