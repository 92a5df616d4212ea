// Do-nothing bodies until the atomic snowball module replaces them.
#include "snatomsb.h"

void snatomsb_init() {}
void snatomsb_exit() {}
int32_t snatomsb_launch(const Vector *, const Vector *, float, int32_t) { return 0; }
