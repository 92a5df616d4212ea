// On-screen messages: five slots of text that slide in, hold (blinking if asked) and slide out.
#pragma once
#include <cstdint>

constexpr int SNMSG_RACE_SLOT = 2; // the race texts ("RACE OVER", "TIME IS UP", "GAME OVER")

// Positions in screen pixels: start, hold and end of the path.
void snmsg_post(int32_t slot, int32_t in_frames, int32_t hold_frames, int32_t out_frames, uint32_t colour,
                int32_t font, int32_t blink, const char *text, int32_t x_start, int32_t x_hold, int32_t x_end,
                int32_t y_start, int32_t y_hold, int32_t y_end);
