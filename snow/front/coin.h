// Coins and credits in the game: the credit state and pricing as the core services give them,
// the start, coin, service-credit and volume switch handlers, the attract coin and credit
// messages, the operator's volume display and the coin sounds.
#pragma once
#include <cstdint>

#include "services/tvio.h"
#include "vemko/vemko.h"

constexpr uint16_t COIN_VOLUME_CLASS = 2027;         // "volume"
constexpr uint16_t COIN_MESSAGE_CLASS = 2031;        // "coinmesg"
constexpr uint16_t COIN_CREDIT_MESSAGE_CLASS = 2032; // "credmesg"
constexpr uint16_t COIN_CLEAR_CLASS = 34769;         // "ccproc"
constexpr uint16_t COIN_SOUND_CLASS = 34770;         // "coindrop"
constexpr uint16_t COIN_CREDIT_PAGE_CLASS = 2037;    // attract's credits pages: the lines step aside
constexpr uint16_t COIN_CONTINUE_CLASS = 2040;       // the continue countdown keeps the game volume
constexpr uint16_t COIN_DEMO_CLASS = 2038;

constexpr int COIN_VOLUME_FRAMES = 180; // the display closes this long after the last press
// The handlers' waits for the service, on the clock: short, so the game goes on drawing and
// serving its board; a start the service is late with is owed instead.
constexpr double COIN_WAIT_MS = 20.0;
constexpr double COIN_CLEAR_WAIT_MS = 100.0;
// A start's price, or the coins it waits for, awaited past the store's 30 s wait; the service
// asks a price the store refused again for as long.
constexpr double COIN_SERVICE_WAIT_MS = TVIO_PRICE_WAIT_MS;
constexpr uint32_t COIN_SERVICE_CREDIT_LOCKED = 0x4000; // coin-door bit that refuses service credits
constexpr uint32_t COIN_VOL_DOWN = 0x20, COIN_VOL_UP = 0x40;
constexpr uint32_t COIN_ATTACK = 0x80; // player switch word
constexpr int COIN_PAID_UP_CALL = 161, COIN_DROP_CALL = 160;
constexpr float COIN_OFF_SCREEN_X = 1000.0f;

// The core services' calls the coin code makes; tests put a scripted service in their place.
struct coin_service_t {
    void (*get_coin_credits)(coin_credits_t *record);
    uint32_t (*get_coins_waiting)();
    void (*get_pricing)(pricing_values_t *record);
    int (*subtract_credits)(uint16_t count);
    int (*withdraw_subtract_credits)();
    uint32_t (*get_credits_subtracting)();
    int (*service_credit)();
    uint32_t (*get_service_credit)();
    int (*clear_all_units)();
    uint32_t (*get_clear_all_units)();
    int (*clear_bonus_units)();
    uint32_t (*get_clear_bonus_units)();
    void (*request_coin_lock)();
    int (*ack_coin_lock)();
    void (*coin_unlock)();
    int (*check_coin_unlock)();
};
extern const coin_service_t coin_vemko; // vemko's own calls
void coin_set_service(const coin_service_t *service); // null: vemko's
// The 1 ms wait of the handlers: the service is served (vemko_serve_coins), and a millisecond
// of the clock passes (virtual in step mode).
void coin_wait_1ms();

// ---- Start-up and the credit state ----------------------------------------------------------

void coin_init();
void coin_read_play_thru();
void coin_read_free_play();
void coin_copy_pricing();
void coin_clear_units();
int32_t coin_is_free_play();
int32_t coin_enough_credits();
int32_t coin_any_credits();
int32_t coin_get_credit_total();
int32_t coin_get_units();
void coin_set_start_pricing();
void coin_set_continue_pricing();
void coin_set_continue_message(int32_t flag);
void coin_hold_sounds(int32_t hold); // non-zero: the coin sounds wait while the sound system starts
int32_t coin_sounds_held();
void coin_end_of_game();

// ---- Switch handlers (vemko's switch_handler_t) ----------------------------------------------

void coin_start_handler(int state, int switch_number);
// Each pass, before the processes (as the handlers run): a start pressed while its coins were
// still being counted is judged once they are; a start that waits for a late service's lock is
// taken once the lock comes, or dropped with its request when it no longer stands (out of
// attract and the join screen, or the credits gone); one that waits for its price starts once
// the price is taken, and is given up, no start, when the service never takes it.
void coin_owed_start_pass();
void coin_drop_handler(int state, int switch_number);
void coin_volume_sw_handler(int state, int switch_number);
void coin_service_credit_handler(int state, int switch_number);

// ---- Processes ------------------------------------------------------------------------------

void coin_message_proc(intptr_t *args);        // "coinmesg"
void coin_credit_message_proc(intptr_t *args); // "credmesg"
void coin_volume_proc(intptr_t *args);         // "volume"
void coin_sound_proc(intptr_t *args);          // "coindrop"
void coin_clear_proc(intptr_t *args);          // "ccproc"
void coin_stop_messages();
void coin_stop_volume_proc();
void coin_start_volume_proc();
