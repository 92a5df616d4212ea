// Do-nothing bodies until the atomic snowball module replaces them.
#include "snatomsb.h"

int32_t snatomsb_launch(const Vector *, const Vector *, float, int32_t) { return 0; }
