// Recording stand-ins for the race camera; a channel's shake amplitude is the answer set under
// "sncam_get_shake_amplitude(<channel>)".
#include "sncam.h"

#include <string>

#include "snfakes.h"

void sncam_snap() { snfakes_call("sncam_snap()"); }
void sncam_blend_over(int32_t frames) { snfakes_call("sncam_blend_over(%d)", frames); }

float sncam_get_shake_amplitude(int32_t channel)
{
    // The channel is part of the key, so channel 2 reads "sncam_get_shake_amplitude(2)" and each
    // channel can have its own answer. The query itself is not logged.
    return static_cast<float>(snfakes_value("sncam_get_shake_amplitude(" + std::to_string(channel) + ")"));
}

void sncam_start_shake(int32_t channel, float phase, float step, float amplitude, float decay, int32_t interval)
{
    // The amplitude keeps four decimals, so 0.0125 stays readable. Starting a shake does not
    // change what sncam_get_shake_amplitude answers.
    snfakes_call("sncam_start_shake(%d, %.1f, %.1f, %.4f, %.3f, %d)", channel, static_cast<double>(phase),
                 static_cast<double>(step), static_cast<double>(amplitude), static_cast<double>(decay), interval);
}
int32_t sncam_get_view_index() { return snfakes_int("sncam_get_view_index"); }
