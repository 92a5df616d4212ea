// Sled part poses: the processes that move skis, body and tread each frame.
#pragma once
#include <cstdint>

void snship_skis_proc(intptr_t *args);
void snship_body_proc(intptr_t *args);
void snship_tread_proc(intptr_t *args);

struct snow_ship_t;
// Breaks the sled into one flying piece per object (a rider's wipeout).
void snship_explode(snow_ship_t *ship);
