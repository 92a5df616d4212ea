/*
 * Serves a tick counter from the steady clock or from a virtual counter that moves only when told
 * to. Timed actions wait in a queue ordered by due time, and os_clock_run_virtual steps the
 * counter to each due time and runs the action on the calling thread. Sleeping in virtual mode
 * goes through the same path, so it runs due actions instead of blocking. Switching modes drops
 * the waiting actions.
 */
#include "os/osclock.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace
{
std::atomic<bool> clock_virtual{false};
std::atomic<int64_t> virtual_ticks{0};
std::atomic<int64_t> virtual_frequency{OS_COUNTER_FREQUENCY};

struct clock_action_t {
    void (*action)(void *);
    void *arg;
};
std::mutex actions_lock;
std::multimap<int64_t, clock_action_t> actions; // by due time; equal times in the order given
// Mirrors actions.size(), so a run with nothing queued can skip the lock.
std::atomic<int> action_count{0};

void forget_actions()
{
    std::lock_guard<std::mutex> hold(actions_lock);
    actions.clear();
    action_count = 0;
}

// Moves the virtual counter forward to `ticks` (never back: other threads may be ahead).
void move_to(int64_t ticks)
{
    // A failed exchange reloads `now`, so the loop also ends once another thread has passed
    // `ticks`.
    int64_t now = virtual_ticks.load();
    while (now < ticks && !virtual_ticks.compare_exchange_weak(now, ticks)) {
    }
}

int64_t real_ticks()
{
    using namespace std::chrono;
    // 1024000 Hz = 128 ticks per 125 microseconds; go through nanoseconds to keep it exact.
    int64_t ns = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    // Whole 125 us blocks and the remainder are scaled apart, which keeps ns * 128 from
    // overflowing on a long uptime. One second is 8000 blocks, giving 1024000 ticks.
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
    forget_actions();
    // Set last, so a reader that sees virtual mode also finds the new start and frequency.
    clock_virtual = true;
}

void os_clock_use_real()
{
    forget_actions();
    clock_virtual = false;
}

bool os_clock_is_virtual() { return clock_virtual; }

void os_clock_advance_ticks(int64_t ticks) { os_clock_run_virtual(ticks, nullptr, nullptr); }

void os_clock_advance_ms(double ms) { os_clock_advance_ticks(static_cast<int64_t>(ms * (OS_COUNTER_FREQUENCY / 1000))); }

void os_clock_at(int64_t ticks, void (*action)(void *), void *arg)
{
    std::lock_guard<std::mutex> hold(actions_lock);
    actions.emplace(ticks, clock_action_t{action, arg});
    action_count = static_cast<int>(actions.size());
}

// True only when `until` holds after an action. Negative `ticks` means no limit: actions run until
// none is left, and the counter stays at the last due time.
bool os_clock_run_virtual(int64_t ticks, bool (*until)(void *), void *arg)
{
    if (action_count == 0) {
        if (ticks > 0)
            virtual_ticks += ticks;
        return false;
    }
    int64_t end = ticks < 0 ? INT64_MAX : virtual_ticks.load() + ticks;
    for (;;) {
        clock_action_t due;
        {
            std::lock_guard<std::mutex> hold(actions_lock);
            auto first = actions.begin();
            if (first == actions.end() || first->first > end)
                break;
            move_to(first->first);
            // Copied and erased under the lock but run after its release, so an action may queue
            // others with os_clock_at.
            due = first->second;
            actions.erase(first);
            action_count = static_cast<int>(actions.size());
        }
        due.action(due.arg);
        if (until && until(arg))
            return true;
    }
    if (ticks >= 0)
        move_to(end);
    return false;
}

void os_sleep_ticks(int64_t ticks)
{
    if (ticks <= 0)
        return;
    if (clock_virtual)
        os_clock_advance_ticks(ticks);
    else
        std::this_thread::sleep_for(std::chrono::nanoseconds(ticks * 125000 / 128));
}

double os_clock_now_ms()
{
    int64_t t;
    os_query_counter(&t);
    return static_cast<double>(t) * 1000.0 / OS_COUNTER_FREQUENCY;
}
