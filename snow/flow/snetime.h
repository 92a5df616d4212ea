// The race clock: counts the race time up while running, and shows it under the countdown as
// minutes, seconds and hundredths.
#pragma once
#include <cstdint>

constexpr uint16_t SNETIME_CLASS = 2016; // "etimer"
constexpr int SNETIME_TEXT_SIZE = 16;    // room for snetime_format's longest text

void snetime_init(); // banked 0, stopped; starts the display
void snetime_start();
void snetime_stop();
int32_t snetime_get_time();                    // ms run so far, never below 0
void snetime_format(char *buffer, int32_t ms); // "%02d:%02d.%02d" into SNETIME_TEXT_SIZE bytes
void snetime_kill();                           // ends the display; the time stays readable
void snetime_proc(intptr_t *args);             // "etimer"
