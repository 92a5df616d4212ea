// Coins, credits and the board as the core services serve them. When `tolvar` runs, `vemko` is
// a client of its shared blocks, and the game's own board (keys, joysticks, script) forwards its
// switches, channels and coins to the board `tolvar` serves. Otherwise the same service runs in
// this program on the virtual board, its blocks in plain memory, once a pass.
// The game's side of the start contract: "GameInitEvent" set after the first pass, and
// "GameKillEvent" looked at every pass: when set, the game ends with exit code 2.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "iolib/vboard.h"
#include "os/osmachine.h"
#include "os/osproc.h"
#include "os/ossync.h"
#include "services/tvclient.h"
#include "services/tvcoin.h"
#include "services/tvio.h"
#include "services/tvreg.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "vkint.h"

namespace {

constexpr int STEP_EXCHANGE_WAIT_MS = 500;  // headless runs wait for each exchange, within reason

// The game's own board still runs its script and socket; what they do goes on to `tolvar`.
void client_get(io_input_t *inputs)
{
    io_input_t own;
    vboard_get(&own);
    if (vemko_step_mode())
        vboard_forward_wait(STEP_EXCHANGE_WAIT_MS);
    tvclient_snapshot(inputs, vemko_step_mode() ? STEP_EXCHANGE_WAIT_MS : 0);
}

bool service_started;
bool serving_here;  // the service runs in this program
bool init_signalled;
os_handle_t kill_event;  // tolvar's, or the in-process service's own

vemko_exit_hook_t exit_hook = os_exit_process;

// The in-process service comes up at the first pass: a game that stops before any pass (no
// data) leaves the registry alone.
void start_service()
{
    service_started = true;
    tvio_reset();
    tvio_set_board(&tvio_virtual_board);
    check_coin_audits();
    coin_init_all();
    tvio_reconcile_coins();
    tvclient_use_blocks(tvio_outbound(), tvio_inbound(), tvio_coin_count());
    kill_event = os_event_create(TVIO_KILL_EVENT, nullptr);
    tvio_set_kill_event(kill_event);
}

void service_get(io_input_t *inputs)
{
    if (!service_started)
        start_service();
    tvio_word(tvio_inbound()->request).store(1);
    tvio_direct_pass();
    tvio_coin_pass();
    tvclient_snapshot(inputs, 0);
}

void blocks_put(const io_output_t *outputs) { tvclient_write_outputs(outputs); }

const vemko_board_t client_board = {client_get, blocks_put};
const vemko_board_t service_board = {service_get, blocks_put};

}  // namespace

void vkcoin_start()
{
    serving_here = false;
    // Asked before the attach: a tolvar that dies from here on ends the game it started.
    bool started_by_tolvar = tvclient_end_with_tolvar();
    if (tvclient_attach()) {
        std::string socket = std::string(os_cabinet_root()) + "/WINNT/board.sock";
        vboard_forward(socket.c_str());
        vemko_set_board(&client_board);
        kill_event = os_event_open(TVIO_KILL_EVENT);
        fprintf(stderr, "vemko: board and coins served by tolvar\n");
        return;
    }
    if (started_by_tolvar) {  // gone in the game's load: it ends as it would later, never runs alone
        fprintf(stderr, "vemko: the tolvar that started the game has gone: the game ends\n");
        raise(SIGTERM);
        return;
    }
    service_started = false;
    serving_here = true;
    vemko_set_board(&service_board);
}

bool vkcoin_served_by_tolvar() { return !serving_here && tvclient_attached(); }

void vkcoin_stop()
{
    serving_here = false;
    vboard_forward(nullptr);
    tvclient_detach();
    if (service_started) {
        tvio_end_service();  // a service credit pressed and not stored is said
        tvio_set_kill_event(0);
    }
    if (kill_event)
        os_event_close(kill_event);
    kill_event = OS_NO_HANDLE;
    init_signalled = false;
}

void vkcoin_pass_end()
{
    if (!init_signalled) {
        init_signalled = true;
        if (os_handle_t init = os_event_open(TVIO_INIT_EVENT)) {
            os_event_set(init);
            os_event_close(init);
        }
    }
    if (kill_event && os_event_wait(kill_event, 0) == OS_WAIT_OBJECT_0) {
        fprintf(stderr, "vemko: asked to end for the diagnostics\n");
        force_cmos_update();
        exit_hook(2);
    }
}

vemko_exit_hook_t vemko_set_exit_hook(vemko_exit_hook_t hook)
{
    vemko_exit_hook_t previous = exit_hook;
    exit_hook = hook ? hook : os_exit_process;
    return previous;
}

// Only the request pass: the board's inputs and coins stay for the next vemko pass, so no
// switch edge is read where the game would not see it.
void vemko_serve_coins()
{
    if (serving_here) {
        if (!service_started)
            start_service();
        tvio_coin_pass();
    } else if (tvclient_attached() && vemko_step_mode()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void get_coin_credits(coin_credits_t *record) { *record = *tvclient_get_coin_credits(); }

uint32_t get_coins_waiting() { return tvclient_coins_waiting(); }

int withdraw_subtract_credits() { return tvclient_withdraw_subtraction(); }

uint32_t get_credits_subtracting() { return tvclient_credits_subtracting(); }

void get_pricing(pricing_values_t *record) { *record = *tvclient_get_pricing(); }

TVCLIENT_COIN_CALLS(TVCLIENT_FORWARD)

