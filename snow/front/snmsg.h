// Race messages: the message slots (snmsg) and the race's picture banners (snmsg2).
#pragma once
#include <cstdint>

constexpr int SNMSG_RACE_SLOT = 2; // the race texts ("RACE OVER", "TIME IS UP")

// Positions in screen pixels: start, hold and end of the path.
void snmsg_post(int32_t slot, int32_t in_frames, int32_t hold_frames, int32_t out_frames, uint32_t colour, int32_t font,
                int32_t blink, const char *text, int32_t x_start, int32_t x_hold, int32_t x_end, int32_t y_start,
                int32_t y_hold, int32_t y_end);

int snmsg_is_active(int32_t slot); // 1 while the slot shows a message

void snmsg2_show_checkpoint();
void snmsg2_show_winner(int32_t y);
void snmsg2_show_finished();

void snmsg_init();
void snmsg_stop();
void snmsg2_init();
void snmsg2_stop();
void snmsg2_load_textures();
void snmsg2_start_countdown(int32_t number); // the start countdown: 3, 2, 1
void snmsg2_show_go();
