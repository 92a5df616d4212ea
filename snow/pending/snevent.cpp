// Do-nothing bodies until the game-state machine's race-event masks replace them.
#include "snevent.h"

uint32_t snevent_get_mask1() { return 0; }
uint32_t snevent_get_mask2() { return 0; }
uint32_t snevent_set_mask1(uint32_t) { return 0; }
uint32_t snevent_set_mask2(uint32_t) { return 0; }
