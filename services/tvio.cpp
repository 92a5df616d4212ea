// The I/O service: the shared blocks, the board library and the two passes over them. Clients
// set `request` for an input snapshot and write the outputs and the coin requests; the service
// reads the inputs only when asked, passes the outputs and the coins every millisecond, and
// serves the coin requests on its second thread.
#include "services/tvio.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "iolib/vboard.h"
#include "os/osclock.h"
#include "os/osdll.h"
#include "os/osmachine.h"
#include "os/ossync.h"
#include "services/tvcoin.h"
#include "services/tvlog.h"

namespace {

constexpr int IDLE_LIMIT = 2500;  // passes without a request before the outputs go off
constexpr int TEST_SWITCH_NUMBER = 7;  // of the coin-door switches
constexpr uint8_t TEST_SWITCH = 1u << TEST_SWITCH_NUMBER;
constexpr int LOAD_RETRY_MS = 2000;
constexpr const char *ADC_KEY = "Software\\Tavren Games\\Tolvar\\ADC";
constexpr int NICE_TIME_CRITICAL = -10, NICE_HIGHEST = -5;

// ---- Fallbacks of the board library's functions ----
void io_dummy_put(const io_output_t *) {}
void click_coin_counter_dummy(uint16_t, uint16_t) {}
void io_dummy_get_coins(uint32_t *) {}
void io_dummy_setget_adc_minmax(const uint8_t *, const uint8_t *) {}
void io_dummy_get_adc_minmax(uint8_t *, uint8_t *) {}
void io_dummy_setCommWatchDogState(int) {}
void io_dummy_getCommWatchDogState(uint32_t *) {}
void io_dummy_get_watchdog_count(uint8_t *) {}

const tvio_board_t fallbacks = {io_dummy_get,
                                io_dummy_put,
                                click_coin_counter_dummy,
                                io_dummy_get_coins,
                                io_dummy_setget_adc_minmax,
                                io_dummy_get_adc_minmax,
                                io_dummy_setCommWatchDogState,
                                io_dummy_getCommWatchDogState,
                                io_dummy_get_watchdog_count,
                                nullptr,
                                nullptr,
                                nullptr};

uint16_t virtual_get(io_input_t *inputs)
{
    vboard_get(inputs);  // serves the socket and the script too
    return 0;
}

int virtual_open_log(const char *path) { return vboard_open_log_file(path); }

tvio_board_t board = fallbacks;
void (*status_hook)(const char *text);

tvio_blocks_t own_blocks;
outbound_data_t *outbound = &own_blocks.outbound;
inbound_data_t *inbound = &own_blocks.inbound;
coin_count_t *coin_count = &own_blocks.count;
tvio_blocks_t *shared_blocks;

// What the passes keep between them: the game's state as TEST takes it (TVIO_GAME_*), the idle
// passes, the coins read and the analog limits being learnt.
std::atomic<int> game_state;
std::atomic<uint32_t> clients_ended;
uint32_t kill_event;
int idle_count;
std::atomic<uint32_t> coins[TV_COIN_INPUTS];
uint8_t adc_mm[8];
int adc_minmax_state;
os_hkey_t hadc_key;

// Service credits taken from the client and not yet stored.
std::atomic<uint32_t> service_credits_taken;
// The coin thread's: the price it took off the block and has not yet stored or given up, the
// client that asked for it, and until when that client waits for it.
struct price_t {
    int16_t count;
    uint32_t client;
    double until;
};
price_t price;

std::atomic<bool> threads_stop;
std::thread direct_thread, coin_thread;

// The DIP and coin-door words of the last whole read (DIP in the high half), for the threads
// that read them outside the request handshake: the block itself is cleared and refilled by
// every read, and a word caught in between reads 0, every switch closed.
constexpr uint32_t SWITCHES_OPEN = 0xFFFFFFFF;
std::atomic<uint32_t> switch_words{SWITCHES_OPEN};
std::atomic<uint32_t> board_kind;  // likewise, the kind of the last whole read

// Copies the client's output image a byte at a time: the client may be writing it meanwhile.
void copy_outputs(io_output_t *to)
{
    for (int i = 0; i < IO_OUTPUT_BYTES; i++)
        to->bytes[i] = tvio_word(inbound->outputs.bytes[i]).load(std::memory_order_relaxed);
}

// The I/O thread only: the board's inputs into the block, and their switch words published.
void read_inputs()
{
    io_input_t fresh;
    board.io_get(&fresh);
    switch_words.store(static_cast<uint32_t>(fresh.dip_sw) << 16 | fresh.coin_sw);
    board_kind.store(fresh.io_board_kind);
    outbound->inputs = fresh;
}

// The I/O thread, or the supervisor once a client has ended: the client's output image off.
void switch_outputs_off()
{
    io_output_t off = io_outputs_off(board_kind.load());
    for (int i = 0; i < IO_OUTPUT_BYTES; i++)
        tvio_word(inbound->outputs.bytes[i]).store(off.bytes[i], std::memory_order_relaxed);
}

// The I/O thread only. Closed now, or closed since the last read: a tap between two reads is a
// press all the same.
bool test_closed(const io_input_t &inputs)
{
    return !(inputs.coin_sw & TEST_SWITCH) || inputs.coin_dip_close_count[TEST_SWITCH_NUMBER] != 0;
}

void put_outputs()
{
    io_output_t out;
    copy_outputs(&out);
    board.io_put(&out);
}

void say(const char *text)
{
    fputs(text, stdout);
    fflush(stdout);
}

// The I/O thread, or the start-up before it. Counted in the coin count before the client can read the inputs that came
// with them (the I/O thread clears `request` after this).
void coin_taken(int input, uint32_t n)
{
    coins[input].fetch_add(n);
    tvio_word(coin_count->waiting).fetch_add(n);
}

// The coin thread only: one coin credited; the count falls only after its credits are written.
void coin_credited(int input)
{
    coins[input].fetch_sub(1);
    tvio_word(coin_count->waiting).fetch_sub(1);
}

// F1: the fresh coins go through a private buffer and are added atomically. Only a coin that
// can be credited is taken: while the store fails, or while TEST or the diagnostics have the
// game, they stay on the board, to be counted once they can be.
void get_coins()
{
    if (coin_store_failing() || game_state.load() != TVIO_GAME_NORMAL)
        return;
    uint32_t fresh[TV_COIN_INPUTS] = {};
    board.io_get_coins(fresh);
    for (int i = 0; i < TV_COIN_INPUTS; i++)
        if (fresh[i])
            coin_taken(i, fresh[i]);
}

// The I/O thread (it never waits on the store, so TEST is seen however long a coin's store
// takes): TEST let go after it closed in a game asks the game to end.
void see_test_released()
{
    int closed = TVIO_GAME_TEST_CLOSED;
    if (!(switch_words.load() & TEST_SWITCH) || !game_state.compare_exchange_strong(closed, TVIO_GAME_TEST_RELEASED))
        return;
    if (kill_event)
        os_event_set(kill_event);
    say("entering test...\n");
}

// A service credit asked for is taken at once, so the client knows it is in hand while its
// store may wait, and counted: each press is a credit, however long the store of the ones before
// takes. The I/O thread or the coin thread, whichever comes first.
void take_service_credit()
{
    uint32_t asked = TVIO_SERVICE_CREDIT_ASKED;
    if (tvio_word(inbound->service_credit).compare_exchange_strong(asked, TVIO_SERVICE_CREDIT_TAKEN))
        service_credits_taken++;
}

// The coin thread only (or the service's end, once it has stopped): one service credit taken is
// stored; the word goes back to 0 once none is left to store (a press meanwhile marks it again).
// False when there was none, or the store refused it (it waits).
bool give_service_credit()
{
    take_service_credit();
    if (service_credits_taken.load() == 0 || !add_service_credit())
        return false;
    uint32_t taken = TVIO_SERVICE_CREDIT_TAKEN;
    if (service_credits_taken.fetch_sub(1) == 1)
        tvio_word(inbound->service_credit).compare_exchange_strong(taken, 0);
    return true;
}

void learn_adc_limits()
{
    uint16_t enable = tvio_word(inbound->adc_minmax_enable).load();
    if (adc_minmax_state == 0 && enable != 0) {
        memset(adc_mm, 0, sizeof adc_mm);
        board.io_set_adc_minmax(adc_mm, adc_mm + 4);
        adc_minmax_state = 1;
        say("getting new mins and maxes for adcs\n");
    } else if (adc_minmax_state == 1 && enable == 0) {
        board.io_get_adc_minmax(adc_mm, adc_mm + 4);
        if (hadc_key) {
            if (os_reg_set_value(hadc_key, nullptr, OS_REG_BINARY, adc_mm, sizeof adc_mm)) {
                os_reg_close_key(hadc_key);
                os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, ADC_KEY);
                hadc_key = 0;
            } else {
                os_reg_flush_key(hadc_key);
            }
        }
        board.io_set_adc_minmax(adc_mm, adc_mm + 4);
        adc_minmax_state = 0;
        say("setting new mins and maxes for adcs\n");
    }
}

