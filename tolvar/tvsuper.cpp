// Start and supervision: the game is started from its folder and watched for ever; its exit code
// says what comes next (restart, diagnostics, back to the DIP check). The diagnostics' exit code
// may hand the machine over to the updater. Every start and end goes into "sane.log".
#include "tolvar/tvsuper.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "os/osclock.h"
#include "os/osfile.h"
#include "os/osmachine.h"
#include "os/osproc.h"
#include "os/osreg.h"
#include "os/ossync.h"
#include "services/tvclear.h"
#include "services/tvcoin.h"
#include "services/tvgames.h"
#include "services/tvio.h"
#include "services/tvlog.h"
#include "services/tvreg.h"

namespace {

constexpr const char *DIAG_FOLDER = "\\Tavren Games\\Diagnostics";
constexpr const char *DIAG_PROGRAM = "diag.exe";
constexpr const char *LAUNCHER = "launcher.exe";
constexpr const char *LAUNCHER_FOLDER = "c:\\WINNT\\";
constexpr int WAIT_AFTER_MS = 1000;
constexpr int WATCHDOG_POLL_MS = 10;
constexpr int START_POLL_MS = 100;  // how soon the start wait sees a game that ended, or a stop
constexpr int NICE_HIGHEST = -5;
constexpr uint16_t DIP_DIAGNOSTICS = 0x0001;  // DIP switch 1 of bank S2, active low

std::atomic<bool> shutdown_flag, rebooting, stopped, once, start_failure_ends;
std::atomic<bool> ending;  // tolvar is stopped by its user: the client is ended, its end logged
std::atomic<os_process_t> p_info;
std::atomic<os_process_t> asked_to_end;  // the client asked last: each one is asked once
uint32_t kill_event;

// The supervision thread says here that it has ended (after a stop: the client's end logged).
std::mutex supervision_lock;
std::condition_variable supervision_ended;
bool supervision_done;

tvsuper_exit_hook_t exit_hook = os_exit_process;  // the service threads never stop

struct command_t {  // room for any folder and program name
    char working[OS_MAX_PATH + 4];
    char line[OS_MAX_PATH + TV_GAME_NAME_SIZE + 8];
};

// The working folder "c:<folder>\" and the command line "\"c:<folder>\<program>\"".
void make_command(const char *folder, const char *program, command_t *c)
{
    snprintf(c->working, sizeof c->working, "c:%s\\", folder);
    snprintf(c->line, sizeof c->line, "\"c:%s\\%s\"", folder, program);
}

void wait_ms(int ms) { os_sleep_ticks(os_ms_to_ticks(ms)); }

bool start(const command_t &c, const char *who)
{
    os_process_t started;
    if (os_process_start(c.line, c.working, &started)) {
        p_info = started;
        return true;
    }
    fprintf(stderr, "%s: cannot start %s: %s\n", who, c.line, os_process_error());
    p_info = OS_NO_PROCESS;
    return false;
}

void close_process()
{
    if (p_info != OS_NO_PROCESS)
        os_process_close(p_info);
    p_info = OS_NO_PROCESS;
}

// Asks the client to end, once: a second request would find it on its way out. Any thread.
void ask_end(os_process_t client)
{
    if (client == OS_NO_PROCESS || asked_to_end.exchange(client) != client)
        os_process_ask_end(client);  // no client: refused harmlessly
}

// Ends the client as its user would (as Escape or closing its window does), so that it writes
// what it holds and says so; killed only when it has not ended in time, or is deaf to the
// request. Any thread.
void end_client(os_process_t client)
{
    ask_end(client);
    if (os_process_wait(client, TV_CLIENT_END_WAIT_MS) == OS_PROCESS_TIMEOUT &&
        (!os_process_heeds_end(client) || os_process_wait(client, TV_CLIENT_ENDING_WAIT_MS) == OS_PROCESS_TIMEOUT))
        os_process_terminate(client, 1);
}

// Waits for the client's end. A stop of tolvar (while it waits) ends the client first.
void wait_for_client()
{
    while (os_process_wait(p_info, WAIT_AFTER_MS) == OS_PROCESS_TIMEOUT)
        if (ending)
            end_client(p_info);
}

void say_supervision_ended()
{
    std::lock_guard<std::mutex> hold(supervision_lock);
    supervision_done = true;
    supervision_ended.notify_all();
}

// After every end of a client: nothing it left behind (TEST state, the kill event, the coin
// lock) outlives it.
void client_ended()
{
    tvio_client_ended();
    if (kill_event)
        os_event_reset(kill_event);
}

// The exit code of the ended program; one that cannot be read is taken as `fallback`, and a
// program still running then is ended, so that no second one starts beside it.
int exit_code_of(const char *who, int fallback)
{
    int code;
    if (os_process_exit_code(p_info, &code))
        return code;
    fprintf(stderr, "%sGetExitCodeProcess() failed - %s\n", who, os_process_error());
    os_process_terminate(p_info, fallback);
    return fallback;
}

// A game or diagnostics that a killed tolvar left behind would run on beside ours, on the same
// board and files. (The launcher outlives tolvar by design: it is never a stray.)
void end_strays(const char *folder, const char *program)
{
    command_t c;
    make_command(folder, program, &c);
    if (int strays = os_process_end_strays(c.line, c.working, TV_CLIENT_END_WAIT_MS))
        fprintf(stderr, "tolvar: %s left running on this cabinet (%d) ended\n", program, strays);
}

bool dip_diagnostics() { return !(tvio_dip_switches() & DIP_DIAGNOSTICS); }

// Update or revert done: the board's watchdog armed, then the updater takes over.
void hand_over()
{
    const tvio_board_t *board = tvio_board();
    board->io_setCommWatchDogState(1);
    uint32_t state = 0;
    for (int waited = 0;; waited += WATCHDOG_POLL_MS) {
        board->io_getCommWatchDogState(&state);
        if (state)
            break;
        if (waited >= TV_WATCHDOG_WAIT_MS) {
            fprintf(stderr, "run_diags: the I/O board never reported its watchdog armed\n");
            break;
        }
        wait_ms(WATCHDOG_POLL_MS);
    }
    wait_ms(100);
    os_process_t launcher;
    if (os_process_start(LAUNCHER, LAUNCHER_FOLDER, &launcher))
        os_process_close(launcher);
    else
        fprintf(stderr, "run_diags: cannot start %s: %s\n", LAUNCHER, os_process_error());
    tolvar_end(0);
}

}  // namespace

