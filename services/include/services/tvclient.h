// A client of the I/O service's shared blocks: the game's `vemko` now, the diagnostics later.
// It reads input snapshots, writes the output image and makes the coin requests.
#pragma once
#include <cstdint>

#include "services/tvio.h"

// Attaches to a running `tolvar`: its mutex "TolvarExistsMutex" held, the IOBlock key, the
// shared memory "TolvarIOBlocks". False (detached) when any of them is missing or bad.
bool tvclient_attach();
// The blocks of a service in this process (plain memory); no coin count: none waiting.
void tvclient_use_blocks(outbound_data_t *outbound, inbound_data_t *inbound, coin_count_t *count = nullptr);
void tvclient_detach();
bool tvclient_attached();
// A program that `tolvar` started (the game, the diagnostics) ends as a stop asks (SIGTERM, its
// own way out) when that `tolvar` dies, instead of running on beside the next `tolvar`'s programs
// or on its own; at once when `tolvar` went before this was set (in the program's load). False,
// and nothing set, in a program that no `tolvar` started.
bool tvclient_end_with_tolvar();

// The snapshot: the inputs are read when `request` is 0 (the last exchange is done), then
// `request` is set for the next. With `wait_ms` the client first waits up to that long (real
// time) for the exchange it asked for, so each call sees fresh inputs. True when `inputs` was
// refreshed.
bool tvclient_snapshot(io_input_t *inputs, int wait_ms);
void tvclient_write_outputs(const io_output_t *outputs);
// Writes the outputs and waits up to `wait_ms` (real time) for an exchange asked for after the
// write: the service has then passed them to the board. False when it did not answer in time.
bool tvclient_put_outputs(const io_output_t *outputs, int wait_ms);

// The coin and credit calls over the blocks.
const coin_credits_t *tvclient_get_coin_credits();
// The coins the service has taken and not yet credited. Read before the credits, a 0 means they
// hold every coin the inputs read since have shown. Any thread.
uint32_t tvclient_coins_waiting();
const pricing_values_t *tvclient_get_pricing();
int tvclient_subtract_credits(uint16_t count);  // non-zero on success
// The subtraction asked for, taken back unless the service has taken it up: the count taken back
// (the service never takes it), or 0 (the service has it: stored, refused or being stored).
int tvclient_withdraw_subtraction();
// The credits of the subtraction the service is storing now; 0 once stored or refused, and when
// the `tolvar` whose blocks these are has gone.
uint32_t tvclient_credits_subtracting();
int tvclient_clear_all_units();
uint32_t tvclient_get_clear_all_units();
int tvclient_clear_bonus_units();
uint32_t tvclient_get_clear_bonus_units();
int tvclient_service_credit();
uint32_t tvclient_get_service_credit();
void tvclient_request_coin_lock();
int tvclient_ack_coin_lock();
void tvclient_coin_unlock();
int tvclient_check_coin_unlock();
void tvclient_adc_minmax_enable(uint16_t value);

// The coin calls that the game's `vemko` and the diagnostics both export under the same names
// and signatures, each the client's call of that name: one list, expanded by each program with
// TVCLIENT_FORWARD, so the two cannot drift apart.
#define TVCLIENT_COIN_CALLS(X)                                                                          \
    X(int, subtract_credits, (uint16_t count), (count))                                                \
    X(int, service_credit, (), ())                                                                     \
    X(uint32_t, get_service_credit, (), ())                                                            \
    X(int, clear_all_units, (), ())                                                                    \
    X(uint32_t, get_clear_all_units, (), ())                                                           \
    X(int, clear_bonus_units, (), ())                                                                  \
    X(uint32_t, get_clear_bonus_units, (), ())                                                         \
    X(void, request_coin_lock, (), ())                                                                 \
    X(int, ack_coin_lock, (), ())                                                                      \
    X(void, coin_unlock, (), ())                                                                       \
    X(int, check_coin_unlock, (), ())
#define TVCLIENT_FORWARD(type, name, params, args)                                                      \
    type name params { return tvclient_##name args; }
