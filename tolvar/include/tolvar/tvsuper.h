// Start and supervision of the game and the diagnostics: the game's and the diagnostics' starts
// with their contracts (named events, exit codes), logged in "sane.log" with their audits, the
// reboot and the uptime counter. Functions give 1 for success, 0 for failure.
#pragma once
#include "os/osproc.h"
#include "services/tvlog.h"

constexpr int TV_GAME_INIT_WAIT_MS = 60000;
constexpr int TV_GAME_START_RETRIES = 3;  // further starts of a game that dies in start-up
constexpr int TV_DIAG_START_TRIES = 3;
constexpr int TV_UPTIME_STEP_MS = 10000;
constexpr int TV_WATCHDOG_WAIT_MS = 5000;  // for the board to report its watchdog armed
constexpr int TV_CLIENT_END_WAIT_MS = 2000;  // for a client asked to end, before it is killed
// More for a client that took the request, on its way out (its image written under load).
constexpr int TV_CLIENT_ENDING_WAIT_MS = 60000;

// The supervision thread's body: returns only when no game is installed, a reboot was started,
// tolvar_end was called (a reboot that failed too), or tvsuper_stop.
void start_game_thread();
int run_game(const char *folder, const char *program);
int run_diags();
// Asks the machine to reboot; 1 when it was asked. When it cannot be, says TV_REBOOT_FAILED on
// stderr and in "sane.log" and ends tolvar with TV_REBOOT_FAILED_EXIT (tolvar_end); 0.
constexpr const char *TV_REBOOT_FAILED = "tolvar: the machine cannot be rebooted; tolvar ends";
constexpr int TV_REBOOT_FAILED_EXIT = 1;
int shutdown_system();
// Every 10 s adds 10 to QEL_UPTIME, until tvsuper_stop.
void qel_uptime_thread();
// Starts the supervision and the uptime threads; 1.
int show_bitmap(int flag);

// Ends the whole program with `code` (after an update hand-over, or --once), the coin service
// ended first (tvio_end_service). Tests replace the end: the hook is called, then the
// supervision stops.
typedef void (*tvsuper_exit_hook_t)(int code);
tvsuper_exit_hook_t tvsuper_set_exit_hook(tvsuper_exit_hook_t hook);
void tolvar_end(int code);
// --once: the first game exit other than 1 and 2 ends the program with the game's code.
void tvsuper_set_once(bool once);
// A test run (--once, --headless): a game that ends before its start-up event ends the program
// with the game's code at once, instead of being started again.
void tvsuper_set_start_failure_ends(bool on);
void tvsuper_set_kill_event(uint32_t event);
// Tolvar is stopped by its user (Ctrl-C; main thread): the game or the diagnostics are asked
// once to end, killed when they have not ended within TV_CLIENT_END_WAIT_MS (within
// TV_CLIENT_ENDING_WAIT_MS more when they took the request), their end logged as any other
// (never as an update), and nothing more started. Returns once that is done (or the
// supervision is stuck beyond all waits).
void tvsuper_end_client();
// Stops the supervision and uptime loops at their next step (tests); tvsuper_reset forgets it.
void tvsuper_stop();
void tvsuper_reset();
