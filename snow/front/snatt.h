// Attract mode: the page cycle and the demo race, the linked cabinets' attract sync, the join
// screen, the soak test of cycle mode, the coin messages it shows, the page hook that cleans up
// the page on screen, and the tiled full-screen backdrops.
#pragma once
#include <cstdint>

#include "pexa/pexa.h"

constexpr uint16_t SNATT_MAIN_CLASS = 2033;  // "attmain"
constexpr uint16_t SNATT_JOIN_CLASS = 2035;  // "attjoin"
constexpr uint16_t SNATT_PAGE_CLASS = 2036;  // "attpage", and the logo's "attgame"
constexpr uint16_t SNATT_CREDITS_CLASS = 2037;
constexpr uint16_t SNATT_DEMO_CLASS = 2038;  // the demo race's "attgame"
constexpr uint16_t SNATT_MONKEY_CLASS = 34807;
constexpr uint16_t SNATT_FIRST_PAGE_CLASS = 2034, SNATT_LAST_PAGE_CLASS = 2045;
constexpr int SNATT_TEXT_ID = 1201;
constexpr int SNATT_BACKDROP_ID = 1319;
constexpr int SNATT_LOGO_ID = 37265;
constexpr int SNATT_PAGES = 12;
constexpr int SNATT_DEMO_TRACKS = 6;
constexpr int32_t SNATT_DEMO_TRACK[SNATT_DEMO_TRACKS] = {3, 6, 4, 7, 1, 0};
constexpr int SNATT_ADJ_FAMILY_MODE = 65;
constexpr int32_t SNATT_CREDITS_EVERY = 15; // passes through the credits step per credits page
constexpr int32_t SNATT_CREDITS_TICKS = 2340;
constexpr int32_t SNATT_SYNC_SLACK = 5; // ticks a linked cabinet's page end may differ by

// The image pages, also for the sample data's writer.
inline constexpr const char *snatt_page_formats[] = {
    "title%02d.vrk", "ftitle%02d.vrk", "quan%02d.vrk",  "link_2%02d.vrk", "link_3%02d.vrk",
    "link_4%02d.vrk", "web%02d.vrk",   "legal%02d.vrk", "aama%02d.vrk",   "freeat%02d.vrk",
    "tip1%02d.vrk",  "tip2%02d.vrk",   "tip3%02d.vrk",  "tip4%02d.vrk",   "credm%02d.vrk",
    "creds%02d.vrk", "join%02d.vrk"};
inline constexpr const char *SNATT_LOGO_IMAGE = "title_ol.vrk";
inline constexpr const char *SNATT_LOAD_IMAGE = "aload.vrk";
constexpr int SNATT_LOGO_SIZE = 256;
inline constexpr const char *SNATT_CREDITS_TEXT = "credits";

// A backdrop is twelve tiles covering the screen; each image is its tile's size.
constexpr int SNATT_TILES = 12;
struct snatt_grid_t {
    int32_t x, y, width, height; // lower-left corner
};
constexpr snatt_grid_t SNATT_GRID[SNATT_TILES] = {
    {0, 224, 256, 256}, {256, 224, 256, 256}, {512, 224, 128, 256}, {0, 96, 256, 128},
    {256, 96, 256, 128}, {512, 96, 128, 128}, {0, 32, 256, 64},    {256, 32, 256, 64},
    {512, 32, 128, 64},  {0, 0, 256, 32},     {256, 0, 256, 32},   {512, 0, 128, 32},
};
constexpr int32_t SNATT_BACKGROUND = 0, SNATT_FOREGROUND = 1;

struct snatt_tile_t {
    pexa_sprite_t *sprite; // an alpha sprite for a foreground
    sprite_image_t *image;
    const char *name;
    float x, y;
};

// The attract sync record (link message kind 10): the clock is the link layer's.
enum : int {
    SNATT_SYNC_CLOCK,
    SNATT_SYNC_PAGE,
    SNATT_SYNC_TICKS,
    SNATT_SYNC_DEMO_TRACK,
    SNATT_SYNC_TIP,
    SNATT_SYNC_ROTATING,
    SNATT_SYNC_CREDITS,
    SNATT_SYNC_WORDS
};

int32_t snatt_attract_game_running(); // non-zero while the demo race runs
void snatt_setup();
void snatt_start_join(); // a linked select is running: attract waits for it to end
void snatt_stop();
void snatt_exit();
void snatt_cleanup();
void snatt_start_coin_messages();
void snatt_restart_coin_messages();
void snatt_stop_pages(); // the demo race starts: the attract pages go

// Waits the page's ticks while keeping in step with the linked cabinets' attract pages.
void snatt_sync_wait(int32_t ticks);
int32_t snatt_get_sync_errors(); // sync records refused for a value out of range

typedef void (*snatt_page_hook_t)();
void snatt_set_page_hook(snatt_page_hook_t hook);
void snatt_clear_page_hook();

int32_t snatt_backdrop(snatt_tile_t *tiles, int32_t count, const char *const *names, int32_t sprite_id, int32_t kind);
void snatt_tile_delete(snatt_tile_t *tiles, int32_t count, int32_t kind);

// The processes, for the tests.
void snatt_main_proc(intptr_t *args);    // "attmain"
void snatt_page_proc(intptr_t *args);    // "attpage": format, ticks, scroller text or 0
void snatt_logo_proc(intptr_t *args);    // "attgame", class 2036
void snatt_demo_proc(intptr_t *args);    // "attgame", class 2038
void snatt_join_proc(intptr_t *args);    // "attjoin"
void snatt_monkey_proc(intptr_t *args);  // "monkey"
