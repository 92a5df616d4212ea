// A window that shows an RGB frame scaled to its size with the aspect kept; F11 or Alt+Enter
// toggles fullscreen. The game's presenter and the gui's screen both show their frames in one.
// All calls belong to the one thread that opened the window.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

struct GrWindow {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int width = 0, height = 0;  // of the frame
    bool fullscreen = false;
    bool video = false;  // the video subsystem is ours to quit
};

struct GrWindowOptions {
    const char *title = "snow";
    int width = 640, height = 480;  // of the frame
    int scale = 1;                  // window size in multiples of the frame
    bool fullscreen = false;
    bool vsync = true;
};

// True when an X or Wayland display is named in the environment.
bool grwindow_display_available();

// Opens the window on a display named in the environment (X11 or Wayland; SDL_VIDEODRIVER, when
// set, names the driver instead), trying again for a few seconds while the display refuses it.
// False when it could not be made, after a line on stderr saying which display refused it and
// why; then nothing stays open.
bool grwindow_open(GrWindow *w, const GrWindowOptions &options);
void grwindow_close(GrWindow *w);

// Shows width x height RGB triples, top row first.
void grwindow_show(GrWindow *w, const uint8_t *rgb);

// Takes the window's own keys (F11, Alt+Enter: fullscreen); false for every other event.
bool grwindow_handle_event(GrWindow *w, const SDL_Event *event);
