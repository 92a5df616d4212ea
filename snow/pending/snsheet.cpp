// Do-nothing bodies until the sled effects (sheets) module replaces them.
#include "snsheet.h"

void snsheet_create(snsheet_t *, float, float, float, float, float, int, float, float) {}
