// Power-ups.
#pragma once

struct snow_ship_t;

void snpup_load(); // the power-up models, at power-on
void snpup_detect_collision(snow_ship_t *ship);
