// Do-nothing bodies until the race-position module (snplace) replaces them: nobody leads.
#include "snplace.h"

int32_t snplace_get_place(int32_t) { return 0; }
int32_t snplace_get_racer_count() { return 0; }
void snplace_stop() {}

void snplace_start() {}
