// Do-nothing bodies until the module headlight (headlights and tail lights) replaces them.
#include "headlight.h"

void headlight_init() {}
