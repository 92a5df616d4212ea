// The game's steering-wheel effects: strength, a steady offset, a decaying jolt and rumble and a
// strength scale, moved one step on every second pass of the feedback worker and handed to it.
#pragma once
#include <cstdint>

constexpr float SNFBACK_JOLT_DECAY = 0.13f;
constexpr float SNFBACK_RUMBLE_DECAY = 0.04f;
constexpr float SNFBACK_SCALE_STEP = 0.1f;

void snfback_init(); // at power-on
void snfback_set_strength(float target, float step);
void snfback_set_offset(float value);
void snfback_jolt(float direction, float amount);
void snfback_rumble(float amount);
float snfback_get_rumble(); // what the next passes decay from
void snfback_set_strength_scale(float value);
// The feedback worker's callback: 0 on the passes it skips, 1 when it handed values on.
int32_t snfback_update();
