// Attract mode: its set-up and clean-up, the coin messages it shows, the page hook that cleans
// up the page on screen, and the tiled full-screen backdrops.
#pragma once
#include <cstdint>

#include "pc/pexa/pexa.h"

constexpr uint16_t SNATT_MAIN_CLASS = 2033;
constexpr uint16_t SNATT_FIRST_PAGE_CLASS = 2034, SNATT_LAST_PAGE_CLASS = 2045;
constexpr int SNATT_TEXT_ID = 1201;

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

int32_t snatt_attract_game_running(); // non-zero while the demo race runs
void snatt_setup();
void snatt_stop();
void snatt_exit();
void snatt_cleanup();
void snatt_start_coin_messages();
void snatt_restart_coin_messages();

// Waits the page's ticks while keeping in step with the linked cabinets' attract pages.
void snatt_sync_wait(int32_t ticks);

typedef void (*snatt_page_hook_t)();
void snatt_set_page_hook(snatt_page_hook_t hook);
void snatt_clear_page_hook();

int32_t snatt_backdrop(snatt_tile_t *tiles, int32_t count, const char *const *names, int32_t sprite_id, int32_t kind);
void snatt_tile_delete(snatt_tile_t *tiles, int32_t count, int32_t kind);

void snatt_start_join(); // a linked select is running: attract waits for it to end
void snatt_stop_pages(); // the demo race starts: the attract pages go
