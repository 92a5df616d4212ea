// The volume levels of game and attract mode.
#pragma once
#include <cstdint>

// Menu action: 0 game mode, 1 attract mode; gives 0.
int set_volume_level(void *attract);
// The bar of `value` (0-255) on a client area of w x h.
struct volume_bar_t {
    int left, top, right, bottom;
};
volume_bar_t volume_bar(int value, int w, int h);
