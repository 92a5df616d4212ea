// The game's millisecond clock, on the performance counter.
#pragma once
#include <cstdint>

extern int64_t timer_base;
extern double timer_ms_per_tick;

void timer_init();
uint32_t timer_get_time();
void timer_set_time(uint32_t ms);
