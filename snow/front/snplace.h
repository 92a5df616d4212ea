// Race position.
#pragma once
#include <cstdint>

int32_t snplace_get_place(int32_t linked); // the local player's place; among the players when linked is 1
int32_t snplace_get_racer_count();
void snplace_stop(); // the places stay in the sled records

void snplace_start();
