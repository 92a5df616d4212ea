// Blower fan: solenoid 0, driven by a worker every 16 ms from a pattern of set-up byte pairs that
// the process "fan" chooses every frame from the local sled's motion.
#pragma once
#include <cstdint>

constexpr uint16_t SNFAN_PROCESS_CLASS = 34828;
constexpr int SNFAN_PERIOD_MS = 16;

enum SnfanState : int32_t { SNFAN_OFF = 0, SNFAN_FAST = 1, SNFAN_CALM = 2, SNFAN_LEVEL = 5, SNFAN_FULL = 6 };

void snfan_thread(); // at power-on: mode from adjustment 51, worker and process for modes 0 to 2
void snfan_on();
void snfan_off();
bool snfan_is_on();

// What the process chose: state, pattern and pair offset, read as one value.
struct snfan_choice_t {
    int32_t state;
    int32_t offset; // in bytes: level x 2
};
snfan_choice_t snfan_choose(float speed_value, float fraction);
snfan_choice_t snfan_get_choice();
// The local sled's two values the fan and the shaker follow: its boost time left (above 100.0
// while a boost runs) and its smoothed throttle.
void snfan_sled_values(float *speed_value, float *fraction);

// For the host and the tests: one worker pass now, and a call between the pass's read of the
// choice and its writes.
void snfan_worker_pass();
void snfan_set_pass_hook(void (*hook)());
