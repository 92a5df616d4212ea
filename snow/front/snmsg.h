// Race messages: the five message slots (snmsg) and the race's picture banners (snmsg2).
#pragma once
#include <cstdint>

#include "pexa/pexa.h"

constexpr int SNMSG_SLOTS = 5;
constexpr int SNMSG_RACE_SLOT = 2; // the race texts ("RACE OVER", "TIME IS UP")
constexpr int SNMSG_TEXT_SIZE = 28; // 27 characters and the end
constexpr uint16_t SNMSG_CLASS = 2018; // "msgs"

struct snmsg_t {
    int32_t state; // 0 idle, 1 posted, 2 entering, 3 holding, 4 leaving
    int32_t in_frames, hold_frames, out_frames;
    uint32_t colour;
    int32_t font;
    int32_t blink; // 0 none, 1 slow, 2 fast
    char text[SNMSG_TEXT_SIZE];
    float y_start, y_hold, y_end, x_start, x_hold, x_end;
    pexa_string_t *string;
};

void snmsg_init(); // at race start: the slots' processes
// Positions in screen pixels: start, hold and end of the path. A longer text is cut to 27.
void snmsg_post(int32_t slot, int32_t in_frames, int32_t hold_frames, int32_t out_frames, uint32_t colour, int32_t font,
                int32_t blink, const char *text, int32_t x_start, int32_t x_hold, int32_t x_end, int32_t y_start,
                int32_t y_hold, int32_t y_end);
int snmsg_is_active(int32_t slot); // 1 while the slot shows a message (never slot 0)
void snmsg_clear(int32_t slot);
void snmsg_stop(); // at race end
const snmsg_t *snmsg_get_slot(int32_t slot);
void snmsg_proc(intptr_t *args); // the slot's address

// ---- Banners ----------------------------------------------------------------------------

constexpr uint16_t SNMSG2_DRAW_ORDER = 700;
constexpr int SNMSG2_BANNERS = 8; // running at once

enum : int { SNMSG2_CNT3, SNMSG2_CNT2, SNMSG2_CNT1, SNMSG2_GO, SNMSG2_CHKPNT, SNMSG2_WINNER, SNMSG2_FINISH, SNMSG2_TEXTURES };
// The banners' pictures and their sizes (the sample data draws them).
struct snmsg2_picture_t {
    const char *texture;
    int32_t width, height;
    const char *text;
};
inline constexpr snmsg2_picture_t snmsg2_pictures[SNMSG2_TEXTURES] = {
    {"cnt3.vrk", 128, 128, "3"},      {"cnt2.vrk", 128, 128, "2"},        {"cnt1.vrk", 128, 128, "1"},
    {"cntgo.vrk", 256, 128, "GO!"},   {"chkpnt.vrk", 256, 32, "CHECKPOINT"}, {"winner.vrk", 256, 64, "WINNER!"},
    {"finish.vrk", 256, 64, "FINISHED!"},
};

struct banner_draw_t {
    uint32_t texture;
    float x, y, half_width, half_height, alpha, s_extent, t_extent;
};

void snmsg2_load_textures(); // at track load
uint32_t snmsg2_load_banner_texture(const char *name);
void snmsg2_init();
void snmsg2_stop();
void snmsg2_start_countdown(int32_t n); // 3, 2, 1
void snmsg2_show_go();
void snmsg2_show_checkpoint();
void snmsg2_show_winner(int32_t y);
void snmsg2_show_finished();
void snmsg2_draw_banner(void *record);

void snmsg2_count_proc(intptr_t *args);      // n
void snmsg2_go_proc(intptr_t *args);
void snmsg2_checkpoint_proc(intptr_t *args);
void snmsg2_winner_proc(intptr_t *args);     // texture handle, y
