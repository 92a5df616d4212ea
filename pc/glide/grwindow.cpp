#include "glide/grwindow.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

#ifdef GRWINDOW_X11
#include <X11/Xlib.h>

// Xlib's own handler ends the process on any protocol error, even a request about a window that
// is already gone (a close racing the toolkit's last messages): report it and go on.
static int report_x_error(Display *, XErrorEvent *e)
{
    std::fprintf(stderr, "window: X error %d on request %d (resource 0x%lx); ignored\n", e->error_code,
                 e->request_code, e->resourceid);
    return 0;
}
#endif

// Before the video starts: SDL chains its own handler to the one it finds.
static void catch_x_errors()
{
#ifdef GRWINDOW_X11
    static bool caught = (XSetErrorHandler(report_x_error), true);
    (void)caught;
#endif
}

bool grwindow_display_available()
{
    const char *display = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

bool grwindow_open(GrWindow *w, const GrWindowOptions &options)
{
    *w = GrWindow{};
    catch_x_errors();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    w->video = true;
    int scale = options.scale < 1 ? 1 : options.scale;
    w->width = options.width;
    w->height = options.height;
    w->fullscreen = options.fullscreen;
    w->window = SDL_CreateWindow(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w->width * scale,
                                 w->height * scale,
                                 SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (w->window)
        w->renderer = SDL_CreateRenderer(w->window, -1, options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (w->renderer)
        w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w->width,
                                       w->height);
    if (!w->texture) {
        grwindow_close(w);
        return false;
    }
    SDL_RenderSetLogicalSize(w->renderer, w->width, w->height);  // keeps the aspect
    return true;
}

void grwindow_close(GrWindow *w)
{
    if (w->texture)
        SDL_DestroyTexture(w->texture);
    if (w->renderer)
        SDL_DestroyRenderer(w->renderer);
    if (w->window)
        SDL_DestroyWindow(w->window);
    if (w->video)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    *w = GrWindow{};
}

void grwindow_show(GrWindow *w, const uint8_t *rgb)
{
    if (!w->renderer)
        return;
    SDL_UpdateTexture(w->texture, nullptr, rgb, w->width * 3);
    SDL_RenderClear(w->renderer);
    SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr);
    SDL_RenderPresent(w->renderer);
}

bool grwindow_handle_event(GrWindow *w, const SDL_Event *event)
{
    if (!w->window || event->type != SDL_KEYDOWN)
        return false;
    SDL_Keycode key = event->key.keysym.sym;
    if (key != SDLK_F11 && !(key == SDLK_RETURN && (event->key.keysym.mod & KMOD_ALT)))
        return false;
    w->fullscreen = !w->fullscreen;
    SDL_SetWindowFullscreen(w->window, w->fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return true;
}
