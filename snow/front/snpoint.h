// Race points: the local player's running total in a race.
#pragma once
#include <cstdint>

constexpr uint16_t SNPOINT_PROCESS_CLASS = 2057;

void snpoint_init(); // total 0, texts forgotten
void snpoint_add(int32_t amount);
int32_t snpoint_get();
void snpoint_stop(); // total 0, the texts that exist deleted, the class ended
