// The two race-event masks, sent with every sled state over the link.
#pragma once
#include <cstdint>

uint32_t snevent_get_mask1();
uint32_t snevent_get_mask2();
uint32_t snevent_set_mask1(uint32_t mask); // gives the old mask
uint32_t snevent_set_mask2(uint32_t mask);