// The coin thread only, the lock granted. The subtraction is taken off the block in one step, and
// only while it is still there: a client that withdrew it first (tvclient_withdraw_subtraction)
// has it back untaken, so both sides agree which came first. Published before that step and
// until it is stored or given up, so the client that finds it gone waits for it.
void take_subtraction()
{
    auto subtract = tvio_word(inbound->subtract_credits);
    auto subtracting = tvio_word(coin_count->subtracting);
    int16_t count = subtract.load();
    if (price.count != 0 || count == 0)
        return;
    subtracting.store(static_cast<uint16_t>(count));
    if (!subtract.compare_exchange_strong(count, 0)) {
        subtracting.store(0);
        return;
    }
    price = price_t{count, tvio_client(), os_clock_now_ms() + TVIO_PRICE_WAIT_MS};
}

// The price taken is still waited for: its client holds the lock, goes on, and still waits.
bool still_wanted()
{
    return tvio_word(inbound->coin_lock).load() != 0 && tvio_game_goes_on(price.client) &&
           os_clock_now_ms() < price.until;
}

// The coin thread only: the price taken is stored, or given up. One the store refused is asked
// again once the store answers, for as long as the game waits for it: a start into a store held
// a little less than that races, and is paid once.
void store_price()
{
    if (price.count == 0)
        return;
    bool stored = !coin_store_failing() && decrement_credits(price.count, price.client);
    if (stored) {
        printf("%d credits subracted\n", price.count);
        fflush(stdout);
    } else if (coin_store_failing() && still_wanted()) {
        return;
    }
    price.count = 0;
    tvio_word(coin_count->subtracting).store(0);
}

