// Seat shaker: a worker writes the shaker's duty every 32 ms from a pattern that the process
// "shake" chooses every frame from the local sled's motion; SHAKE_TEST runs a fixed cycle.
#pragma once
#include <cstdint>

constexpr uint16_t SNSHAKE_PROCESS_CLASS = 34827;
constexpr int SNSHAKE_PERIOD_MS = 32;
constexpr int32_t SNSHAKE_HOLD_OFF = 90; // frames between ramps
constexpr int32_t SNSHAKE_TEST_CYCLE = 1560;

enum SnshakeState : int32_t { SNSHAKE_OFF = 0, SNSHAKE_BOOST = 1, SNSHAKE_IDLE = 2, SNSHAKE_RAMP = 5, SNSHAKE_FULL = 6 };

void snshake_thread(); // at power-on: mode from adjustment 52, worker and process for modes 0 to 2
void snshake_on();
void snshake_off();
void snshake_stop();
bool snshake_is_on();

// What the process chose, state and index read as one value.
struct snshake_choice_t {
    int32_t state;
    int32_t index;
};
snshake_choice_t snshake_get_choice();

// For the host and the tests: one worker pass now, and a call between the pass's read of the
// choice and its write.
void snshake_worker_pass();
void snshake_set_pass_hook(void (*hook)());