// The supervision thread. Without the reboot nothing can go on (the game failed its start):
// tolvar says so and ends, instead of serving the coins with no game.
int shutdown_system()
{
    if (!os_reboot()) {
        fprintf(stderr, "%s\n", TV_REBOOT_FAILED);
        log_said(TV_REBOOT_FAILED);
        tolvar_end(TV_REBOOT_FAILED_EXIT);
        return 0;
    }
    rebooting = true;  // the thread that asked does nothing more
    return 1;
}

// Waits for the game's start-up event; stops waiting when the game has ended (it failed its
// start), and a stop of tolvar ends the game.
bool game_started_up(os_handle_t init)
{
    for (int waited = 0; waited < TV_GAME_INIT_WAIT_MS; waited += START_POLL_MS) {
        if (os_event_wait(init, START_POLL_MS) == OS_WAIT_OBJECT_0)
            return true;
        int code;
        if (ending)
            end_client(p_info);
        if (os_process_exit_code(p_info, &code))
            return false;
    }
    return false;
}

// "sane.log" and stderr say what the game's own lines said on its terminal: its code, and its
// reason where it gave one.
void say_ended_in_start(const char *line, int code)
{
    std::string why = os_process_why(p_info);
    char text[OS_MAX_PATH + 600];
    snprintf(text, sizeof text, "%s ended in its start with exit code %d%s%s", line, code, why.empty() ? "" : ": ",
             why.c_str());
    fprintf(stderr, "run_game: %s\n", text);
    log_said(text);
}

