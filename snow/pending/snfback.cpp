// Do-nothing bodies until the module snfback (the wheel effects) replaces them.
#include "snfback.h"

void snfback_init() {}
void snfback_set_strength(float, float) {}
void snfback_rumble(float) {}
