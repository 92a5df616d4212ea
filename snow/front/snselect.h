// Select screens: the players choose sleds, riders and the track.
#pragma once
#include <cstdint>

int32_t snselect_get_linked_race(); // 1 when more than one linked cabinet takes part
// The race's difficulty and pace factor as the select screens settled them.
void snselect_get_race_difficulty(float *difficulty, float *pace_factor);
