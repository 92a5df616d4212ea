// The sled processes of class 2000: the race-wide "shipmain" and "shipdata", and one
// "shipcntr" per sled whose body depends on its class. Each process runs its step once a frame;
// tests call the steps directly.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

struct snow_ship_t;

#define SNSHIP_VERTEX_BUDGET 1800 // the drawn sleds' vertices stay below 1801
#define SNSHIP_LINK_MAX_AGE_MS 5000
#define SNSHIP_SHIELD_MAX 720
#define SNSHIP_BOOST_LEVEL_MAX 5

void snship_main_proc(intptr_t *args);
void snship_data_proc(intptr_t *args);
void snship_local_control_proc(intptr_t *args);
void snship_remote_control_proc(intptr_t *args);
void snship_drone_control_proc(intptr_t *args);
void snship_linked_drone_control_proc(intptr_t *args); // a drone until linked state arrives

// One frame of each process.
void snship_main_step();
void snship_data_step();
void snship_local_step(snow_ship_t *ship);
int snship_remote_step(snow_ship_t *ship); // 1 when linked state was applied
void snship_drone_step(snow_ship_t *ship);
int snship_linked_drone_step(snow_ship_t *ship, int linked); // gives whether it is linked now

void snship_assign_lods();
// The colour of the frame into draw_color and the draw states; factor 0.75 or 0.5 of the ground's.
void snship_compute_color(snow_ship_t *ship, float factor);
void snship_pop(snow_ship_t *ship);

// The entity state that "shipdata" sends (words 0-2 are the link's), and its reading back.
void snship_build_link_state(const snow_ship_t *ship, uint32_t *words);
int snship_apply_link_state(snow_ship_t *ship);

// The nearest other sled by squared distance: empty slots, the excluded sled and downed riders
// are skipped, drones (class 2) too with skip_drones. With limit, only sleds nearer than
// *distance2 count. The squared distance is written when distance2 is given.
snow_ship_t *snship_get_nearest_ship(const snow_ship_t *source, float *distance2, bool limit = false,
                                     bool skip_drones = false);
snow_ship_t *snship_get_nearest_ship(const Vector *position, const snow_ship_t *excluded, float *distance2,
                                     bool limit = false, bool skip_drones = false);
int snship_clamp_turn(const snow_ship_t *ship);
void snship_set_flash(snow_ship_t *ship, int32_t frames);
void snship_enable_start_boost();
void snship_reset_controls(); // the start boost and the last throttle change, at level init
