// The race camera: what the sleds ask of it.
#pragma once
#include <cstdint>

void sncam_snap();                                // the next frame drops smoothing and sway
void sncam_blend_over(int32_t frames);            // from the previous view to the new one
float sncam_get_shake_amplitude(int32_t channel); // 0.0 when idle
void sncam_start_shake(int32_t channel, float phase, float step, float amplitude, float decay, int32_t interval);
int32_t sncam_get_view_index(); // 0..9: the race camera's current view
