// Console key input and operations on the graphics library's text objects.
#pragma once
#include <atomic>
#include <cstdint>

#include "pexa/pexa.h"

// Key codes of the arrow keys, as the remote console and the window give them.
constexpr int MISC_KEY_UP = 0x148;
constexpr int MISC_KEY_LEFT = 0x14B;
constexpr int MISC_KEY_RIGHT = 0x14D;
constexpr int MISC_KEY_DOWN = 0x150;

// The thread that runs the game's processes: 0 until misc_get_key first runs there. The first
// thread waits for it before it forwards window messages.
extern std::atomic<uint32_t> game_thread_id;

// The next key (remote console first, then the window), or -1.
int misc_get_key();

void misc_move_string(pexa_string_t *string, float x, float y);
void misc_set_string_color(pexa_string_t *string, uint32_t color);
int misc_match_except_digits(const char *a, const char *b);
void misc_change_string_digits(pexa_string_t *string, const char *text);
