// Super attack: the rings a rider's released super attack sends out from its sled.
#pragma once

struct snow_ship_t;

void snsatk_init(); // race set-up
void snsatk_exit();
void snsatk_start(snow_ship_t *ship);
