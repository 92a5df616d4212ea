// The race loading screen: a backdrop scene with the player's rider on the chosen sled (in a
// linked race the other cabinets' too, each marked by a numbered locator sprite), a small map
// of the track, the names, a game tip and the linked players, shown while the race loads. Also
// the eight remote-locator sprites, which the sled select uses as well.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"

#define SNLOAD_TRACK_CNT 6
#define SNLOAD_LOCATORS 8
#define SNLOAD_MODELS 8
#define SNLOAD_TIP_PAGES 7 // rand() % 6 never shows the seventh
#define SNLOAD_TIP_LINES 3
#define SNLOAD_PROCESS_CLASS 2023
#define SNLOAD_ANIMATE_CLASS 2047
#define SNLOAD_TEXTURE_CONTEXT 1321
#define SNLOAD_OBJECT_ID 1320
#define SNLOAD_TEXT_ID 1210
#define SNLOAD_PUP_ID 1307
#define SNLOAD_FADE_FRAMES 31

// Backdrop entry 5 is the one every track shows; 0..4 are sets the loader never selects.
#define SNLOAD_BACKDROP_ENTRY 5
struct snload_backdrop_t {
    const char *prefix;
    const char *camera;
};
// In the header, so that the data writer needs no game code.
inline constexpr const char *snload_scene_file_name[SNLOAD_TRACK_CNT] = {"L_bliz.mif", "L_swis.mif", "L_cher.mif",
                                                                         "L_hima.mif", "L_alas.mif", "L_land.mif"};
inline constexpr snload_backdrop_t snload_cher_obj_name[SNLOAD_TRACK_CNT] = {
    {"BLIZ_in_DC", "camera_st_03"}, {"SWISS", "camera_st_04"}, {"CHERN", "camera_st_02"},
    {"HIMA", "camera_st_01"},       {"ALAS", "camera_st_05"},  {"L_LAND", "camera_st_02"},
};
inline constexpr const char *snload_map_file_name[SNLOAD_TRACK_CNT] = {"map_l1.mif", "map_l2.mif", "map_l4.mif",
                                                                       "map_l5.mif", "map_l7.mif", "map_l8.mif"};
inline constexpr const char *snload_map_obj_name[SNLOAD_TRACK_CNT] = {"L1_MAP", "L2_MAP", "L4_MAP",
                                                                      "L5_MAP", "L7_MAP", "L8_MAP"};
inline constexpr const char *snload_remloc_file_name[SNLOAD_LOCATORS] = {"remloc1.vrk", "remloc2.vrk", "remloc3.vrk",
                                                                         "remloc4.vrk", "remloc5.vrk", "remloc6.vrk",
                                                                         "remloc7.vrk", "remloc8.vrk"};

extern const char *const snload_pup_tip_text[SNLOAD_TIP_PAGES][SNLOAD_TIP_LINES];
extern const uint32_t snload_pup_title_color[SNLOAD_TIP_PAGES];
extern const char *const snload_pup_model_name[SNLOAD_TIP_PAGES];
extern const char *const snload_game_tip_text[SNLOAD_TIP_PAGES][SNLOAD_TIP_LINES];

struct snload_locator_t {
    int32_t ord; // link node 0..7: chooses the texture; kept after the sprite is freed
    pexa_sprite_t *sprite;
    sprite_image_t image;
    const Vector *position; // the point it marks
};
extern snload_locator_t snload_locators[SNLOAD_LOCATORS];

int32_t snload_scene_for_track(int32_t track); // 1 for a track without a scene of its own

// Set-up, start, (the race loads), stop, unload. Set-up and start run in a process and sleep;
// while the attract demo runs they and stop and unload do nothing.
void snload_setup_scene(int32_t character, int32_t sled_model, int32_t track);
void snload_load_scene(int32_t scene);
void snload_start_loading_screen();
void snload_proc(intptr_t *args);
void snload_stop_loading_screen();
void snload_unload_scene();

void snload_remloc_create(int32_t num, const Vector *position, int32_t ord);
void snload_remloc_set(int32_t idx, int32_t x, int32_t y, float scale);
void snload_remloc_free_all();
