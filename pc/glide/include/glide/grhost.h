// What the rasterizer offers the program that hosts it (the presenter, tests, tools):
// the presented frame and a hook on every buffer swap. The rasterizer itself never draws to
// a window.
#pragma once
#include <cstdint>
#include <string>

constexpr int GRHOST_WIDTH = 640;
constexpr int GRHOST_HEIGHT = 480;

// The front buffer as 8-bit RGB triples, row after row, through the gamma table: exactly
// what a window shows and a PNG frame holds.
void grhost_front_rgb(uint8_t *rgb);

// Off: triangles, clears and linear frame buffer writes are checked as ever (the same refusals)
// but change no pixel, for a run whose frames nobody looks at. On from the start.
void grhost_set_drawing(bool on);

// Called after every grBufferSwap; nullptr removes it. Gives the previous hook.
typedef void (*grhost_swap_hook_t)(void);
grhost_swap_hook_t grhost_set_swap_hook(grhost_swap_hook_t hook);

// The states of the triangles drawn one pixel at a time (the fast path does not draw them) since
// the last call, one line each with its count of triangles, most first. For the benches.
std::string grhost_take_slow_states();

// Draws with `count` threads from now on (1: the calling thread draws each triangle itself); the
// pixels are the same for any count. grGlideInit and grSstWinOpen set the default
// (GAME_DRAW_THREADS, else 1 in step mode and the cores less one, at most 4, in real time).
void grhost_draw_threads(int count);

// The host draws its frames on the real clock (on) or steps them (off, the start): sets the
// default thread count for that at once.
void grhost_set_real_time(bool on);
