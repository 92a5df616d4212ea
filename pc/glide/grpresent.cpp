// The presenter. It only reads what the rasterizer offers its host (grhost.h): with a window,
// the frames handed over at each swap, so that the window's thread never reaches the buffers.
#include "glide/grpresent.h"
#include "glide/grhost.h"
#include "glide/grwindow.h"
#include "os/ospng.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <vector>

namespace {

using Frame = std::vector<uint8_t>;

Frame new_frame() { return Frame(GRHOST_WIDTH * GRHOST_HEIGHT * 3); }

struct Presenter {
    GrWindow window;
    std::atomic<bool> quit = false;       // set by the window's thread, read by the game's
    std::atomic<bool> destroyed = false;  // set by the window's thread, read by any
    // Headless, the game thread's: the frame converted last, stale since the swap after it.
    Frame frame = new_frame();
    bool frame_stale = false;
    // With a window, the window thread's: the number of the frame shown (grhost_take_frame).
    uint64_t shown_number = 0;
};

Presenter presenter;

// Headless, the frame is converted only when a picture is written: most frames never are.
// With a window, a host that draws on the window's thread shows each frame as it is swapped.
void on_swap()
{
    if (!presenter.window.window) {
        presenter.frame_stale = true;
        return;
    }
    grpresent_show();
    grpresent_poll();
}

}  // namespace

bool grpresent_open(const GrPresentOptions &options)
{
    grpresent_close();
    presenter.quit = presenter.destroyed = false;
    presenter.frame_stale = false;
    presenter.shown_number = 0;
    grhost_front_rgb(presenter.frame.data());
    grhost_set_swap_hook(on_swap);
    if (options.headless || !grwindow_display_available())
        return true;
    GrWindowOptions window;
    window.title = options.title;
    window.width = GRHOST_WIDTH;
    window.height = GRHOST_HEIGHT;
    window.scale = options.scale;
    window.fullscreen = options.fullscreen;
    window.vsync = options.vsync;
    // GL's software driver faults in its drawing threads once another client destroys the
    // window under them; shown by the CPU, the game sees the destruction and ends its own way.
    window.software = true;
    if (!grwindow_open(&presenter.window, window))
        return false;
    grhost_hand_over_frames(true);
    grpresent_show();
    return true;
}

void grpresent_close()
{
    grhost_set_swap_hook(nullptr);
    grhost_hand_over_frames(false);
    grwindow_close(&presenter.window);
}

bool grpresent_is_headless() { return presenter.window.window == nullptr; }

// The frame taken last, its rows converted as the window writes them.
static void taken_row(const void *, int y, uint32_t *xrgb) { grhost_taken_row(y, xrgb); }

bool grpresent_show()
{
    if (!presenter.window.window || !grhost_take_frame_rows(&presenter.shown_number))
        return false;
    grwindow_show_rows(&presenter.window, taken_row, nullptr);
    return true;
}

bool grpresent_poll()
{
    if (!presenter.window.window)
        return presenter.quit;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            presenter.quit = true;
        else if (grwindow_handle_event(&presenter.window, &event)) {
            if (grwindow_destroyed(&presenter.window))  // nothing more shows: the program ends
                presenter.destroyed = presenter.quit = true;
        } else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)
            presenter.quit = true;
    }
    return presenter.quit;
}

bool grpresent_quit_requested() { return presenter.quit; }

bool grpresent_window_destroyed() { return presenter.destroyed; }

bool grpresent_write_png(const std::string &path)
{
    if (!grpresent_is_headless()) {
        Frame frame = new_frame();
        uint64_t none = 0;
        return grhost_take_frame(frame.data(), &none) &&
               os_png_write(path, frame.data(), GRHOST_WIDTH, GRHOST_HEIGHT);
    }
    if (presenter.frame_stale)
        grhost_front_rgb(presenter.frame.data());
    presenter.frame_stale = false;
    return os_png_write(path, presenter.frame.data(), GRHOST_WIDTH, GRHOST_HEIGHT);
}
