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

// In the header, so that the data writer needs no game code.
inline constexpr snsldhud_layout_t snsldhud_layout[SNSLDHUD_MAIN] = {
    {10, 480, 10, 409, 256, 64},    {266, 480, 266, 409, 256, 64}, {522, 480, 522, 409, 128, 64},
    {-128, 266, 0, 271, 128, 128},  {-130, 138, 0, 143, 128, 128}, {-148, 10, 0, 10, 128, 128},
    {640, 266, 512, 271, 128, 128}, {650, 138, 512, 143, 128, 128}, {666, 10, 512, 10, 128, 128},
    {128, -74, 128, 0, 128, 64},    {256, -74, 256, 0, 128, 64},   {384, -74, 384, 0, 128, 64},
    {0, 138, 0, 138, 128, 128},     {512, 266, 512, 266, 128, 128},
};

inline constexpr const char *snsldhud_main_names[SNSLDHUD_MODES][SNSLDHUD_MAIN] = {
    {"sd_t1_a1.vrk", "sd_t2_a1.vrk", "sd_t3_a1.vrk", "sd_p2_a1.vrk", "sd_p1_a1.vrk", "sd_p3_a1.vrk", "sd_p4_a1.vrk",
     "sd_p5_a1.vrk", "sd_p6_a1.vrk", "sd_s1_a1.vrk", "sd_tm_a1.vrk", "sd_c1_a1.vrk", "sdgp1_a1.vrk", "sdgp4_a1.vrk"},
    {"st_t1_a1.vrk", "st_t2_a1.vrk", "st_t3_a1.vrk", "st_p3_a1.vrk", "st_p2_a1.vrk", "st_p1_a1.vrk", "st_p4_a1.vrk",
     "st_p6_a1.vrk", "st_p5_a1.vrk", "sd_s1_a1.vrk", "sd_tm_a1.vrk", "sd_c1_a1.vrk", "sdgp1_a1.vrk", "sdgp4_a1.vrk"},
    {"gr_t1_a1.vrk", "gr_t2_a1.vrk", "gr_t3_a1.vrk"},
};

inline constexpr const char *snsldhud_flip_names[SNSLDHUD_FLIPS] = {
    "sg01.vrk", "sg02.vrk", "sg03.vrk", "sg04.vrk", "sg05.vrk", "sg06.vrk", "sg07.vrk", "sg08.vrk",
    "sg09.vrk", "sg10.vrk", "sg11.vrk", "sg12.vrk", "sg13.vrk", "sg14.vrk", "sg15.vrk",
};
inline constexpr float snsldhud_flip_size = 128;

// Bars at x 237, 15 pixels apart; the labels left of them, the plates above.
inline constexpr snsldhud_place_t snsldhud_stat_place[SNSLDHUD_STATS] = {
    {"statg_t1.vrk", 237, 92, 4, 4},     {"statg_t1.vrk", 237, 77, 4, 4},     {"statg_t1.vrk", 237, 62, 4, 4},
    {"stat2_a1.vrk", 233, 52, 128, 64},  {"stat1_a1.vrk", 105, 52, 128, 64},  {"dn_e_a1.vrk", 192, 106, 256, 32},
    {"dn_1_a1.vrk", 192, 106, 256, 32},  {"dn_2_a1.vrk", 192, 106, 256, 32},  {"dn_3_a1.vrk", 192, 106, 256, 32},
    {"dn_4_a1.vrk", 192, 106, 256, 32},  {"dn_5_a1.vrk", 192, 106, 256, 32},  {"dn_6_a1.vrk", 192, 106, 256, 32},
};

// A picture pair flanking the name, the second name line below it.
inline constexpr snsldhud_place_t snsldhud_track_place[SNSLDHUD_TRACKS] = {
    {"ml1_2_a1.vrk", 136, 70, 64, 64},   {"ml1_1_a1.vrk", 440, 70, 64, 64},   {"ml2_2_a1.vrk", 136, 70, 64, 64},
    {"ml2_1_a1.vrk", 440, 70, 64, 64},   {"ml3_2_a1.vrk", 136, 70, 64, 64},   {"ml3_1_a1.vrk", 440, 70, 64, 64},
    {"ml4_2_a1.vrk", 136, 70, 64, 64},   {"ml4_1_a1.vrk", 440, 70, 64, 64},   {"ml5_2_a1.vrk", 136, 70, 64, 64},
    {"ml5_1_a1.vrk", 440, 70, 64, 64},   {"ml6_2_a1.vrk", 136, 70, 64, 64},   {"ml6_1_a1.vrk", 440, 70, 64, 64},
    {"tn_e_a1.vrk", 192, 70, 256, 32},   {"tn_lh_a1.vrk", 192, 102, 256, 32}, {"tn_bi_a1.vrk", 192, 102, 256, 32},
    {"tn_ap_a1.vrk", 192, 102, 256, 32}, {"tn_sa_a1.vrk", 192, 102, 256, 32}, {"tn_cm_a1.vrk", 192, 102, 256, 32},
    {"tn_hf_a1.vrk", 192, 102, 256, 32}, {"tn_lh2a1.vrk", 192, 70, 256, 32},  {"tn_cm2a1.vrk", 192, 70, 256, 32},
};

// Under the loading screen's title and its two name lines.
inline constexpr snsldhud_place_t snsldhud_bar_place[SNSLDHUD_BARS] = {
    {"grbar_t1.vrk", 0, 402, 4, 4}, {"grbar_t1.vrk", 20, 366, 4, 4}, {"grbar_t1.vrk", 20, 150, 4, 4}};

inline constexpr int32_t snsldhud_item_tile[SNSLDHUD_ITEMS] = {5, 4, 3, 6, 7, 8};
inline constexpr int32_t snsldhud_item_plate[SNSLDHUD_ITEMS] = {9, 6, 7, 10, 8, 11};


void snsldhud_load(int32_t mode); // sprites made, hidden
void snsldhud_start();
void snsldhud_set_active(int32_t flag);
void snsldhud_set_highlight(int32_t item, int32_t selection);
void snsldhud_stop();   // only a started HUD
void snsldhud_unload(); // only a loaded HUD
void snsldhud_proc(intptr_t *args);
// For tests: the flag set_active gave last, and the highlight asked for last (-1, -1: none).
int32_t snsldhud_get_active();
void snsldhud_get_last_highlight(int32_t *item, int32_t *selection);
void snsldhud_flash_throb_proc(intptr_t *args);
