// The performance counter the programs time themselves with, behind an injectable
// source: the real monotonic clock, or a virtual one that tests and headless runs advance.
#pragma once
#include <cstdint>

// Ticks a second of both sources. 1000 * 1024: whole milliseconds convert to ticks
// and back exactly in double arithmetic.
constexpr int64_t OS_COUNTER_FREQUENCY = 1024000;

// QueryPerformanceCounter / QueryPerformanceFrequency: false when no counter exists.
bool os_query_counter(int64_t *ticks);
bool os_query_frequency(int64_t *frequency);

// Switches every thread to a virtual counter at `start_ticks`. A frequency of 0 models
// a machine whose counter reports none.
void os_clock_use_virtual(int64_t start_ticks = 0, int64_t frequency = OS_COUNTER_FREQUENCY);
void os_clock_use_real();
bool os_clock_is_virtual();
void os_clock_advance_ticks(int64_t ticks);
void os_clock_advance_ms(double ms);

// Waits that many ticks: a real sleep, or on the virtual counter simply moves it on.
void os_sleep_ticks(int64_t ticks);

// Actions due at virtual times (scripted programs, timers of tests): they run, in time order,
// as the virtual counter passes them. Switching the clock's source forgets them.
void os_clock_at(int64_t ticks, void (*action)(void *), void *arg);
// Moves the virtual counter on by up to `ticks`, running the actions that fall due; stops at
// the first action after which `until(arg)` holds and gives true. Without `until` it always
// runs the whole span. A negative span has no end: every pending action may run, and the
// counter stays at the last one run.
bool os_clock_run_virtual(int64_t ticks, bool (*until)(void *), void *arg);
// Milliseconds to ticks of OS_COUNTER_FREQUENCY.
constexpr int64_t os_ms_to_ticks(int64_t ms) { return ms * (OS_COUNTER_FREQUENCY / 1000); }

// Milliseconds since the counter's zero, for code that only needs a steady clock.
double os_clock_now_ms();
