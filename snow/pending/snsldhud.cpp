// Do-nothing bodies until the select screens' HUD (snsldhud) replaces them.
#include "snsldhud.h"

void snsldhud_set_active(int32_t) {}
void snsldhud_set_highlight(int32_t, int32_t) {}