void serve_coin_lock()
{
    auto lock = tvio_word(inbound->coin_lock);
    auto subtract = tvio_word(inbound->subtract_credits);
    if (lock.load() == 1) {
        printf("inbound_data.subtract_credits is %d\n", subtract.exchange(0));
        fflush(stdout);
        lock.store(2);
    }
    if (lock.load() != 0)
        take_subtraction();
    store_price();
    if (lock.load() != 0)
        return;
    for (int i = 0; i < TV_COIN_INPUTS; i++) {
        if (coins[i].load() == 0)
            continue;
        if (!coin_sw_handler(i))
            break;  // not stored: it waits
        coin_credited(i);
    }
    give_service_credit();
}

void thread_priority(int nice_value)
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice_value);  // refused unless allowed
}

void loop(void (*pass)(), int nice_value)
{
    thread_priority(nice_value);
    while (!threads_stop.load()) {
        pass();
        os_sleep_ticks(os_ms_to_ticks(1));
    }
}

void direct_server()
{
    tvio_direct_start();
    loop(tvio_direct_pass, NICE_TIME_CRITICAL);
}

void coin_monitor() { loop(tvio_coin_pass, NICE_HIGHEST); }

// ctime's 24 characters, without its line feed.
void ctime_text(char *text, size_t size)
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    os_time_t t = os_local_time();
    snprintf(text, size, "%s %s %2d %02d:%02d:%02d %d", days[t.day_of_week % 7], months[(t.month + 11) % 12], t.day,
             t.hour, t.minute, t.second, t.year);
}

// The request served, or the idle loop's pass.
void exchange()
{
    auto request = tvio_word(inbound->request);
    if (request.load(std::memory_order_acquire) == 0) {
        idle_count++;
        put_outputs();
        get_coins();
        if (idle_count > IDLE_LIMIT) {
            switch_outputs_off();
            if (idle_count == IDLE_LIMIT + 1)
                say("No input data requests from game - disabling outputs\n");
        }
        return;
    }
    if (idle_count > IDLE_LIMIT)
        say("Input data request received from game - resending output data\n");
    read_inputs();
    int normal = TVIO_GAME_NORMAL;
    if (test_closed(outbound->inputs))
        game_state.compare_exchange_strong(normal, TVIO_GAME_TEST_CLOSED);
    put_outputs();
    get_coins();
    request.store(0, std::memory_order_release);
    idle_count = 0;
}

}  // namespace

