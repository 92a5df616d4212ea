// A window that shows a frame scaled to its size with the aspect kept; F11 or Alt+Enter toggles
// fullscreen. The game's presenter and the gui's screen both show their frames in one.
// All calls belong to the one thread that opened the window.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
union SDL_Event;

struct GrWindow {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;  // SDL's (GL where it can); a software window has none
    SDL_Texture *texture = nullptr;
    int width = 0, height = 0;  // of the frame
    bool fullscreen = false;
    bool video = false;  // the video subsystem is ours to quit

private:
    friend struct GrWindowX;  // grwindow.cpp's alone: grwindow_destroyed reads it
    unsigned long xid = 0;    // the X window under a watched window, when the display is X's
    bool destroyed = false;   // another X client destroyed it (grwindow_handle_event)
    // The shared images a software window on X is put on the screen from (grwindow.cpp).
    struct GrWindowImages *images = nullptr;
};

struct GrWindowOptions {
    const char *title = "snow";
    int width = 640, height = 480;  // of the frame
    int scale = 1;                  // window size in multiples of the frame
    bool fullscreen = false;
    bool vsync = true;
    // Shown by the CPU, never through GL, and watched for another X client destroying it: GL's
    // software driver faults in its drawing threads when the window goes from under them, so
    // only such a window can outlive that and let its owner end its own way. The frame is
    // written straight into the window's own surface (X's shared memory where the server has
    // it), scaled in the same pass; vsync does not apply.
    bool software = false;
};

// True when an X or Wayland display is named in the environment.
bool grwindow_display_available();
// Starts SDL's video (SDL_InitSubSystem) on the displays named in the environment only, never
// on SDL's offscreen or dummy drivers, whose windows show nowhere (SDL_VIDEODRIVER, when set,
// names the driver instead), with Xlib's handlers replaced (the lost-display hook below). False
// with SDL's reason in SDL_GetError; each true is undone by SDL_QuitSubSystem(SDL_INIT_VIDEO).
bool grwindow_video_init();

// Opens the window on a display named in the environment (X11 or Wayland; SDL_VIDEODRIVER, when
// set, names the driver instead), trying again for a few seconds while the display refuses it.
// False when it could not be made, after a line on stderr saying which display refused it and
// why; then nothing stays open.
bool grwindow_open(GrWindow *w, const GrWindowOptions &options);
void grwindow_close(GrWindow *w);
// True once the display under a window was lost (its X server gone), after a line on stderr
// that names it (os_process_say_why). Any thread.
bool grwindow_display_lost();
// Called on the thread that met the loss, inside the window's library: it ends the program its
// normal way (or keeps the thread from going back there for ever) and never returns; without a
// hook the program ends with 1 (os_exit_process).
typedef void (*grwindow_lost_hook_t)();
void grwindow_set_lost_hook(grwindow_lost_hook_t hook);

// Shows width x height RGB triples, top row first (nothing once the window was destroyed).
void grwindow_show(GrWindow *w, const uint8_t *rgb);
// Row y (0 the top) of the frame `source` as its width of 0x00RRGGBB pixels, into `xrgb`.
typedef void (*grwindow_row_t)(const void *source, int y, uint32_t *xrgb);
// Shows the frame that `row` gives, each row asked for once or not at all (a window smaller
// than the frame skips some) and written where it shows: a frame that needs converting is
// converted once, in the same pass as the scaling.
void grwindow_show_rows(GrWindow *w, grwindow_row_t row, const void *source);
// What a software window does with such a frame of width x height, into the pixels of `to`
// (any size and pixel format, locked if it must be): scaled to it with the aspect kept, each
// pixel the nearest one, centred between black bars. Any thread, on surfaces of its own.
void grwindow_draw_rows(SDL_Surface *to, int width, int height, grwindow_row_t row, const void *source);

// Takes the window's own keys (F11, Alt+Enter: fullscreen) and, for a software window, the X
// event of its destruction by another client: then the window is marked destroyed, nothing is
// shown in it any more and a line names it (os_process_say_why: the owner's reason to end).
// False for every other event.
bool grwindow_handle_event(GrWindow *w, const SDL_Event *event);
// True once grwindow_handle_event took the window's destruction by another X client.
bool grwindow_destroyed(const GrWindow *w);
