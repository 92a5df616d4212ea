// Race position.
#pragma once
#include <cstdint>

int32_t snplace_get_place(int32_t linked); // the local player's place; among the players when linked is 1
