// Coins into credits by the pricing record: the coin meters, the money and coin audits, the
// credits kept across restarts in CREDITS_AUD, service credits and credits taken for games.
// The credits record and the pricing values are published in the outbound block (tvio.h).
// Everything but the initialisation runs on `coin_monitor`'s thread.
#pragma once
#include <cstdint>

// Coin inputs, in the order of "units LRCED".
constexpr int COIN_LEFT = 0, COIN_RIGHT = 1, COIN_CENTER = 2, COIN_EXTRA = 3, COIN_BILL = 4;
extern const int coin_audit_of_input[5];

void coin_init_all();    // forgets the audit key handles first
void coin_reinit_all();  // after the diagnostics: the same, keeping the handles
void coin_init_state();
void coin_init_pricing();
void coin_init_units();
void coin_init_totalizer();

void coin_sw_handler(int kind, int input);  // kind 1: a coin dropped
void coin_control(int kind, int input);
void add_service_credit();
void decrement_credits(int16_t count);

// The board's serial and the coins counted so far per input, stored with every coin.
void coin_set_counted(uint32_t serial, const uint32_t *counted);
void coin_get_counted(uint32_t *serial, uint32_t *counted);
