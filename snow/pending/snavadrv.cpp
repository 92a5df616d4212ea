// Do-nothing bodies until the module snavadrv replaces them.
#include "snavadrv.h"

void LVL19_BLOB0_CB(int32_t, EASCallbackObject *) {}
void LVL19_BLOB1_CB(int32_t, EASCallbackObject *) {}
void LVL19_BLOB2_CB(int32_t, EASCallbackObject *) {}

void snavadrv_init() {}
void snavadrv_exit() {}
