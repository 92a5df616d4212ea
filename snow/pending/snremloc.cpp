// Do-nothing bodies until the race screen (remote locators) module replaces them.
#include "snremloc.h"

void snremloc_create(int32_t, const Vector *, int32_t, int32_t) {}

void snremloc_load_textures() {}
void snremloc_start() {}
void snremloc_stop() {}
