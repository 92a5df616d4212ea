// Coins and credits in the game: the handlers of the coin and start switches and the two
// processes the root process starts.
#pragma once
#include <cstdint>

void coin_init();
void coin_start_handler(int state, int switch_number);
void coin_drop_handler(int state, int switch_number);
void coin_volume_sw_handler(int state, int switch_number);
void coin_service_credit_handler(int state, int switch_number);
void coin_clear_proc(intptr_t *args); // "ccproc"
void coin_sound_proc(intptr_t *args); // "coindrop"
void coin_hold_sounds(int32_t hold); // non-zero: the coin sounds wait while the sound system starts
