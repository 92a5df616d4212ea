// Race position: ranks every racer each frame, writes both places into the sled records and
// shows the local player's place (and, linked, its place among the players) on the HUD.
#pragma once
#include <cstdint>

constexpr uint16_t SNPLACE_CLASS = 2058; // "place"
constexpr int32_t SNPLACE_HOLD = 30;      // frames a shown place stands

struct snow_ship_t;

void snplace_start();
void snplace_stop(); // the places stay in the sled records
int32_t snplace_get_place(int32_t linked); // the local player's place; among the players when linked is 1
int32_t snplace_get_racer_count();
void snplace_proc(intptr_t *args);
// The running order: negative puts a first. Progress, then the position along the path's
// segment, then the entity number, so every pair has one order.
int snplace_compare_running(const snow_ship_t *a, const snow_ship_t *b);
int snplace_compare_finished(const snow_ship_t *a, const snow_ship_t *b);
