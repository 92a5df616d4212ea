// The in-race HUD: here only the head-to-head sign of linked races.
#pragma once
#include <cstdint>

// Zooms the sign in at (x, y) from scale 0 to the given scales over `frames` frames.
void snhud_show_head2head(int32_t x, int32_t y, float scale_x, float scale_y, int32_t frames);
void snhud_hide_head2head();
// The weapon icon the HUD shows (1 the atomic snowball).
void snhud_select_weapon_icon(int32_t icon);
void snhud_clear_weapon_icon(); // the local rider threw its last snowball
