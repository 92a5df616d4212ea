// The continue countdown: the screen that opens attract after a real game, 30 seconds to buy a
// continue and press start, or to join a linked game that is starting.
#pragma once
#include <cstdint>

constexpr uint16_t CONT_CLASS = 2040; // "conttime" and "contflag"
constexpr int CONT_FONT = 9;
constexpr int32_t CONT_FRAMES = 1859;  // 30 seconds and 59 frames
constexpr int32_t CONT_HOLD_FRAMES = 1800; // the first second holds the linked selections
constexpr int32_t CONT_COIN_FRAMES = 600;

void cont_start();
void cont_flag_proc(intptr_t *args);      // "contflag": class 2040 from attract's first frame
void cont_countdown_proc(intptr_t *args); // "conttime"
void cont_stop();
int32_t cont_get_finished(); // the game went on from the countdown
void cont_set_finished();
