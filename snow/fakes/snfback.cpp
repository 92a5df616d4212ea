// Recording stand-ins for the wheel effects (snfback).
#include "snfback.h"

#include "snfakes.h"

// Logs wheel-effect calls with values to two decimals, so a target of 0.256 reads as 0.26, and
// holds no strength between calls.
void snfback_init()
{
    snfakes_call("snfback_init()");
}

void snfback_set_strength(float target, float step)
{
    snfakes_call("snfback_set_strength(%.2f, %.2f)", static_cast<double>(target), static_cast<double>(step));
}

void snfback_rumble(float amount)
{
    snfakes_call("snfback_rumble(%.2f)", static_cast<double>(amount));
}
