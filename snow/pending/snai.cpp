// Do-nothing bodies until the drone AI module replaces them.
#include "snai.h"

void snai_init_ship_ai(snow_ship_t *, int32_t) {}
void snai_free_ship_ai(snow_ship_t *) {}
PathInfo *snai_get_path(int32_t) { return nullptr; }
void snai_update_sled_paths(snow_ship_t *) {}
void snai_catchup(snow_ship_t *) {}
int32_t snai_is_stuck(snow_ship_t *) { return 0; }
