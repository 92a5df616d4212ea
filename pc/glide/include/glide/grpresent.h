// The presenter: shows the rasterizer's front buffer in an SDL2 window (scaled to the window,
// aspect kept, Alt+Enter or F11 toggles fullscreen), or runs headless. Either way a frame can
// be written as PNG, and it is the same frame. It presents on every grBufferSwap; a host that
// keeps the window on a thread of its own replaces the swap hook and calls grpresent_show there.
// Open, close and writing a PNG headless belong to the thread that draws; the window's calls
// (show, poll) to the thread that opened it.
#pragma once
#include <string>

struct GrPresentOptions {
    bool headless = false;  // also chosen when there is no display
    bool fullscreen = false;
    bool vsync = true;
    int scale = 1;                  // window size in multiples of 640x480
    const char *title = "snow";
};

// Opens the window (or not, headless). False when a window was asked for and could not open
// (grwindow_open said why on stderr); the presenter is then headless, and a program whose
// picture must be seen ends.
bool grpresent_open(const GrPresentOptions &options);
void grpresent_close();
bool grpresent_is_headless();

// Shows the latest frame handed over at a swap (grhost_take_frame), if it is not the one shown:
// a whole swapped frame, never the buffers being drawn. False when there was none to show.
bool grpresent_show();

// Handles the window's events; true once the window was closed (or Escape pressed) or destroyed
// by another X client, and the program should end.
bool grpresent_poll();
bool grpresent_quit_requested();
// True once another X client destroyed the window (its line said so on stderr): an abnormal
// end, as a display lost is. Any thread.
bool grpresent_window_destroyed();

// Writes the frame last swapped (the front buffer, through the gamma table) as PNG. With a
// window, the frame handed over at that swap (any thread); headless, the front buffer is
// converted here, not on every swap.
bool grpresent_write_png(const std::string &path);
