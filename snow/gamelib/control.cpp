/*
 * Turns the raw samples and switch words from vemko into steering, throttle and switch values, and
 * passes on key input from callbacks that other code installs. control_init has to run before the
 * analog readings mean anything: until then the samples are zero, which reads as steering -1. Each
 * callback pointer is loaded once into a local, so the null check and the call use the same one.
 */
#include "control.h"

#include <algorithm>
#include <atomic>

#include "vemko/vemko.h"

namespace
{
constexpr int CONTROL_SAMPLES = 8;

// vemko keeps these current every pass once control_init has handed them over.
uint16_t control_samples[CONTROL_SAMPLES];
uint16_t control_second_samples[CONTROL_SAMPLES];
std::atomic<control_key_steps_t> key_steps;
std::atomic<control_key_presses_t> throttle_presses;
std::atomic<control_key_down_t> throttle_key_down;

// Drops the two lowest bits: samples 1020 and 1023 both give 255.
int control_reading(int channel)
{
    // The samples are signed 16-bit words; the shift is arithmetic.
    return static_cast<int16_t>(control_samples[channel]) >> 2;
}
} // namespace

void control_init() { set_a2d_mask(7, control_samples, control_second_samples, CONTROL_SAMPLES); }

uint32_t control_get_switches(int dip_coin) { return dip_coin ? get_dip_coin_current() : get_player_sw_current(); }

int control_get_raw_steering() { return control_reading(CONTROL_CHANNEL_STEERING); }

float control_get_analog(int channel)
{
    // Maps 0..255 to -1..1 around 127.5, so no reading gives exactly 0: 127 gives -0.0039 and 128
    // gives 0.0039.
    if (channel == CONTROL_CHANNEL_STEERING) {
        float steering = (static_cast<float>(control_reading(channel)) + -127.5f) * 0.007843138f;
        return std::clamp(steering, -1.0f, 1.0f);
    }
    if (channel == CONTROL_CHANNEL_THROTTLE) {
        float throttle = static_cast<float>(control_reading(channel)) * 0.003921569f;
        return std::clamp(throttle, 0.0f, 1.0f);
    }
    return 0.0f;
}

void control_set_key_steps(control_key_steps_t take) { key_steps = take; }

bool control_take_key_step(int *step)
{
    // Clearing the step first leaves a 0 for the caller when no callback is installed.
    control_key_steps_t take = key_steps;
    *step = 0;
    return take && take(step);
}

// Ends on a step of 0, not on the returned flag, so the callback has to reach 0 once its steps are
// used up.
void control_drop_key_steps()
{
    int step;
    do
        control_take_key_step(&step);
    while (step != 0);
}

void control_set_throttle_presses(control_key_presses_t take) { throttle_presses = take; }

int control_take_throttle_presses()
{
    control_key_presses_t take = throttle_presses;
    return take ? take() : 0;
}

// Tells a source that has counted no presses from having no source, which both read as 0 above.
bool control_counts_throttle_presses() { return throttle_presses.load() != nullptr; }

void control_set_throttle_key_down(control_key_down_t down) { throttle_key_down = down; }

bool control_throttle_key_down()
{
    control_key_down_t down = throttle_key_down;
    return down && down();
}
