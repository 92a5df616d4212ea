// What the rasterizer offers the program that hosts it (the presenter, tests, tools):
// the presented frame and a hook on every buffer swap. The rasterizer itself never draws to
// a window.
#pragma once
#include <cstdint>
#include <string>

constexpr int GRHOST_WIDTH = 640;
constexpr int GRHOST_HEIGHT = 480;

// Every call here, as every Glide call, belongs to the thread that draws (the game thread),
// except where a call says otherwise. Debug and sanitizer builds end the program when another
// thread reaches the drawing queue: two threads there lose each other's wake-ups.

// The front buffer as 8-bit RGB triples, row after row, through the gamma table: exactly
// what a window shows and a PNG frame holds.
void grhost_front_rgb(uint8_t *rgb);

// The calling thread draws from now on: for a game thread that takes the drawing over from the
// thread that opened Glide while that one lives on. (Once the thread that drew has ended, the
// next thread to call in draws without it.)
void grhost_draw_on_this_thread();

// Frames for other threads, such as a window's: while on, every grBufferSwap hands a copy of
// the new front buffer over whole, with the gamma tables. On hands over the front buffer at
// once; off (any thread) drops what was handed over.
void grhost_hand_over_frames(bool on);
// Any thread: the latest frame handed over, as grhost_front_rgb gives it (converted on the
// caller's thread), into `rgb` when it is not the one numbered `*taken` (0 at first); sets
// `*taken` to its number. False, `rgb` untouched, when there is none other.
bool grhost_take_frame(uint8_t *rgb, uint64_t *taken);
// Any thread: the same, kept on the calling thread for grhost_taken_row instead of converted
// whole (a grhost_take_frame between does not change it): a window converts each row once,
// straight into its own pixels.
bool grhost_take_frame_rows(uint64_t *taken);
// The calling thread's frame taken last by grhost_take_frame_rows: row y (0 the top) as
// GRHOST_WIDTH pixels 0x00RRGGBB, the same colours as grhost_take_frame's.
void grhost_taken_row(int y, uint32_t *xrgb);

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
