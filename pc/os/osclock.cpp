#include "os/osclock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
std::atomic<bool> clock_virtual{false};
std::atomic<int64_t> virtual_ticks{0};
std::atomic<int64_t> virtual_frequency{OS_COUNTER_FREQUENCY};

int64_t real_ticks()
{
    using namespace std::chrono;
    // 1024000 Hz = 128 ticks per 125 microseconds; go through nanoseconds to keep it exact.
    int64_t ns = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    return ns / 125000 * 128 + (ns % 125000) * 128 / 125000;
}
} // namespace

bool os_query_counter(int64_t *ticks)
{
    *ticks = clock_virtual ? virtual_ticks.load() : real_ticks();
    return true;
}

bool os_query_frequency(int64_t *frequency)
{
    *frequency = clock_virtual ? virtual_frequency.load() : OS_COUNTER_FREQUENCY;
    return true;
}

void os_clock_use_virtual(int64_t start_ticks, int64_t frequency)
{
    virtual_ticks = start_ticks;
    virtual_frequency = frequency;
    clock_virtual = true;
}

void os_clock_use_real() { clock_virtual = false; }

bool os_clock_is_virtual() { return clock_virtual; }

void os_clock_advance_ticks(int64_t ticks) { virtual_ticks += ticks; }

void os_clock_advance_ms(double ms) { virtual_ticks += static_cast<int64_t>(ms * (OS_COUNTER_FREQUENCY / 1000)); }

void os_sleep_ticks(int64_t ticks)
{
    if (ticks <= 0)
        return;
    if (clock_virtual)
        virtual_ticks += ticks;
    else
        std::this_thread::sleep_for(std::chrono::nanoseconds(ticks * 125000 / 128));
}

double os_clock_now_ms()
{
    int64_t t;
    os_query_counter(&t);
    return static_cast<double>(t) * 1000.0 / OS_COUNTER_FREQUENCY;
}
