// tolvar ROOT [--headless] [--once] [--board-log FILE]: the core services program on the cabinet
// ROOT. It brings up the I/O service and the coins, then starts the default game and watches it.
// --once ends it with the game's code after the first game exit other than 1 and 2 (counted
// runs and tests); with --once or --headless a game that ends in its start ends it too, with the
// game's code; --board-log is the board library's output log.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/osclock.h"
#include "os/oscrashlog.h"
#include "os/osmachine.h"
#include "os/ospath.h"
#include "os/osproc.h"
#include "os/osreg.h"
#include "os/ossync.h"
#include "services/tvcoin.h"
#include "services/tvgames.h"
#include "services/tvio.h"
#include "services/tvreg.h"
#include "tolvar/tvdialog.h"
#include "tolvar/tvmixer.h"
#include "tolvar/tvsuper.h"

namespace {

constexpr int MODULE_NAME_SIZE = 256;
constexpr const char *TOLVAR_FOLDER = "\\Tavren Games\\Tolvar";
constexpr int NICE_ABOVE_NORMAL = -2, NICE_IDLE = 19;

char program[MODULE_NAME_SIZE + 1];

struct options_t {
    const char *root;
    bool headless;
    bool once;
    const char *board_log;
};

void usage()
{
    fprintf(stderr, "usage: tolvar ROOT [--headless] [--once] [--board-log FILE]\n");
    exit(2);
}

options_t parse_options(int argc, char **argv)
{
    options_t o{};
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--headless"))
            o.headless = true;
        else if (!strcmp(argv[i], "--once"))
            o.once = true;
        else if (!strcmp(argv[i], "--board-log") && i + 1 < argc)
            o.board_log = argv[++i];
        else if (argv[i][0] != '-' && !o.root)
            o.root = argv[i];
        else
            usage();
    }
    if (!o.root)
        usage();
    return o;
}

void wait_ms(int ms) { os_sleep_ticks(os_ms_to_ticks(ms)); }

bool change_folder(const char *windows_path)
{
    char path[OS_MAX_PATH];
    return os_path_to_host(windows_path, path, sizeof path) && chdir(path) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    options_t options = parse_options(argc, argv);
    // Stopped by its user (not on a cabinet): the main thread takes the signal and ends the game
    // with itself. Every thread started from here on keeps these blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stop_signals, s);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    os_cabinet_use(options.root);
    exc_install(1);
    tvdialog_set_headless(options.headless);
    tvsuper_set_once(options.once);
    tvsuper_set_start_failure_ends(options.once || options.headless);

    bool existed = false;
    os_handle_t exists = os_mutex_create(TVIO_EXISTS_MUTEX, true, &existed);
    if (!exists || existed) {
        if (exists)
            os_mutex_close(exists);
        fprintf(stderr, "%s: another tolvar runs on this cabinet\n", argv[0]);
        return 0;  // only one runs
    }
    if (!change_folder(TOLVAR_FOLDER))
        fprintf(stderr, "error\n");
    snprintf(program, sizeof program, "%s", argv[0]);
    _do_dialog(nullptr, "Waiting for communications from I/O Board");
    mixer_setup(program);
    if (!tvio_map_blocks(program))
        return 1;
    if (!check_coin_audits()) {
        fprintf(stderr, "%s\n", TV_NO_REGISTRY);
        log_no_registry();
    }
    coin_init_all();
    audit_power_on();
    os_handle_t kill_event = os_event_create(TVIO_KILL_EVENT, nullptr);
    tvio_set_kill_event(kill_event);
    tvsuper_set_kill_event(kill_event);
    setpriority(PRIO_PROCESS, 0, NICE_ABOVE_NORMAL);  // refused unless allowed
    tvio_set_status_hook(set_dialog_text);
    tvio_load_library(program, TVIO_LIBRARY, 0);
    if (options.board_log && tvio_board()->open_log && !tvio_board()->open_log(options.board_log))
        return 1;
    if (!tvio_publish(program))
        return 1;
    load_adc_limits();
    update_watchdog_history();
    tvio_reconcile_coins();
    if (!tvio_start_threads(program))
        return 1;
    wait_ms(100);
    set_dialog_text("Starting up");
    wait_ms(500);
    execute_default_game();
    show_bitmap(0);
    kill_dialog();
    setpriority(PRIO_PROCESS, 0, NICE_IDLE);
    int stop_signal = 0;
    while (sigwait(&stop_signals, &stop_signal) != 0) {
    }  // the program lives on in its threads
    // A stop is not held up by another writer of the store: each queued write (uptimes, coins,
    // the client's end logged) gives up within 0.5 s. A coin not stored stays on the board's
    // counters, credited by the next start; a service credit not stored is said.
    os_reg_hurry();
    tvsuper_end_client();
    tolvar_end(128 + stop_signal);
}
