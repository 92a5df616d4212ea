// tolvar ROOT [--board-log FILE]: the core services program on the cabinet ROOT. For now it
// brings up the coins and the I/O service and serves them; the game's start and supervision
// join it later.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/osmachine.h"
#include "os/ossync.h"
#include "tolvar/tvcoin.h"
#include "tolvar/tvio.h"
#include "tolvar/tvreg.h"

namespace {

const char *program;

void usage()
{
    fprintf(stderr, "usage: tolvar ROOT [--board-log FILE]\n");
    exit(2);
}

void show_status(const char *text)
{
    fprintf(stderr, "%s: %s\n", program, text);
}

}  // namespace

int main(int argc, char **argv)
{
    program = argv[0];
    const char *board_log = nullptr;
    if (argc != 2 && !(argc == 4 && strcmp(argv[2], "--board-log") == 0))
        usage();
    if (argc == 4)
        board_log = argv[3];
    os_cabinet_use(argv[1]);
    bool existed = false;
    os_handle_t exists = os_mutex_create(TVIO_EXISTS_MUTEX, true, &existed);
    if (!exists || existed)
        return 0;  // only one runs
    if (!tvio_map_blocks(program))
        return 1;
    coin_init_all();
    audit_power_on();
    bool kill_existed;
    tvio_set_kill_event(os_event_create(TVIO_KILL_EVENT, &kill_existed));
    tvio_set_status_hook(show_status);
    tvio_load_library(program, TVIO_LIBRARY, 0);
    if (board_log && tvio_board()->open_log && !tvio_board()->open_log(board_log))
        return 1;
    if (!tvio_publish(program))
        return 1;
    load_adc_limits();
    update_watchdog_history();
    tvio_reconcile_coins();
    if (!tvio_start_threads(program))
        return 1;
    for (;;)
        pause();  // the program lives on in its threads
}
