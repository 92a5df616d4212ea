// The game's own operator adjustments (48 to 65): their ranges and defaults for the CMOS store,
// and the writer of their definitions in the diagnostics' description file.
#pragma once
#include <cstdio>

#include "vemko/vemko.h"

constexpr int ADJ_DIFFICULTY = 48;
constexpr int ADJ_SINGLE_FREE_GAME = 49;
constexpr int ADJ_LINK_FREE_GAME = 50;
constexpr int ADJ_FAN_INTENSITY = 51;
constexpr int ADJ_SHAKER_INTENSITY = 52;
constexpr int ADJ_TAIL_LIGHT = 53;
constexpr int ADJ_GAME_START_TIME = 54;
constexpr int ADJ_INITIALS_ENTRY = 55;
constexpr int ADJ_WHEEL_STRENGTH = 56;
constexpr int ADJ_UNUSED_57 = 57;
constexpr int ADJ_WHEEL_CAL_58 = 58;
constexpr int ADJ_WHEEL_CAL_59 = 59;
constexpr int ADJ_WHEEL_CAL_60 = 60;
constexpr int ADJ_MIN_GAME_VOLUME = 61;
constexpr int ADJ_LINK_NUMBER = 62;
constexpr int ADJ_HIDDEN_63 = 63;
constexpr int ADJ_HIDDEN_64 = 64;
constexpr int ADJ_FAMILY_MODE = 65;

constexpr int ADJUST_COUNT = 18;

// In number order, closed by a record whose number is -1.
extern adjustment_def_t adjust_definitions[ADJUST_COUNT + 1];

// Writes the definitions ("\r\n" line ends); gives what the last write gave.
int adjust_write_definitions(FILE *file);
