/*
 * Plays scripted programs in place of real processes, so that code which starts and waits for
 * programs can run on virtual time. A start picks the program's next script and puts its steps on
 * the virtual clock; a wait then runs that clock, and the steps set events or end the program as
 * they fall due. The tables are shared under script_lock. Installing comes before adding scripts,
 * since it clears them.
 */
#include "os/osprocscript.h"

#include <signal.h>

#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <strings.h>

#include "os/osclock.h"
#include "os/osproc.h"
#include "os/ossync.h"

namespace {

// One slot of the process table. The generation outlives a close, which is how a handle from an
// earlier use of the slot is told apart.
struct script_process_t {
    bool used = false;
    uint32_t generation = 0;
    bool ended = false;
    int code = 0;
    int signal = 0;
};

// One step waiting for its time on the counter.
struct pending_step_t {
    os_process_t process;
    os_script_step_t step;
    // An owned copy of the step's event name, so the step's own pointer need not outlive the
    // start.
    std::string event;
};

struct case_blind_t {
    bool operator()(const std::string &a, const std::string &b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

std::recursive_mutex script_lock;
// Each program's scripts in the order its starts use them, found whatever the case of the name.
std::map<std::string, std::deque<std::vector<os_script_step_t>>, case_blind_t> scripts;
std::vector<os_script_start_t> starts;
std::array<script_process_t, OS_MAX_PROCESSES> processes;
// The clock holds pointers to these entries. A deque keeps them valid as more are added at the
// end, where a vector could move them.
std::deque<pending_step_t> pending;

// The slot plus one fills the low 8 bits and the generation the rest: slot 2 in generation 5 gives
// 0x503. No handle is therefore 0.
os_process_t handle_of(int slot) { return (processes[slot].generation << 8) | static_cast<uint32_t>(slot + 1); }

script_process_t *process_of(os_process_t process)
{
    int slot = static_cast<int>(process & 0xFF) - 1;
    if (slot < 0 || slot >= OS_MAX_PROCESSES || !processes[slot].used || handle_of(slot) != process)
        return nullptr;
    return &processes[slot];
}

void run_step(void *arg)
{
    std::lock_guard<std::recursive_mutex> hold(script_lock);
    const pending_step_t &due = *static_cast<pending_step_t *>(arg);
    // A program that was closed or has ended leaves its later steps behind; they are dropped here,
    // even when another program has taken the slot.
    script_process_t *process = process_of(due.process);
    if (!process || process->ended)
        return;
    if (due.step.set_event) {
        os_handle_t event = os_event_open(due.event.c_str());
        os_event_set(event);
        os_event_close(event);
    } else {
        process->ended = true;
        process->code = due.step.signal ? 1 : due.step.exit_code;
        process->signal = due.step.signal;
    }
}

bool script_start(const char *command_line, const char *working_folder, os_process_t *process)
{
    std::lock_guard<std::recursive_mutex> hold(script_lock);
    // Recorded before the program is looked up, so failed starts are listed too.
    starts.push_back({command_line ? command_line : "", working_folder ? working_folder : "",
                      static_cast<int64_t>(os_clock_now_ms())});
    std::vector<std::string> words = os_command_line_split(command_line);
    // For a bare name the search gives npos, and npos + 1 is 0, so the whole word is kept.
    std::string program = words.empty() ? "" : words[0].substr(words[0].find_last_of("\\/:") + 1);
    auto script = scripts.find(program);
    if (script == scripts.end()) {
        os_process_set_error("cannot find the program \"%s\"", program.c_str());
        return false;
    }
    // Copied before the pop destroys it. The last script stays: with two scripts, a third start
    // plays the second again.
    std::vector<os_script_step_t> steps = script->second.front();
    if (script->second.size() > 1)
        script->second.pop_front();
    int slot = 0;
    while (slot < OS_MAX_PROCESSES && processes[slot].used)
        slot++;
    if (slot == OS_MAX_PROCESSES) {
        os_process_set_error("too many scripted programs");
        return false;
    }
    processes[slot] = script_process_t{true, (processes[slot].generation + 1) & 0xFFFFFF, false, 0};
    *process = handle_of(slot);
    // Step times all count from this one reading, not from the step before: steps at 5000 and
    // 20000 end the program at 20000, not 25000.
    int64_t now;
    os_query_counter(&now);
    for (const os_script_step_t &step : steps) {
        pending.push_back({*process, step, step.set_event ? step.set_event : ""});
        os_clock_at(now + os_ms_to_ticks(step.after_ms), run_step, &pending.back());
    }
    return true;
}

// The clock's stop condition. The argument is the handle itself, cast to a pointer; a handle
// closed meanwhile counts as ended, so the wait stops.
bool ended(void *arg)
{
    std::lock_guard<std::recursive_mutex> hold(script_lock);
    script_process_t *process = process_of(static_cast<os_process_t>(reinterpret_cast<uintptr_t>(arg)));
    return !process || process->ended;
}

uint32_t script_wait(os_process_t process, uint32_t timeout_ms)
{
    void *arg = reinterpret_cast<void *>(static_cast<uintptr_t>(process));
    {
        // Held for the check only, so other threads can use the tables while the clock runs.
        std::lock_guard<std::recursive_mutex> hold(script_lock);
        if (!process_of(process))
            return OS_PROCESS_WAIT_FAILED;
    }
    if (ended(arg))
        return OS_PROCESS_ENDED;
    bool endless = timeout_ms == 0xFFFFFFFFu;
    if (os_clock_run_virtual(endless ? -1 : os_ms_to_ticks(timeout_ms), ended, arg))
        return OS_PROCESS_ENDED;
    if (endless) {
        fprintf(stderr, "scripted program waited for without limit never ends\n");
        return OS_PROCESS_WAIT_FAILED;
    }
    return OS_PROCESS_TIMEOUT;
}

bool script_exit_code(os_process_t process, int *code)
{
    std::lock_guard<std::recursive_mutex> hold(script_lock);
    script_process_t *p = process_of(process);
    if (!p || !p->ended)
        return false;
    *code = p->code;
    return true;
}

// Ends a scripted program that still runs with `code`, killed by `signal` (0: it left itself).
bool end_script(os_process_t process, int code, int signal)
{
    std::lock_guard<std::recursive_mutex> hold(script_lock);
    script_process_t *p = process_of(process);
    if (!p)
        return false;
    // A program that has already ended keeps its own code and signal, and the call still succeeds.
    if (!p->ended) {
        p->ended = true;
        p->code = code;
        p->signal = signal;
    }
    return true;
}

bool script_terminate(os_process_t process, int code) { return end_script(process, code, SIGKILL); }

// A scripted program leaves at once when asked, as our programs do.
bool script_ask_end(os_process_t process) { return end_script(process, 128 + SIGTERM, 0); }

void script_close(os_process_t process)
{
    // Steps still queued are left alone; run_step finds no process for them.
    std::lock_guard<std::recursive_mutex> hold(script_lock);
    if (script_process_t *p = process_of(process))
        p->used = false;
}

int script_killed_by(os_process_t process)
{
    std::lock_guard<std::recursive_mutex> hold(script_lock);
    script_process_t *p = process_of(process);
    return p && p->ended ? p->signal : 0;
}

const os_process_ops_t script_ops = {script_start,     script_wait,  script_exit_code, script_terminate,
                                     script_close,     script_killed_by, script_ask_end};

}  // namespace

void os_script_install()
{
    std::lock_guard<std::recursive_mutex> hold(script_lock);
    scripts.clear();
    starts.clear();
    for (script_process_t &p : processes)
        p.used = false;
    os_clock_use_virtual(0); // forgets the steps still queued, which point into `pending`
    pending.clear();
    os_process_set_ops(&script_ops);
}

void os_script_remove() { os_process_set_ops(nullptr); }

// Empty steps make a program that starts and runs until it is terminated or asked to end.
void os_script_program(const char *program, const std::vector<os_script_step_t> &steps)
{
    std::lock_guard<std::recursive_mutex> hold(script_lock);
    scripts[program].push_back(steps);
}

// Refers to the live list, which later starts extend and the next install empties.
const std::vector<os_script_start_t> &os_script_starts() { return starts; }
