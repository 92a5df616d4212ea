// The power-on screen: a column of centred text lines while the cabinet starts, and the timed
// wait for the network with its count-down.
#pragma once
#include <cstdint>

#include "pexa/pexa.h"

constexpr int POWERON_TOP = 420;      // y of the first line (screen pixels, up from the bottom)
constexpr int POWERON_LINE_STEP = 23; // a printed line
constexpr int POWERON_GAP_STEP = 10;  // a gap
constexpr int POWERON_STRING_ID = 3;  // every power-on string, so that they go together
constexpr int POWERON_FONT = 6;

extern int poweron_line_y; // y of the next line

void poweron_print_line(const char *text, uint32_t color);
void poweron_skip_line();
void poweron_reset_line();
void poweron_clear();

// Shows prefix and the seconds left, frame by frame, inside a process. Player switch 7 held
// together with coin-door switch 0 for more than a second ends it early. 1 when the wait ran
// out ("%sCompleted."), 0 when it was ended ("%sFAILED - Linking may not work").
int poweron_link_test(const char *prefix, uint32_t color, int seconds);
