// The core services' I/O service: the two shared blocks that clients read and write, the board
// library bound by ordinal, and the two passes that serve the blocks (`direct_server`, the I/O
// poll, and `coin_monitor`, the request thread), each a function the threads loop every 1 ms.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "iolib/iolib.h"
#include "services/tvreg.h"

// Five signed words: total credits are credits plus service credits.
struct coin_credits_t {
    int32_t credits;
    int32_t service_credits;
    int32_t units;
    int32_t bonus_units;
    int32_t remainder_units;
};
static_assert(sizeof(coin_credits_t) == 20);

// The published pricing values: one run that clients copy whole.
struct pricing_values_t {
    int32_t units_per_coin[TV_COIN_INPUTS];
    int32_t units_per_credit;
    int32_t units_per_bonus;
    int32_t minimum_units;
    int32_t credits_to_start;
    int32_t credits_to_continue;
    int32_t maximum_credits;
    int32_t coins_per_bill;
    int32_t show_credit_fractions;
    char currency_lead[8];
    char currency_name[8];
    char pricing_text[80];
};
static_assert(sizeof(pricing_values_t) == 148);

// Written by the service only.
struct outbound_data_t {
    uint8_t reserved[8];
    io_input_t inputs;
    pricing_values_t pricing;
    coin_credits_t credits;
};
static_assert(sizeof(outbound_data_t) == 992);
static_assert(offsetof(outbound_data_t, inputs) == 8);
static_assert(offsetof(outbound_data_t, pricing) == 824);
static_assert(offsetof(outbound_data_t, pricing.units_per_credit) == 844);
static_assert(offsetof(outbound_data_t, pricing.units_per_bonus) == 848);
static_assert(offsetof(outbound_data_t, pricing.minimum_units) == 852);
static_assert(offsetof(outbound_data_t, pricing.credits_to_start) == 856);
static_assert(offsetof(outbound_data_t, pricing.credits_to_continue) == 860);
static_assert(offsetof(outbound_data_t, pricing.maximum_credits) == 864);
static_assert(offsetof(outbound_data_t, pricing.coins_per_bill) == 868);
static_assert(offsetof(outbound_data_t, pricing.show_credit_fractions) == 872);
static_assert(offsetof(outbound_data_t, pricing.currency_lead) == 876);
static_assert(offsetof(outbound_data_t, pricing.currency_name) == 884);
static_assert(offsetof(outbound_data_t, pricing.pricing_text) == 892);
static_assert(offsetof(outbound_data_t, credits) == 972);

// Written by clients; each request word is set by one side and cleared by the other.
struct inbound_data_t {
    uint32_t request;
    uint8_t reserved[8];
    io_output_t outputs;
    int16_t subtract_credits;
    uint8_t reserved2[2];
    uint32_t clear_all_units;
    uint32_t clear_bonus_units;
    uint32_t service_credit;  // TVIO_SERVICE_CREDIT_*; 0 once given
    uint16_t coin_lock;  // 0 unlocked, 1 asked, 2 granted
    uint16_t flush_audits;
    uint16_t adc_minmax_enable;
    uint8_t unused[18];
};
static_assert(sizeof(inbound_data_t) == 64);
static_assert(offsetof(inbound_data_t, outputs) == 12);
static_assert(offsetof(inbound_data_t, subtract_credits) == 24);
static_assert(offsetof(inbound_data_t, clear_all_units) == 28);
static_assert(offsetof(inbound_data_t, clear_bonus_units) == 32);
static_assert(offsetof(inbound_data_t, service_credit) == 36);
static_assert(offsetof(inbound_data_t, coin_lock) == 40);
static_assert(offsetof(inbound_data_t, flush_audits) == 42);
static_assert(offsetof(inbound_data_t, adc_minmax_enable) == 44);

