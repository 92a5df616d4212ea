// The cabinet outputs' workers (lamps, fan, shaker): each is a pass function run every period
// on a thread of its own. In manual mode no thread starts: tests run the passes by hand and a
// stepped run runs, before each scheduler pass, every pass due on the virtual clock, so that
// its board log is the same every time.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

struct snworker_t {
    snworker_t(const char *worker_name, int period, void (*worker_pass)())
        : name(worker_name), period_ms(period), pass(worker_pass)
    {
    }
    const char *name;
    int period_ms;
    void (*pass)();
    // Held through each pass: an off takes it, so no pass in flight undoes the off.
    std::mutex lock;
    std::atomic<int32_t> run{0};
    std::thread thread;
    int64_t due = 0; // manual mode: the clock's ticks at the next pass
    uint32_t rand_state = 1; // manual mode: its own numbers, as a new thread's start
};

// Starts the worker (its first pass at once). A running one stays as it is. False when no
// thread could be made.
bool snworker_start(snworker_t *w);
// Stops it and waits for its thread.
void snworker_stop(snworker_t *w);
void snworker_stop_all();
bool snworker_running(const snworker_t *w);
// One pass on the caller's thread.
void snworker_pass(snworker_t *w);

void snworker_set_manual(int on);
// Every pass of the running workers that is due on the clock, the earliest first, each on its own
// random sequence as on its own thread: the caller's sequence is the same with or without them.
void snworker_run_due();
