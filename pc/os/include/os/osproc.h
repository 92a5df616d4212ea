// Programs started from Windows command lines: each in a process group of its own (its own
// console), with the environment of the starter. The calls go through a table that tests
// replace with scripted programs running on the virtual counter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

typedef uint32_t os_process_t;
constexpr os_process_t OS_NO_PROCESS = 0;
constexpr int OS_MAX_PROCESSES = 64;

// os_process_wait results (as os_event_wait's).
constexpr uint32_t OS_PROCESS_ENDED = 0;
constexpr uint32_t OS_PROCESS_TIMEOUT = 258;
constexpr uint32_t OS_PROCESS_WAIT_FAILED = 0xFFFFFFFFu;

// Starts `command_line` ("\"c:\\Tavren Games\\Snow\\snow.exe\"", "launcher.exe") in the
// Windows folder `working_folder` (nullptr: the current one). The program is the first word,
// mapped through the path layer; a name without a folder is looked for in this program's
// folder, the current folder, "C:\WINNT\system32" and "C:\WINNT". False, with the reason in
// os_process_error(), when it cannot be started.
bool os_process_start(const char *command_line, const char *working_folder, os_process_t *process);
// OS_PROCESS_ENDED, OS_PROCESS_TIMEOUT (on the virtual counter the counter moves on to the
// time-out) or OS_PROCESS_WAIT_FAILED. OS_INFINITE (0xFFFFFFFF) waits without limit.
uint32_t os_process_wait(os_process_t process, uint32_t timeout_ms);
// False while the process runs. Exit codes 0-255 as the program gave them; death by a signal
// reads as 1.
bool os_process_exit_code(os_process_t process, int *code);
// The signal that ended the process (SIGKILL cannot be caught, so a killed program leaves no
// exit code of its own; one terminated here reads SIGKILL too); 0 when it ended by itself or
// still runs.
int os_process_killed_by(os_process_t process);
// Kills the process; its exit code reads as `code`.
bool os_process_terminate(os_process_t process, int code);
// Asks the process to end by its own way out (SIGTERM; our programs leave with 128 + 15, their
// data written), as closing its window would. True when asked or already ended (then it is not
// signalled).
bool os_process_ask_end(os_process_t process);
// After os_process_ask_end: true when the process took the request (a handler of its own has it),
// so it is on its way out, however long writing its data takes; false when it ignores the
// request, has not taken it yet, or has ended.
bool os_process_heeds_end(os_process_t process);
// The reason the ended process gave for ending (os_process_say_why; the last one given), one
// line; empty when it gave none.
std::string os_process_why(os_process_t process);
void os_process_close(os_process_t process);
const char *os_process_error();

// In a started program: says on stderr why it ends (one line) and hands the line to its starter,
// which reads it with os_process_why. Any thread.
void os_process_say_why(const char *format, ...) __attribute__((format(printf, 1, 2)));
// In a program that os_process_start started: `signal_number` comes to it when its starter ends,
// at once when the starter has ended already (in this program's load). False, and nothing set,
// in a program started otherwise (by hand, by a test's own spawn).
bool os_process_end_with_starter(int signal_number);

// Ends every process but this one that runs the program of `command_line` in the Windows folder
// `working_folder` (one left running by a starter that was killed): asked to end, killed when it
// has not ended within `wait_ms`. Gives how many it ended. Looks at the real processes only.
int os_process_end_strays(const char *command_line, const char *working_folder, int wait_ms);

// Ends this program with `code`, from any thread (ExitProcess): output flushed, the quick-exit
// handlers run, no static object destroyed. Threads may still run (a game thread, a worker, a
// timer): a joinable std::thread destroyed at exit would end the program through std::terminate.
[[noreturn]] void os_exit_process(int code);
// A program that leaves by its own way out when it is asked to stop (SIGINT, SIGTERM, SIGHUP)
// catches them here and looks at os_stop_signal() (any thread): the signal received, else 0.
// Signals ignored when it started (nohup) stay ignored.
void os_stop_signals_catch();
int os_stop_signal();

// The words of a Windows command line, split by the C run-time's rules (the program's name by
// its own simpler rule: up to the closing quote, or up to a blank).
std::vector<std::string> os_command_line_split(const char *command_line);

// The table behind the calls above.
struct os_process_ops_t {
    bool (*start)(const char *command_line, const char *working_folder, os_process_t *process);
    uint32_t (*wait)(os_process_t process, uint32_t timeout_ms);
    bool (*exit_code)(os_process_t process, int *code);
    bool (*terminate)(os_process_t process, int code);
    void (*close)(os_process_t process);
    int (*killed_by)(os_process_t process);
    bool (*ask_end)(os_process_t process);
    bool (*heeds_end)(os_process_t process);
    std::string (*why)(os_process_t process);
};
// Installs `ops` (nullptr: the real processes); gives the table installed before.
const os_process_ops_t *os_process_set_ops(const os_process_ops_t *ops);
// Sets the reason os_process_error() gives (for tables of tests too).
void os_process_set_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