// Written by the service only: the coins it has taken from the board and not yet turned into
// credits (a start that reaches a client before the credits its coins buy waits while it is not
// 0), and the credits of the subtraction it has taken off the inbound block and is storing (the
// client waits for those, however long the store takes, and never withdraws them).
struct coin_count_t {
    uint32_t waiting;
    uint32_t subtracting;
    uint8_t reserved[8];
};

// The shared memory "TolvarIOBlocks": the blocks, then `ptrs`, their offsets in it (outbound,
// inbound, the coin count). The volatile key IOBlock holds the offset of `ptrs`.
struct tvio_blocks_t {
    outbound_data_t outbound;
    inbound_data_t inbound;
    uint32_t ptrs[3];
    coin_count_t count;
};
constexpr const char *TVIO_SHARED_MEMORY = "TolvarIOBlocks";
constexpr size_t TVIO_SHARED_SIZE = 4096;  // what clients map: the blocks and room to grow
static_assert(sizeof(tvio_blocks_t) <= TVIO_SHARED_SIZE);
constexpr const char *TVIO_IOBLOCK_KEY = "Software\\Tavren Games\\Tolvar\\IOBlock";
constexpr const char *TVIO_EXISTS_MUTEX = "TolvarExistsMutex";
constexpr const char *TVIO_KILL_EVENT = "GameKillEvent";  // set: the game ends with exit code 2
constexpr const char *TVIO_INIT_EVENT = "GameInitEvent";  // the game sets it once it runs
constexpr const char *TVIO_LIBRARY = "Talvixon";  // io_driver_type 1
constexpr const char *TVIO_NO_BOARD = "No Communications with I/O Board";

// Words a client and the service both touch, as atomics over the block's bytes.
template <typename T> std::atomic_ref<T> tvio_word(T &word) { return std::atomic_ref<T>(word); }

// The board library's functions; a missing one is replaced by its do-nothing fallback.
struct tvio_board_t {
    uint16_t (*io_get)(io_input_t *inputs);
    void (*io_put)(const io_output_t *outputs);
    void (*click_coin_counter)(uint16_t counter, uint16_t pulses);
    void (*io_get_coins)(uint32_t *coins);
    void (*io_set_adc_minmax)(const uint8_t *mins, const uint8_t *maxes);
    void (*io_get_adc_minmax)(uint8_t *mins, uint8_t *maxes);
    void (*io_setCommWatchDogState)(int armed);
    void (*io_getCommWatchDogState)(uint32_t *state);
    void (*io_get_watchdog_count)(uint8_t *count);
    // None: a board whose counts are this program's own, not the cabinet's (tvio_board_has_totals).
    void (*io_get_coin_totals)(uint32_t *serial, uint32_t *totals);
    int (*open_log)(const char *path);                               // the virtual board's output log
    void (*io_get_meters)(uint32_t *pulses);  // IO_METERS running totals; none: a lost click is not made up
};
constexpr int TVIO_ORDINALS = 12;
constexpr int TVIO_COIN_METER = 1;  // the meter every coin input pulses
// The virtual board of this program (pc/iolib), as the in-process service uses it: without its
// totals, which are this program's own, never the cabinet board's.
extern const tvio_board_t tvio_virtual_board;
// Installs a board; null functions take their fallbacks. The current board.
void tvio_set_board(const tvio_board_t *board);
const tvio_board_t *tvio_board();
// Whether the board's coin totals are the cabinet's (io_get_coin_totals given): then the coins it
// handed out beyond the stored totals are counted at start (tvio_reconcile_coins), and the totals
// counted are stored with every coin for the next start. A board of this program's own does
// neither: the stored totals stay the cabinet board's. Any thread (the board is installed before
// the threads start).
bool tvio_board_has_totals();
uint16_t io_dummy_get(io_input_t *inputs);