uint16_t io_dummy_get(io_input_t *inputs)
{
    memset(inputs, 0, sizeof *inputs);
    inputs->player12_sw = inputs->player34_sw = inputs->coin_sw = inputs->dip_sw = 0xFFFF;
    memset(inputs->player_49way, 24, sizeof inputs->player_49way);
    inputs->io_board_kind = 1;
    return 0xFFFF;
}

const tvio_board_t tvio_virtual_board = {virtual_get,
                                         io_put,
                                         click_coin_counter,
                                         io_get_coins,
                                         io_set_adc_minmax,
                                         io_get_adc_minmax,
                                         io_setCommWatchDogState,
                                         io_getCommWatchDogState,
                                         io_get_watchdog_count,
                                         nullptr,  // its totals are this program's own
                                         virtual_open_log,
                                         io_get_meters};

void tvio_set_board(const tvio_board_t *b)
{
    tvio_board_t chosen = b ? *b : fallbacks;
    // Each missing function takes its fallback; the two of our own may stay missing.
    void **to = reinterpret_cast<void **>(&chosen);
    void *const *from = reinterpret_cast<void *const *>(&fallbacks);
    for (int i = 0; i < 9; i++)
        if (!to[i])
            to[i] = from[i];
    board = chosen;
}

const tvio_board_t *tvio_board() { return &board; }

bool tvio_board_has_totals() { return board.io_get_coin_totals != nullptr; }

void tvio_set_status_hook(void (*hook)(const char *text)) { status_hook = hook; }

bool tvio_load_library(const char *program, const char *name, int tries)
{
    char file[OS_MAX_PATH];
    snprintf(file, sizeof file, "%s.dll", name);
    os_dll_t *dll;
    for (int attempt = 1; !(dll = os_load_library(file)); attempt++) {
        fprintf(stderr, "%s: Could not load I/O library %s\n", program, file);
        if (status_hook)
            status_hook(TVIO_NO_BOARD);
        if (tries && attempt >= tries)
            return false;
        os_sleep_ticks(os_ms_to_ticks(LOAD_RETRY_MS));
    }
    // Loaded once, never freed. Ordinals 1 to 9 in order, then the three of the virtual board.
    tvio_board_t bound{};
    void **slots = reinterpret_cast<void **>(&bound);
    for (int ordinal = 1; ordinal <= TVIO_ORDINALS; ordinal++)
        slots[ordinal - 1] = os_get_ordinal(dll, ordinal);
    tvio_set_board(&bound);
    return true;
}

void tvio_use_blocks(outbound_data_t *out, inbound_data_t *in, coin_count_t *c)
{
    outbound = out ? out : &own_blocks.outbound;
    inbound = in ? in : &own_blocks.inbound;
    coin_count = c ? c : &own_blocks.count;
}

outbound_data_t *tvio_outbound() { return outbound; }

inbound_data_t *tvio_inbound() { return inbound; }

coin_count_t *tvio_coin_count() { return coin_count; }

bool tvio_map_blocks(const char *program)
{
    bool existed = false;
    shared_blocks = static_cast<tvio_blocks_t *>(os_shm_create(TVIO_SHARED_MEMORY, TVIO_SHARED_SIZE, &existed));
    if (!shared_blocks) {
        fprintf(stderr, "%s: Could not create the shared I/O blocks\n", program);
        return false;
    }
    shared_blocks->ptrs[0] = offsetof(tvio_blocks_t, outbound);
    shared_blocks->ptrs[1] = offsetof(tvio_blocks_t, inbound);
    shared_blocks->ptrs[2] = offsetof(tvio_blocks_t, count);
    shared_blocks->count = coin_count_t{};  // a service before this one may have left its count
    tvio_use_blocks(&shared_blocks->outbound, &shared_blocks->inbound, &shared_blocks->count);
    return true;
}

