// Do-nothing bodies until the sleds' plume replaces them.
#include "snship.h"

void snship_plume_callback(int32_t, EASCallbackObject *) {}
