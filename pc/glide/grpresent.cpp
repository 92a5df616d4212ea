// The presenter. It only reads what the rasterizer offers its host (grhost.h).
#include "glide/grpresent.h"
#include "glide/grhost.h"
#include "os/ospng.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Presenter {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    bool quit = false;
    bool fullscreen = false;
    bool frame_stale = false;  // headless: frame not converted since the last swap
    std::vector<uint8_t> frame = std::vector<uint8_t>(GRHOST_WIDTH * GRHOST_HEIGHT * 3);
};

Presenter presenter;

bool display_available()
{
    const char *display = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

void show_frame()
{
    if (!presenter.renderer)
        return;
    SDL_UpdateTexture(presenter.texture, nullptr, presenter.frame.data(), GRHOST_WIDTH * 3);
    SDL_RenderClear(presenter.renderer);
    SDL_RenderCopy(presenter.renderer, presenter.texture, nullptr, nullptr);
    SDL_RenderPresent(presenter.renderer);
}

// Headless, the frame is converted only when a picture is written: most frames never are.
void on_swap()
{
    if (!presenter.renderer) {
        presenter.frame_stale = true;
        return;
    }
    grhost_front_rgb(presenter.frame.data());
    show_frame();
    grpresent_poll();
}

void toggle_fullscreen()
{
    presenter.fullscreen = !presenter.fullscreen;
    SDL_SetWindowFullscreen(presenter.window, presenter.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

}  // namespace

bool grpresent_open(const GrPresentOptions &options)
{
    grpresent_close();
    presenter.quit = false;
    presenter.frame_stale = false;
    grhost_front_rgb(presenter.frame.data());
    grhost_set_swap_hook(on_swap);
    if (options.headless || !display_available())
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "glide: no window (%s), running headless\n", SDL_GetError());
        return false;
    }
    int scale = options.scale < 1 ? 1 : options.scale;
    presenter.fullscreen = options.fullscreen;
    presenter.window = SDL_CreateWindow(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        GRHOST_WIDTH * scale, GRHOST_HEIGHT * scale,
                                        SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (presenter.window)
        presenter.renderer = SDL_CreateRenderer(presenter.window, -1, options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (presenter.renderer)
        presenter.texture = SDL_CreateTexture(presenter.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                              GRHOST_WIDTH, GRHOST_HEIGHT);
    if (!presenter.texture) {
        fprintf(stderr, "glide: no window (%s), running headless\n", SDL_GetError());
        grpresent_close();
        grhost_set_swap_hook(on_swap);
        return false;
    }
    SDL_RenderSetLogicalSize(presenter.renderer, GRHOST_WIDTH, GRHOST_HEIGHT);  // keeps the aspect
    show_frame();
    return true;
}

void grpresent_close()
{
    grhost_set_swap_hook(nullptr);
    if (presenter.texture)
        SDL_DestroyTexture(presenter.texture);
    if (presenter.renderer)
        SDL_DestroyRenderer(presenter.renderer);
    if (presenter.window) {
        SDL_DestroyWindow(presenter.window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    presenter.texture = nullptr;
    presenter.renderer = nullptr;
    presenter.window = nullptr;
}

bool grpresent_is_headless() { return presenter.window == nullptr; }

bool grpresent_poll()
{
    if (!presenter.window)
        return presenter.quit;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            presenter.quit = true;
        else if (event.type == SDL_KEYDOWN) {
            SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_F11 || (key == SDLK_RETURN && (event.key.keysym.mod & KMOD_ALT)))
                toggle_fullscreen();
            else if (key == SDLK_ESCAPE)
                presenter.quit = true;
        }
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
