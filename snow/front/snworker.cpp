/*
 * Runs periodic pass functions, either on a thread each or, in manual mode, from snworker_run_due
 * on the caller's thread. Start and stop keep the table that snworker_run_due and
 * snworker_stop_all walk. Both ways go through snworker_pass, which holds the worker's lock.
 */
#include "snworker.h"

#include <chrono>
#include <system_error>

#include "os/osclock.h"
#include "os/osrand.h"

namespace
{
constexpr int MAX_WORKERS = 8;

std::atomic<int32_t> manual{0};
// Started workers, in start order; only the game thread starts and stops them.
snworker_t *workers[MAX_WORKERS];
int worker_count;

int64_t now_ticks()
{
    int64_t t;
    os_query_counter(&t);
    return t;
}

void worker_loop(snworker_t *w)
{
    while (w->run.load()) {
        snworker_pass(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(w->period_ms));
    }
}

void remember(snworker_t *w)
{
    for (int i = 0; i < worker_count; i++)
        if (workers[i] == w)
            return;
    if (worker_count < MAX_WORKERS)
        workers[worker_count++] = w;
}

void forget(snworker_t *w)
{
    for (int i = 0; i < worker_count; i++) {
        if (workers[i] == w) {
            for (int j = i + 1; j < worker_count; j++)
                workers[j - 1] = workers[j];
            worker_count--;
            return;
        }
    }
}
} // namespace

bool snworker_start(snworker_t *w)
{
    if (w->run.load())
        return true;
    w->due = now_ticks();
    // Set before the thread is made: worker_loop tests run first and would end at once on 0.
    w->run.store(1);
    if (!manual.load()) {
        try {
            w->thread = std::thread(worker_loop, w);
        } catch (const std::system_error &) {
            w->run.store(0);
            return false;
        }
    }
    remember(w);
    return true;
}

void snworker_stop(snworker_t *w)
{
    w->run.store(0);
    // A manual worker has no thread to join; a threaded one sees the cleared flag only after its
    // sleep, so this can wait about a period.
    if (w->thread.joinable())
        w->thread.join();
    forget(w);
}

void snworker_stop_all()
{
    while (worker_count)
        snworker_stop(workers[worker_count - 1]);
}

bool snworker_running(const snworker_t *w) { return w->run.load() != 0; }

void snworker_pass(snworker_t *w)
{
    std::lock_guard<std::mutex> guard(w->lock);
    w->pass();
}

void snworker_set_manual(int on) { manual.store(on != 0); }

void snworker_run_due()
{
    int64_t now = now_ticks();
    for (;;) {
        snworker_t *next = nullptr;
        for (int i = 0; i < worker_count; i++) {
            snworker_t *w = workers[i];
            // On equal due times the strict comparison keeps the worker started first.
            if (!w->thread.joinable() && w->due <= now && (!next || w->due < next->due))
                next = w;
        }
        if (!next)
            return;
        const uint32_t callers = os_rand_state();
        os_srand(next->rand_state);
        snworker_pass(next);
        next->rand_state = os_rand_state();
        os_srand(callers);
        // Counted from due, not from now, so late passes are made up: 35 ms behind with a period
        // of 10 gives four passes.
        next->due += os_ms_to_ticks(next->period_ms);
    }
}
