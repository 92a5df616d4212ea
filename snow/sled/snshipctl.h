// The sled processes of class 2000: the race-wide "shipmain" and "shipdata", and one
// "shipcntr" per sled whose body depends on its class. Each takes the sled record as argument.
#pragma once
#include <cstdint>

void snship_main_proc(intptr_t *args);
void snship_data_proc(intptr_t *args);
void snship_local_control_proc(intptr_t *args);
void snship_remote_control_proc(intptr_t *args);
void snship_drone_control_proc(intptr_t *args);
void snship_linked_drone_control_proc(intptr_t *args); // a drone until linked state arrives
