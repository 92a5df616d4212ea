// The game's steering-wheel effects.
#pragma once

void snfback_init();
void snfback_set_strength(float target, float step);
void snfback_rumble(float amount); // a random wheel shake, 0..1
