// The game's millisecond clock, on the performance counter.
#pragma once
#include <atomic>
#include <cstdint>

// The link's worker moves the clock (timer_set_time) while the game thread reads it.
extern std::atomic<int64_t> timer_base;
extern double timer_ms_per_tick;

void timer_init();
uint32_t timer_get_time();
void timer_set_time(uint32_t ms);
