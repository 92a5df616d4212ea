// Scripted programs for tests of code that starts and supervises programs: installed in
// place of the real processes, they run on the virtual counter. A script is a list of steps
// at times after the start: set a named event, or end with an exit code. A program whose
// script never ends hangs until terminated or asked to end (it then leaves with 128 + SIGTERM).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct os_script_step_t {
    int64_t after_ms;
    const char *set_event;  // the event to set; nullptr: end with exit_code
    int exit_code;
    int signal = 0;  // with exit_code: killed by this signal (the code then reads 1)
};

struct os_script_start_t {
    std::string command_line;
    std::string working_folder;
    int64_t at_ms;  // on the counter
};

// Installs the scripted table on a fresh virtual counter at 0, forgetting earlier scripts and
// starts; remove goes back to the real processes.
void os_script_install();
void os_script_remove();
// Queues a script for the next start of `program` (the command line's program file name,
// ignoring case and folders); the last script queued serves every later start too. A program
// with no script cannot be started.
void os_script_program(const char *program, const std::vector<os_script_step_t> &steps);
// Every start asked for, in order, including the failed ones.
const std::vector<os_script_start_t> &os_script_starts();
