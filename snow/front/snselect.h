// Select screens: the players choose sleds, riders and the track.
#pragma once
#include <cstdint>

int32_t snselect_get_linked_race(); // 1 when more than one linked cabinet takes part
// The race's difficulty and pace factor as the select screens settled them.
void snselect_get_race_difficulty(float *difficulty, float *pace_factor);

// A controls sample, shared by the select screens and the initials entry: throttle, steering
// (-1 to 1) and the player switches as they stood when it was taken.
void snselect_read_controls();
float snselect_get_steering();
float snselect_get_throttle();
uint32_t snselect_get_switches();