// Loads "Talvixon.dll" by name (another name for tests), retrying every 2000 ms while it cannot
// be loaded, `tries` times (0: for ever), and binds its ordinals. False when the tries ran out.
bool tvio_load_library(const char *program, const char *name, int tries);
// Called with the status text while the board cannot be reached (the status dialog's later).
void tvio_set_status_hook(void (*hook)(const char *text));

// The blocks served: the shared memory's (tvio_publish) or plain memory's (in-process, tests).
void tvio_use_blocks(outbound_data_t *outbound, inbound_data_t *inbound, coin_count_t *count);
outbound_data_t *tvio_outbound();
inbound_data_t *tvio_inbound();
coin_count_t *tvio_coin_count();
// Maps "TolvarIOBlocks" and serves its blocks; false (after a message) when it cannot.
bool tvio_map_blocks(const char *program);
// Publishes the offset of `ptrs` in the volatile key IOBlock. False
// (after the message on standard error) when the key cannot be made or set.
bool tvio_publish(const char *program);
// Start-up: the learnt analog limits from the ADC key to the board, the board's watchdog
// disarmed; the watchdog history brought up to date.
void load_adc_limits();
void update_watchdog_history();
// Start-up: the coins the board handed out beyond the stored totals (taken by a service that
// died before counting them) are counted now; a new board becomes the stored totals' base.
void tvio_reconcile_coins();

// A service credit asked for by a client, then taken by the service (at once, while its store
// may wait, and counted, so that a press while one waits is a credit too); the service clears it
// once every credit taken is stored.
constexpr uint32_t TVIO_SERVICE_CREDIT_ASKED = 1, TVIO_SERVICE_CREDIT_TAKEN = 2;
// How long a game waits for its price once the service has it (the game's own wait): a price
// the store refused is asked again until then.
constexpr double TVIO_PRICE_WAIT_MS = 45000.0;
constexpr const char *TVIO_SERVICE_CREDITS_LOST = "coins: service credits pressed but not given (the store did not answer)";

// Where TEST has taken the game; coins are taken off the board only while it is
// TVIO_GAME_NORMAL, and wait there otherwise.
enum : int {
    TVIO_GAME_NORMAL = 0,
    TVIO_GAME_TEST_CLOSED = 1,    // TEST closed during a game (seen on a served request)
    TVIO_GAME_TEST_RELEASED = 2,  // TEST open again: the game is asked to end
    TVIO_GAME_DIAGNOSTICS = 3,    // the diagnostics run
};
void tvio_set_game_state(int state);
int tvio_game_state();
// Whether the client seen at `client` (a tvio_client() of before) still runs a game that may
// start a race: no client ended since, and TEST has not taken the game. Any thread.
uint32_t tvio_client();
bool tvio_game_goes_on(uint32_t client);
// The DIP switches (active low) of the service's last whole read of the board, all open
// before the first; any thread.
uint16_t tvio_dip_switches();
void tvio_set_kill_event(uint32_t event);  // "GameKillEvent", set once TEST is released
// A client (the game or the diagnostics) has ended: game state 0, its outputs off (one killed
// could not switch them off), and the coin lock and the requests it left are dropped, so a
// client that died holding the lock cannot block crediting; nor is a price it asked for taken.
void tvio_client_ended();

// `direct_server`: the two first reads (20 ms apart), then one pass at a time.
void tvio_direct_start();
void tvio_direct_pass();
// `coin_monitor`: one pass.
void tvio_coin_pass();
// The two threads, each looping its pass every 1 ms. False (after the message) when one
// cannot start.
bool tvio_start_threads(const char *program);
void tvio_stop_threads();  // tests and the in-process service
// The service's end (a stop of tolvar, the registry hurried first): the threads stopped, the
// service credits taken and not stored tried once more, and those still not stored said, on
// stderr and in "sane.log".
void tvio_end_service();
// Forgets the passes' state (idle count, pending coins, analog learning, game state) and lets
// go of the shared blocks (tvio_map_blocks): the plain memory's are served again.
void tvio_reset();
