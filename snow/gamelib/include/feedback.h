// Steering force feedback: a worker thread writes one wheel command every 16 ms from a few
// values the game stores (position, steady force, level, rumble, notches), and the calibration
// run that measures the wheel and keeps the result in adjustments 58 to 60.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int FEEDBACK_PASS_MS = 16;
constexpr int FEEDBACK_MAX_NOTCHES = 32;
constexpr int FEEDBACK_COUNTDOWN_PASSES = 30;
constexpr uint8_t FEEDBACK_MODE = 6;
constexpr int FEEDBACK_ADJ_STRENGTH = 56;
constexpr int FEEDBACK_ADJ_LOW_RANGE = 58;
constexpr int FEEDBACK_ADJ_HIGH_RANGE = 59;
constexpr int FEEDBACK_ADJ_CENTER = 60;

// Read by the effects, select and race set-up code as the sign that a feedback wheel is fitted.
extern std::atomic<int32_t> feedback_enabled;

typedef int32_t (*feedback_active_callback_t)();

void feedback_poweron(); // on the root process; never returns when the wheel is uncalibrated
void feedback_poweroff();
void feedback_set_enabled(int32_t flag);
void feedback_set_calibration_enabled(int32_t flag);
float feedback_set_wheel_position(float position);
float feedback_get_wheel_position();
void feedback_set_force(float force);
float feedback_get_force();
void feedback_set_level(float level);
float feedback_get_level();
void feedback_set_rumble(float amplitude);
float feedback_get_rumble();
void feedback_set_active_callback(feedback_active_callback_t callback);
void feedback_set_notching(int32_t count);
int32_t feedback_get_notch();
void feedback_start_countdown();
void feedback_center();
void feedback_calibrate(); // on a process: it sleeps
void feedback_dump_correlation();

// For the host and the tests: with the manual tick on, power-on starts no thread and each
// feedback_tick() runs one worker pass on the caller's thread.
void feedback_set_manual_tick(int on);
void feedback_tick();
// Stops the worker and puts every setting, the calibration and the jitter memory back to their
// start-up values, as in a program that has just started.
void feedback_reset();
int32_t feedback_is_calibrated();
