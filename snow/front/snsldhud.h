// The select screens' 2D overlay: title bars and six portrait tiles that slide into place, the
// cursor beside the highlighted tile with its flip, pulse and throb, the name plate and stat
// bars of the highlighted character and sled (mode 0), the highlighted track's name and
// pictures (mode 1), and the bars of the loading screen (mode 2).
#pragma once
#include <cstdint>

constexpr int32_t SNSLDHUD_MODES = 3;
constexpr int32_t SNSLDHUD_MAIN = 14, SNSLDHUD_MAIN_LOADING = 3, SNSLDHUD_SLIDING = 12;
constexpr int32_t SNSLDHUD_FLIPS = 15, SNSLDHUD_STATS = 12, SNSLDHUD_TRACKS = 21, SNSLDHUD_BARS = 3;
constexpr int32_t SNSLDHUD_ITEMS = 6;
constexpr int32_t SNSLDHUD_LEFT_CURSOR = 12, SNSLDHUD_RIGHT_CURSOR = 13;
constexpr uint16_t SNSLDHUD_CLASS = 2017, SNSLDHUD_THROB_CLASS = 2023;

struct snsldhud_layout_t {
    float start_x, start_y, x, y; // start and target, lower-left corner
    float width, height;
};
// One placed image of ours: the stat, track and bar sprites.
struct snsldhud_place_t {
    const char *name;
    float x, y, width, height;
};

extern const snsldhud_layout_t snsldhud_layout[SNSLDHUD_MAIN];
extern const char *const snsldhud_main_names[SNSLDHUD_MODES][SNSLDHUD_MAIN];
extern const char *const snsldhud_flip_names[SNSLDHUD_FLIPS];
extern const float snsldhud_flip_size;
extern const snsldhud_place_t snsldhud_stat_place[SNSLDHUD_STATS];
extern const snsldhud_place_t snsldhud_track_place[SNSLDHUD_TRACKS];
extern const snsldhud_place_t snsldhud_bar_place[SNSLDHUD_BARS];
// The tile (main sprite) of each highlight item, and the name plate (stat sprite) of each.
extern const int32_t snsldhud_item_tile[SNSLDHUD_ITEMS];
extern const int32_t snsldhud_item_plate[SNSLDHUD_ITEMS];

void snsldhud_load(int32_t mode); // sprites made, hidden
void snsldhud_start();
void snsldhud_set_active(int32_t flag);
void snsldhud_set_highlight(int32_t item, int32_t selection);
void snsldhud_stop();   // only a started HUD
void snsldhud_unload(); // only a loaded HUD
void snsldhud_proc(intptr_t *args);
void snsldhud_flash_throb_proc(intptr_t *args);