bool tvio_publish(const char *program)
{
    os_hkey_t base, key;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, TOLVAR_KEY, TOLVAR_CLASS, false, &base, nullptr) == OS_ERROR_SUCCESS) {
        os_reg_flush_key(base);
        os_reg_close_key(base);
    }
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, TVIO_IOBLOCK_KEY, TOLVAR_CLASS, true, &key, nullptr)) {
        fprintf(stderr, "%s: Failed to create registry key\n", program);
        return false;
    }
    uint32_t offset = offsetof(tvio_blocks_t, ptrs);
    if (os_reg_set_value(key, nullptr, OS_REG_DWORD, &offset, sizeof offset)) {
        fprintf(stderr, "%s: Failed to set registry key\n", program);
        os_reg_close_key(key);
        os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, TVIO_IOBLOCK_KEY);
        return false;
    }
    return true;  // the key stays open for the program's life
}

void load_adc_limits()
{
    uint8_t limits[8];
    memset(limits, 0xFF, sizeof limits);  // no limits learnt
    uint32_t disposition = 0;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, ADC_KEY, TOLVAR_CLASS, false, &hadc_key, &disposition))
        hadc_key = 0;
    bool keep = hadc_key != 0;
    if (keep && disposition == OS_REG_CREATED_NEW_KEY) {
        keep = os_reg_set_value(hadc_key, nullptr, OS_REG_BINARY, limits, sizeof limits) == OS_ERROR_SUCCESS;
    } else if (keep) {
        uint32_t size = sizeof limits;
        keep = os_reg_query_value(hadc_key, nullptr, nullptr, limits, &size) == OS_ERROR_SUCCESS && size == sizeof limits;
        if (!keep)
            memset(limits, 0xFF, sizeof limits);
    }
    if (hadc_key && !keep) {
        os_reg_close_key(hadc_key);
        os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, ADC_KEY);
        hadc_key = 0;
    } else if (hadc_key) {
        os_reg_flush_key(hadc_key);
    }
    board.io_set_adc_minmax(limits, limits + 4);
    board.io_setCommWatchDogState(0);
}

void update_watchdog_history()
{
    os_hkey_t key;
    uint32_t disposition = 0;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY, TOLVAR_CLASS, false, &key, &disposition))
        return;
    uint8_t now = 0;
    board.io_get_watchdog_count(&now);
    uint32_t total = 0;
    if (disposition != OS_REG_CREATED_NEW_KEY) {
        uint8_t stored = 0;
        uint32_t size1 = 1, size4 = 4;
        if (os_reg_query_value(key, "count", nullptr, &stored, &size1) || size1 != 1 ||
            os_reg_query_value(key, "total", nullptr, &total, &size4) || size4 != 4) {
            os_reg_close_key(key);
            os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY);
            return;
        }
        if (stored == now) {
            os_reg_close_key(key);
            return;
        }
        total += stored < now ? static_cast<uint32_t>(now - stored) : static_cast<uint32_t>(now - stored + 256);
    }
    char when[32];
    ctime_text(when, sizeof when);
    bool ok = os_reg_set_value(key, "count", OS_REG_BINARY, &now, 1) == OS_ERROR_SUCCESS &&
              os_reg_set_value(key, "total", OS_REG_BINARY, &total, 4) == OS_ERROR_SUCCESS &&
              os_reg_set_value(key, "date time", OS_REG_SZ, when, static_cast<uint32_t>(strlen(when) + 1)) ==
                  OS_ERROR_SUCCESS;
    os_reg_flush_key(key);
    os_reg_close_key(key);
    if (!ok)
        os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY);
}

void tvio_reconcile_coins()
{
    uint32_t serial = 0, totals[TV_COIN_INPUTS] = {};
    if (!tvio_board_has_totals()) {
        coin_set_counted(0, totals);
        return;
    }
    board.io_get_coin_totals(&serial, totals);
    uint32_t stored_serial, stored[TV_COIN_INPUTS], stored_meter;
    bool same_board = get_coin_totals(&stored_serial, stored, &stored_meter) == 0 && stored_serial == serial;
    for (int i = 0; same_board && i < TV_COIN_INPUTS; i++)
        same_board = stored[i] <= totals[i];
    uint32_t meters[IO_METERS] = {};
    if (board.io_get_meters)
        board.io_get_meters(meters);
    uint32_t meter = board.io_get_meters ? meters[TVIO_COIN_METER] : TV_METER_UNKNOWN;
    // A board never seen, or a record that fails its check: what the board counted before is
    // not ours to credit, nor its meter ours to click.
    if (!same_board) {
        coin_set_counted(serial, totals);
        coin_settle_meter(TV_METER_UNKNOWN, meter);
        set_coin_totals(serial, totals, meter);
        return;
    }
    coin_set_counted(serial, stored);
    coin_settle_meter(board.io_get_meters ? stored_meter : TV_METER_UNKNOWN, meter);
    for (int i = 0; i < TV_COIN_INPUTS; i++) {
        if (totals[i] == stored[i])
            continue;
        char line[96];
        snprintf(line, sizeof line, "coins of input %d handed out but not counted: %u", i, totals[i] - stored[i]);
        printf("%s\n", line);
        log_said(line);
        coin_taken(i, totals[i] - stored[i]);
    }
    fflush(stdout);
}

