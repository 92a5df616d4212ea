// Do-nothing bodies until the module coin (coins and credits) replaces them.
#include "coin.h"

void coin_init() {}
void coin_start_handler(int, int) {}
void coin_drop_handler(int, int) {}
void coin_volume_sw_handler(int, int) {}
void coin_service_credit_handler(int, int) {}
void coin_clear_proc(intptr_t *) {}
void coin_sound_proc(intptr_t *) {}
void coin_hold_sounds(int32_t) {}
