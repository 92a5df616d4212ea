/*
 * Callers set targets and amounts through clamping setters that store them in atomics;
 * snfback_update, run by the feedback worker, moves them and hands on force, level and rumble. The
 * force comes from jolt and offset, the level from gain, scale and strength. snfback_init resets
 * the state and publishes a first steering reading before it registers the callback.
 */
#include "snfback.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "control.h"
#include "feedback.h"
#include "vemko/vemko.h"
#include "sngame.h"

namespace
{
// Set on the game thread, read and moved by the feedback worker.
std::atomic<float> strength{0.0f}, target_strength{0.0f}, strength_step{0.0f};
std::atomic<float> offset{0.0f}, jolt_direction{0.0f}, jolt_amount{0.0f}, rumble_amount{0.0f};
std::atomic<float> scale{1.0f}, target_scale{1.0f};
std::atomic<float> gain{0.0f}, output_force{0.0f};
std::atomic<int32_t> rumble_enabled{1}, pass_counter{1};
// The steering as the game thread read it this pass: the worker never reads the board's
// buffers itself.
std::atomic<float> steering{0.0f};

void publish_steering() { steering.store(control_get_analog(CONTROL_CHANNEL_STEERING)); }

// Moves value toward target by the size of step, stopping at the target.
float toward(float value, float target, float step)
{
    // The sign of step is dropped, so a negative one still closes in on the target. Overshoot is
    // cut off: 0.45 toward 0.5 by 0.1 gives 0.5.
    step = std::fabs(step);
    if (value < target)
        return std::min(value + step, target);
    if (value > target)
        return std::max(value - step, target);
    return value;
}

// Takes amount off a decaying value; gives true when it ran out.
bool decay(std::atomic<float> &value, float amount)
{
    // A value already at 0 gives false, so true comes once, on the pass that uses the value up.
    if (value.load() <= 0.0f)
        return false;
    value.store(value.load() - amount);
    if (value.load() > 0.0f)
        return false;
    value.store(0.0f);
    return true;
}
} // namespace

void snfback_init()
{
    feedback_set_force(0.0f);
    strength.store(0.0f);
    target_strength.store(0.0f);
    strength_step.store(0.0f);
    offset.store(0.0f);
    jolt_direction.store(0.0f);
    jolt_amount.store(0.0f);
    rumble_amount.store(0.0f);
    output_force.store(0.0f);
    // The level found here becomes the gain at full strength; updates then replace the level with
    // a product of it.
    gain.store(feedback_get_level());
    scale.store(1.0f);
    target_scale.store(1.0f);
    pass_counter.store(1);
    rumble_enabled.store(sngame_get_env_flag("FEEDBACK_RUMBLE") != 0);
    publish_steering();
    pre_proc_func(publish_steering);
    if (feedback_enabled.load())
        feedback_set_active_callback(snfback_update);
}

void snfback_set_strength(float target, float step)
{
    target_strength.store(std::clamp(target, 0.0f, 1.0f));
    strength_step.store(step);
}

void snfback_set_offset(float value) { offset.store(std::clamp(value, -1.0f, 1.0f)); }

void snfback_jolt(float direction, float amount)
{
    jolt_direction.store(std::clamp(direction, -1.0f, 1.0f));
    jolt_amount.store(std::clamp(amount, 0.0f, 1.0f));
}

void snfback_rumble(float amount) { rumble_amount.store(std::clamp(amount, 0.0f, 1.0f)); }

float snfback_get_rumble() { return rumble_amount.load(); }

void snfback_set_strength_scale(float value) { target_scale.store(std::clamp(value, 0.0f, 1.0f)); }

int32_t snfback_update()
{
    // Starting from 1, the first call counts down and returns 0; the second does the work and sets
    // 1 again.
    if (pass_counter.load() > 0) {
        pass_counter.fetch_sub(1);
        return 0;
    }
    pass_counter.store(1);
    strength.store(toward(strength.load(), target_strength.load(), strength_step.load()));
    feedback_set_wheel_position(steering.load());
    if (decay(jolt_amount, SNFBACK_JOLT_DECAY))
        jolt_direction.store(0.0f);
    decay(rumble_amount, SNFBACK_RUMBLE_DECAY);
    scale.store(toward(scale.load(), target_scale.load(), SNFBACK_SCALE_STEP));
    // Uses the jolt after its decay: 0.5 has fallen to 0.37, and with an offset of 0.8 the sum
    // 1.17 is clamped to 1.
    float force = std::clamp(jolt_amount.load() * jolt_direction.load() + offset.load(), -1.0f, 1.0f);
    output_force.store(force);
    feedback_set_wheel_position(steering.load());
    feedback_set_force(force);
    feedback_set_level(gain.load() * scale.load() * strength.load());
    if (rumble_enabled.load())
        feedback_set_rumble(rumble_amount.load());
    return 1;
}
