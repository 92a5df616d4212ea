/*
 * Turns the performance counter into milliseconds since a movable base. timer_init must run first,
 * as it sets the scale that reading and setting the time both depend on.
 */
#include "timer.h"

#include "misc.h"
#include "os/osclock.h"

std::atomic<int64_t> timer_base;
double timer_ms_per_tick;

namespace
{
int64_t read_counter()
{
    int64_t ticks = 0;
    if (!os_query_counter(&ticks))
        misc_assert_failed("No performance counter present", nullptr, "timer", 37);
    return ticks;
}
} // namespace

void timer_init()
{
    int64_t frequency = 0;
    if (!os_query_frequency(&frequency))
        misc_assert_failed("No performance counter present", nullptr, "timer", 29);
    // Zero would make the scale below a division by zero.
    if (!frequency) {
        misc_assert_failed("No frequency returned", "!counterFreq.QuadPart", "timer", 31);
        return;
    }
    timer_ms_per_tick = 1000.0 / static_cast<double>(frequency);
    timer_base = read_counter();
}

uint32_t timer_get_time()
{
    // Through 64 bits, so the clock keeps counting past 2^31 ms instead of sticking.
    double ms = static_cast<double>(read_counter() - timer_base) * timer_ms_per_tick;
    return static_cast<uint32_t>(static_cast<int64_t>(ms));
}

void timer_set_time(uint32_t ms)
{
    int64_t now = read_counter();
    // Moves the base back by the wanted time: at 1000 ticks per second, 5000 ms puts it 5000 ticks
    // before now.
    timer_base = now - static_cast<int64_t>(static_cast<double>(ms) / timer_ms_per_tick);
}
