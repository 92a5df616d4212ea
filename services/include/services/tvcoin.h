// Coins into credits by the pricing record: the coin meters, the money and coin audits, the
// credits kept across restarts in CREDITS_AUD, service credits and credits taken for games.
// The credits record and the pricing values are published in the outbound block (tvio.h).
// Everything but the initialisation runs on `coin_monitor`'s thread; coin_reinit_all may run on
// another (the supervision) beside it.
#pragma once
#include <cstdint>

// Coin inputs, in the order of "units LRCED".
constexpr int COIN_LEFT = 0, COIN_RIGHT = 1, COIN_CENTER = 2, COIN_EXTRA = 3, COIN_BILL = 4;
extern const int coin_audit_of_input[5];

void coin_init_all();    // forgets the audit key handles first
void coin_reinit_all();  // after the diagnostics, however they ended: the same, keeping the handles
void coin_init_pricing();
void coin_init_units();
void coin_init_totalizer();

// The coin service's functions give true when done; the registry's (tvreg.h) give 0 when done,
// else the failure's code. Each change of the credits reads what it changes in its own
// transaction of the store, so credits that another program changed there (a clear in the
// diagnostics) are taken over as they stand, never written over with what this service held.
// A coin dropped on `input` counted (an input out of range has nothing to count): false when it
// could not be stored, so it must wait (it is tried again on a later call; while the store fails
// it is not tried, and waits for coin_retry_store).
bool coin_sw_handler(int input);
// Each given or taken only when stored: while the store fails a start finds its credits untaken
// (decrement_credits false), and a service credit waits (add_service_credit false) to be asked
// again. No price is taken once the game of `client` (tvio_client, as it was when the price was
// asked) has ended or TEST is ending it: it would buy no race.
bool add_service_credit();
bool decrement_credits(int16_t count, uint32_t client);
// True from a transaction the store refused until one is stored again (said once each way, on
// stderr and in "sane.log"); meanwhile coins wait on the board. Any thread.
bool coin_store_failing();
// Each pass of the coin thread: while the store fails, once a second a write of no credits that
// changes a page of the store (a refused price leaves no coin behind to try it). Once it is
// stored, the coins waiting on the board are taken and counted again, and the first change of
// the credits stored says the recovery.
void coin_retry_store();
// The units a game's end or start clears (`bonus_only`: the bonus units alone), on the coin thread.
void coin_drop_units(bool bonus_only);
constexpr const char *TV_COINS_WAIT =
    "coins: the coin audits cannot be stored; coins wait on the board, no credit is given or taken";
constexpr const char *TV_COINS_STORED = "coins: the coin audits are stored again";

// The board's serial and the coins counted so far per input, stored with every coin.
void coin_set_counted(uint32_t serial, const uint32_t *counted);
// Start-up, same board: the stored meter pulses against the board's. The last coin stored before
// a kill may have missed its click: owed pulses (at most one coin's) are clicked now. The board's
// count is the base from here on.
void coin_settle_meter(uint32_t stored, uint32_t board);
void coin_reset_store_state();  // tests and tvio_reset: the store taken as working, the meter unknown
