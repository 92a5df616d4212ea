// Select screens: the players choose sleds, riders and the track.
#pragma once
#include <cstdint>

int32_t snselect_get_linked_race(); // 1 when more than one linked cabinet takes part
// The race's difficulty and pace factor as the select screens settled them.
void snselect_get_race_difficulty(float *difficulty, float *pace_factor);
int32_t snselect_get_expert_mode(); // 1 when set at track select
int32_t snselect_get_no_drones();   // 1 when set at track select
// Non-zero when that link node's selection arrived this session; `record` gets its 7 words.
int32_t snselect_node_has_selected(int32_t *record, int32_t node);

void snselect_run(); // until the players have chosen; prepares the loading screen at its end
void snselect_end(); // after the race load: the loading screen goes

// A controls sample, shared by the select screens and the initials entry: throttle, steering
// (-1 to 1) and the player switches as they stood when it was taken.
void snselect_read_controls();
float snselect_get_steering();
float snselect_get_throttle();
uint32_t snselect_get_switches();

void snselect_reset(); // the roster empty, the flags clear, the select settings read; also the attract demo
void snselect_begin(); // state 4
void snselect_stop_fog(); // state 6
void snselect_sync_and_clear_decide(); // race set-up, outside the demo
