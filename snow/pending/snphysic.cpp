// Do-nothing bodies until the sled physics module replaces them.
#include "snphysic.h"

void snphysic_init_physics(snphysic_params_t *, int32_t, int32_t) {}
void snphysic_init_state(snphysic_state_t *, const Vector *) {}
