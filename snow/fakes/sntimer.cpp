// Recording stand-ins for the race clock (sntimer).
#include "sntimer.h"

#include "snfakes.h"

void sntimer_set_level_time(int32_t track) { snfakes_call("sntimer_set_level_time(%d)", track); }
