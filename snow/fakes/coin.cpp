// Recording stand-ins for coins and credits (coin).
#include "coin.h"

#include "snfakes.h"

// Only the call is logged; no coin or credit count is kept here, so tests see the handlers through
// the log alone.
void coin_init()
{
    snfakes_call("coin_init()");
}

void coin_start_handler(int state, int switch_number)
{
    snfakes_call("coin_start_handler(%d, %d)", state, switch_number);
}

void coin_drop_handler(int state, int switch_number)
{
    snfakes_call("coin_drop_handler(%d, %d)", state, switch_number);
}

void coin_volume_sw_handler(int state, int switch_number)
{
    snfakes_call("coin_volume_sw_handler(%d, %d)", state, switch_number);
}

void coin_service_credit_handler(int state, int switch_number)
{
    snfakes_call("coin_service_credit_handler(%d, %d)", state, switch_number);
}

// The process argument is ignored, and the function returns at once.
void coin_clear_proc(intptr_t *)
{
    snfakes_call("coin_clear_proc()");
}

void coin_sound_proc(intptr_t *)
{
    snfakes_call("coin_sound_proc()");
}

// seams_wait.cpp defines this function too, so a program can link only one of the two files.
void coin_hold_sounds(int32_t hold)
{
    snfakes_call("coin_hold_sounds(%d)", hold);
}
