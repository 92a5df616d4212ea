// The game's steering-wheel effects.
#pragma once

void snfback_init();
void snfback_set_strength(float target, float step);
