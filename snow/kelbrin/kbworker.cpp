// The plug-in's workers. On the real counter each is a thread that runs its passes and sleeps
// between them; on a virtual counter (tests) no thread starts: the window thread's waits run
// the passes that fall due, so a whole test runs on virtual time in one thread.
#include <algorithm>

#include "kelbrin.h"
#include "os/osclock.h"

namespace {

constexpr int MAX_STEPPED = 8;
constexpr int WAKE_STEP_MS = 10;  // how soon a sleeping worker sees its stop signal
kb_worker_t *stepped[MAX_STEPPED];
// The stop flag of the worker whose pass runs on this thread (none on the window thread
// outside a stepped pass): the pauses inside the pass end once it is set.
thread_local const std::atomic<bool> *running_stop;

int64_t now_ticks()
{
    int64_t now = 0;
    os_query_counter(&now);
    return now;
}

void run_thread(kb_worker_t *worker)
{
    running_stop = &worker->stop;
    while (!worker->stop) {
        int ms = worker->pass();
        if (ms < 0)
            break;
        kb_wait(worker->stop, ms);
    }
}

void unstep(kb_worker_t *worker)
{
    for (kb_worker_t *&slot : stepped)
        if (slot == worker)
            slot = nullptr;
    worker->stepped = false;
}

}  // namespace

void kb_wait(const std::atomic<bool> &stop, int ms)
{
    int64_t end = now_ticks() + os_ms_to_ticks(ms);
    for (int64_t now = now_ticks(); !stop && now < end; now = now_ticks())
        os_sleep_ticks(std::min(end - now, os_ms_to_ticks(WAKE_STEP_MS)));
}

// A worker's thread never asks for the window's queue (it would get one of its own).
bool kb_stopping() { return running_stop ? running_stop->load() : kb_quitting(); }

void kb_worker_start(kb_worker_t *worker)
{
    kb_worker_stop(worker);
    worker->stop = false;
    if (!os_clock_is_virtual()) {
        worker->thread = std::thread(run_thread, worker);
        return;
    }
    for (kb_worker_t *&slot : stepped)
        if (!slot) {
            slot = worker;
            worker->stepped = true;
            worker->due = now_ticks();
            return;
        }
    kb_debug("kb_worker_start(): no room for another worker\n");
}

void kb_worker_stop(kb_worker_t *worker)
{
    worker->stop = true;
    if (worker->thread.joinable())
        worker->thread.join();
    unstep(worker);
}

int64_t kb_next_due()
{
    int64_t next = INT64_MAX;
    for (kb_worker_t *w : stepped)
        if (w && !w->in_pass)
            next = std::min(next, w->due);
    return next;
}

void kb_run_due()
{
    for (;;) {
        kb_worker_t *next = nullptr;
        for (kb_worker_t *w : stepped)
            if (w && !w->in_pass && w->due <= now_ticks() && (!next || w->due < next->due))
                next = w;
        if (!next)
            return;
        next->in_pass = true;
        const std::atomic<bool> *outer = running_stop;
        running_stop = &next->stop;
        int ms = next->stop ? -1 : next->pass();
        running_stop = outer;
        next->in_pass = false;
        if (ms < 0)
            unstep(next);
        else
            next->due += os_ms_to_ticks(std::max(ms, 1));
    }
}
