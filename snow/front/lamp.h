// Cabinet lamps.
#pragma once
#include <cstdint>

constexpr uint8_t LAMP_START = 0x08;

void lamp_tail_thread();
void lamp_disable();
void lamp_flash(uint8_t bits);
void lamp_stop_flash(uint8_t bits);
void lamp_off(uint8_t bits);