// A second of the game's uptime. It waits for no other program holding the store, so that the
// game's end is seen within a second: a second refused is stored with the next.
void count_uptime()
{
    os_reg_patience_t brief(TV_COUNT_PATIENCE_MS);
    increment_audit_key(GAME_UPTIME);
}

// The reason an abnormal end gave (none: nothing said), under the line that logged the end.
void log_why(const char *who, const std::string &why)
{
    if (!why.empty())
        log_said((std::string(who) + " ended: " + why).c_str());
}

int run_game(const char *folder, const char *program)
{
    finish_clear_all();  // a Clear ALL cut short, before the game reads its audits
    command_t c;
    make_command(folder, program, &c);
    shutdown_flag = false;
    os_handle_t init = os_event_create(TVIO_INIT_EVENT, nullptr);
    bool started = start(c, "run_game");
    int result = started;
    for (int left = TV_GAME_START_RETRIES; init;) {
        result = 0;
        if (!started)
            break;
        if (game_started_up(init)) {
            result = 1;
            break;
        }
        int code;
        if (!os_process_exit_code(p_info, &code)) {
            log_start_exit(LOG_GAME_INIT_REBOOT, c.line);
            os_process_terminate(p_info, 1);  // nothing of it outlives it, its outputs off
            client_ended();
            shutdown_system();
            shutdown_flag = true;
            break;
        }
        log_start_exit(LOG_GAME_INIT_FAILED, c.line);
        say_ended_in_start(c.line, code);
        if (ending)
            break;
        if (start_failure_ends) {
            tolvar_end(code);
            break;
        }
        if (left-- == 0)
            break;
        close_process();
        wait_ms(WAIT_AFTER_MS);  // a game that dies at once is not restarted in a hot loop
        started = !ending && start(c, "run_game");
    }
    if (init)
        os_event_close(init);
    if (!result)
        close_process();
    return result;
}

int run_diags()
{
    command_t c;
    make_command(DIAG_FOLDER, DIAG_PROGRAM, &c);
    bool started = false;
    for (int attempt = 0; attempt < TV_DIAG_START_TRIES && !started; attempt++)
        started = start(c, "run_diags");
    int result = 0;
    if (!started) {
        log_start_exit(LOG_DIAG_START_FAILED, nullptr);
    } else {
        tvio_set_game_state(TVIO_GAME_DIAGNOSTICS);
        log_start_exit(LOG_DIAG_STARTED, nullptr);
        wait_for_client();
        // Unreadable, killed by a signal (which reads 1) or ended by a stop of tolvar: abnormal,
        // never taken for an update.
        int code = exit_code_of("run_diags: ", 255);
        if (os_process_killed_by(p_info))
            code = 255;
        std::string why = os_process_why(p_info);
        close_process();
        // However they ended, the diagnostics may have changed pricing and credits: the store's
        // stand, never the ones held before them.
        coin_reinit_all();
        if (code == 0) {
            log_start_exit(LOG_DIAG_NORMAL_EXIT, nullptr);
            result = 1;
        } else if ((code == 1 || code == 2) && !ending) {
            log_start_exit(code == 1 ? LOG_DIAG_UPDATE_EXIT : LOG_DIAG_REVERT_EXIT, nullptr);
            hand_over();
        } else {
            log_start_exit(LOG_DIAG_ABNORMAL_EXIT, nullptr);
            log_why("Diagnostics", why);
        }
    }
    client_ended();
    return result;
}

