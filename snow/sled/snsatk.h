// Super attack: the rings a rider's released super attack sends out from its sled. The first
// ring wipes out the sleds it reaches or drains their shields; an echo ring follows for the look.
#pragma once
#include <cstdint>

struct snow_ship_t;

#define SNSATK_PROCESS_CLASS 2022
#define SNSATK_DRAW_ID 1316
#define SNSATK_DRAW_ORDER 600
#define SNSATK_ECHO_DELAY 3
#define SNSATK_HEAR_DISTANCE2 10000.0f

struct snsatk_size_t {
    int32_t frames;
    float step; // radius growth a frame
};
snsatk_size_t snsatk_ring_size(int32_t launched_level);

void snsatk_init(); // race set-up
void snsatk_exit();
void snsatk_start(snow_ship_t *ship);
// A ring of the attacker's sled; one process each.
void snsatk_ring_proc(intptr_t *args);
