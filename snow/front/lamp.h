// Cabinet lamps: the start and attack button lights (lamp output 1) and the tail light
// (solenoid 1). A worker writes them every 16 ms; the process "lamp" sets the button lights from
// the game state every frame.
#pragma once
#include <cstdint>

constexpr uint8_t LAMP_ATTACK = 0x04;
constexpr uint8_t LAMP_START = 0x08;
constexpr uint16_t LAMP_PROCESS_CLASS = 34832;
constexpr int LAMP_PERIOD_MS = 16;
constexpr int LAMP_TAIL_DELAY = 240; // worker passes into the race before the leader's blink
constexpr int LAMP_TAIL_PHASE = 60;
constexpr int LAMP_FLASH_TICKS = 10;

void lamp_tail_thread(); // at power-on: state cleared, tail light from adjustment 53, worker, process
void lamp_flash(uint8_t bits);
void lamp_stop_flash(uint8_t bits);
void lamp_off(uint8_t bits);
void lamp_disable(); // the tail light off, at the game's end

// One worker pass now, on the caller's thread (manual mode).
void lamp_worker_pass();