void start_game_thread()
{
    struct ended_t {
        ~ended_t() { say_supervision_ended(); }
    } ended;
    log_start_exit(LOG_TOLVAR_POWERED_UP, "Tolvar");
    wait_ms(WAIT_AFTER_MS);
    end_strays(DIAG_FOLDER, DIAG_PROGRAM);
    char folder[OS_MAX_PATH], program[TV_GAME_NAME_SIZE];
    if (!get_boot_directory(folder, sizeof folder) || !get_executable(folder, program, sizeof program)) {
        log_start_exit(LOG_NO_GAME, nullptr);
        if (shutdown_flag)
            shutdown_system();
        return;  // only the I/O board and the coins are served
    }
    end_strays(folder, program);
    bool started_before = false, check_dip = true;
    while (!stopped && !ending) {
        if (check_dip && dip_diagnostics()) {
            run_diags();
            wait_ms(WAIT_AFTER_MS);
            if (stopped || ending)
                break;
        }
        check_dip = true;
        if (!run_game(folder, program)) {
            if (rebooting)
                return;
            wait_ms(WAIT_AFTER_MS);  // a start that fails is not retried in a hot loop
            continue;
        }
        log_start_exit(started_before ? LOG_GAME_RESTARTED : LOG_GAME_STARTED, program);
        started_before = true;
        // The start's own handle: the game cannot be lost track of and started twice. A stop
        // of tolvar ends the game, and its end is logged as any other.
        while (!stopped && os_process_wait(p_info, WAIT_AFTER_MS) == OS_PROCESS_TIMEOUT) {
            if (ending)
                end_client(p_info);
            else
                count_uptime();
        }
        if (stopped)
            break;
        int code = exit_code_of("", 1);
        std::string why = os_process_why(p_info);
        close_process();
        client_ended();
        if (code == 1) {
            log_start_exit(LOG_GAME_ABNORMAL_EXIT, program);
            log_why(program, why);
            printf("%s - Exited without requesting exit from QEL %x\n", program, code);
            fflush(stdout);
            if (ending)
                break;
            wait_ms(WAIT_AFTER_MS);
            check_dip = false;
        } else if (code == 2) {
            log_start_exit(LOG_DIAG_REQUEST, program);
            printf("%s - Exited with Diagnostic request to QEL %x\n", program, code);
            fflush(stdout);
            if (ending)
                break;
            run_diags();
            wait_ms(WAIT_AFTER_MS);
            check_dip = false;
        } else {
            log_start_exit(LOG_GAME_NORMAL_EXIT, program);
            printf("%s - Exited with QEL notification %x\n", program, code);
            fflush(stdout);
            if (once)
                tolvar_end(code);
        }
    }
    close_process();
}

void qel_uptime_thread()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), NICE_HIGHEST);  // refused unless allowed
    while (!stopped) {
        wait_ms(TV_UPTIME_STEP_MS);
        if (stopped)
            break;
        uint32_t uptime;
        if (get_audit_key(QEL_UPTIME, &uptime) == 0)  // a failed read must not write 10 over it
            set_audit_key(QEL_UPTIME, uptime + TV_UPTIME_STEP_MS / 1000);
    }
}

int show_bitmap(int flag)
{
    (void)flag;
    std::thread(start_game_thread).detach();
    std::thread(qel_uptime_thread).detach();
    return 1;
}

tvsuper_exit_hook_t tvsuper_set_exit_hook(tvsuper_exit_hook_t hook)
{
    tvsuper_exit_hook_t previous = exit_hook;
    exit_hook = hook ? hook : os_exit_process;
    return previous;
}

void tolvar_end(int code)
{
    tvio_end_service();  // a service credit not stored is said, however tolvar ends
    exit_hook(code);
    stopped = true;
}

void tvsuper_set_once(bool on) { once = on; }

void tvsuper_set_start_failure_ends(bool on) { start_failure_ends = on; }

void tvsuper_set_kill_event(uint32_t event) { kill_event = event; }

void tvsuper_end_client()
{
    ending = true;
    ask_end(p_info);  // a stale handle is refused harmlessly; the supervision does the rest
    std::unique_lock<std::mutex> hold(supervision_lock);
    supervision_ended.wait_for(
        hold, std::chrono::milliseconds(TV_CLIENT_END_WAIT_MS + TV_CLIENT_ENDING_WAIT_MS + 2 * WAIT_AFTER_MS),
        [] { return supervision_done; });
}

void tvsuper_stop() { stopped = true; }

void tvsuper_reset()
{
    shutdown_flag = rebooting = stopped = once = start_failure_ends = ending = false;
    supervision_done = false;
    close_process();
    asked_to_end = OS_NO_PROCESS;
    kill_event = 0;
    exit_hook = os_exit_process;
}
