// The presenter. It only reads what the rasterizer offers its host (grhost.h).
#include "glide/grpresent.h"
#include "glide/grhost.h"
#include "glide/grwindow.h"
#include "os/ospng.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <vector>

namespace {

struct Presenter {
    GrWindow window;
    std::atomic<bool> quit = false;  // set by the window's thread, read by the game's
    bool frame_stale = false;  // headless: frame not converted since the last swap
    std::vector<uint8_t> frame = std::vector<uint8_t>(GRHOST_WIDTH * GRHOST_HEIGHT * 3);
};

Presenter presenter;

// Headless, the frame is converted only when a picture is written: most frames never are.
void on_swap()
{
    if (!presenter.window.renderer) {
        presenter.frame_stale = true;
        return;
    }
    grhost_front_rgb(presenter.frame.data());
    grwindow_show(&presenter.window, presenter.frame.data());
    grpresent_poll();
}

}  // namespace

bool grpresent_open(const GrPresentOptions &options)
{
    grpresent_close();
    presenter.quit = false;
    presenter.frame_stale = false;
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
    if (!grwindow_open(&presenter.window, window)) {
        fprintf(stderr, "glide: no window (%s), running headless\n", SDL_GetError());
        return false;
    }
    grwindow_show(&presenter.window, presenter.frame.data());
    return true;
}

void grpresent_close()
{
    grhost_set_swap_hook(nullptr);
    grwindow_close(&presenter.window);
}

bool grpresent_is_headless() { return presenter.window.window == nullptr; }

bool grpresent_poll()
{
    if (!presenter.window.window)
        return presenter.quit;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            presenter.quit = true;
        else if (!grwindow_handle_event(&presenter.window, &event) && event.type == SDL_KEYDOWN &&
                 event.key.keysym.sym == SDLK_ESCAPE)
            presenter.quit = true;
    }
    return presenter.quit;
}

bool grpresent_quit_requested() { return presenter.quit; }

bool grpresent_write_png(const std::string &path)
{
    if (presenter.frame_stale)
        grhost_front_rgb(presenter.frame.data());
    presenter.frame_stale = false;
    return os_png_write(path, presenter.frame.data(), GRHOST_WIDTH, GRHOST_HEIGHT);
}