void tvio_set_game_state(int state) { game_state.store(state); }

int tvio_game_state() { return game_state.load(); }

uint32_t tvio_client() { return clients_ended.load(); }

bool tvio_game_goes_on(uint32_t client) { return clients_ended.load() == client && game_state.load() == TVIO_GAME_NORMAL; }

uint16_t tvio_dip_switches() { return static_cast<uint16_t>(switch_words.load() >> 16); }

void tvio_set_kill_event(uint32_t event) { kill_event = event; }

void tvio_client_ended()
{
    switch_outputs_off();  // a client killed or crashed could not switch them off itself
    clients_ended++;
    game_state.store(TVIO_GAME_NORMAL);
    tvio_word(inbound->coin_lock).store(0);
    tvio_word(inbound->subtract_credits).store(0);
    tvio_word(inbound->request).store(0);
}

void tvio_direct_start()
{
    read_inputs();
    os_sleep_ticks(os_ms_to_ticks(20));
    read_inputs();
    idle_count = IDLE_LIMIT;
}

void tvio_direct_pass()
{
    take_service_credit();
    exchange();
    see_test_released();
}

void tvio_coin_pass()
{
    if (tvio_word(inbound->flush_audits).load() != 0) {
        flush_audit_keys();
        tvio_word(inbound->flush_audits).store(0);
    }
    learn_adc_limits();
    coin_retry_store();
    serve_coin_lock();
    if (tvio_word(inbound->clear_all_units).load() != 0) {
        coin_drop_units(false);
        tvio_word(inbound->clear_all_units).store(0);
    }
    if (tvio_word(inbound->clear_bonus_units).load() != 0) {
        tvio_word(inbound->clear_bonus_units).store(0);
        coin_drop_units(true);
    }
}

bool tvio_start_threads(const char *program)
{
    threads_stop = false;
    try {
        direct_thread = std::thread(direct_server);
    } catch (const std::system_error &) {
        fprintf(stderr, "%s: Could not create direct access server\n", program);
        return false;
    }
    try {
        coin_thread = std::thread(coin_monitor);
    } catch (const std::system_error &) {
        fprintf(stderr, "%s: Could not create coin monitor\n", program);
        return false;
    }
    return true;
}

void tvio_stop_threads()
{
    threads_stop = true;
    if (direct_thread.joinable())
        direct_thread.join();
    if (coin_thread.joinable())
        coin_thread.join();
}

void tvio_end_service()
{
    tvio_stop_threads();
    while (give_service_credit()) {
    }
    if (uint32_t lost = service_credits_taken.load()) {
        char line[96];
        snprintf(line, sizeof line, "%s: %u", TVIO_SERVICE_CREDITS_LOST, lost);
        fprintf(stderr, "%s\n", line);
        log_said(line);
    }
}

void tvio_reset()
{
    tvio_stop_threads();
    service_credits_taken = 0;
    price = price_t{};
    game_state = TVIO_GAME_NORMAL;
    kill_event = 0;
    idle_count = 0;
    switch_words = SWITCHES_OPEN;
    board_kind = 0;
    for (std::atomic<uint32_t> &coin : coins)
        coin = 0;
    uint32_t none[TV_COIN_INPUTS] = {};
    coin_set_counted(0, none);
    coin_reset_store_state();
    memset(adc_mm, 0, sizeof adc_mm);
    adc_minmax_state = 0;
    if (hadc_key)
        os_reg_close_key(hadc_key);
    hadc_key = 0;
    own_blocks = tvio_blocks_t{};
    tvio_use_blocks(nullptr, nullptr, nullptr);
    if (shared_blocks)
        os_shm_close(shared_blocks);
    shared_blocks = nullptr;
    board = fallbacks;
}
