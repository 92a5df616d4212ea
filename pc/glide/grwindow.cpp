#include "glide/grwindow.h"
#include "os/osclock.h"
#include "os/osproc.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

static std::atomic<bool> display_lost;  // set on the thread that met the loss, read by any
static std::atomic<grwindow_lost_hook_t> lost_hook;

#ifdef GRWINDOW_X11
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

// Xlib's own handler ends the process on any protocol error, even a request about a window that
// is already gone (a close racing the toolkit's last messages): report it and go on.
static int report_x_error(Display *, XErrorEvent *e)
{
    std::fprintf(stderr, "window: X error %d on request %d (resource 0x%lx); ignored\n", e->error_code,
                 e->request_code, e->resourceid);
    return 0;
}

// A broken connection (the server killed or gone). Xlib's own handler would exit() from the
// window's thread under the program's other threads and abort it, and a return would send the
// toolkit and its renderer's threads on over a dead connection: the window's owner ends the
// program from here, its normal way.
static int report_x_lost(Display *display)
{
    display_lost = true;
    os_process_say_why("window: X display %s lost", DisplayString(display));
    if (grwindow_lost_hook_t hook = lost_hook.load())
        hook();
    os_exit_process(1);
}
#endif

// Before the video starts: SDL chains its own handler to the one it finds.
static void catch_x_errors()
{
#ifdef GRWINDOW_X11
    static bool caught = (XSetErrorHandler(report_x_error), XSetIOErrorHandler(report_x_lost), true);
    (void)caught;
#endif
}

// The watch on a software window's X window, the one writer of its X fields (the window's
// thread, as every call on it).
struct GrWindowWatch {
    // The X events come as SDL's too, among them the window's destruction (mark_if_destroyed).
    static void watch(GrWindow *w)
    {
#ifdef GRWINDOW_X11
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(w->window, &info) || info.subsystem != SDL_SYSWM_X11)
            return;
        w->xid = info.info.x11.window;
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#else
        (void)w;
#endif
    }

    // When the event is the X server's word that another client destroyed the window: marks it
    // destroyed, says so (the owner's reason to end) and is true.
    static bool mark_if_destroyed(GrWindow *w, const SDL_Event *event)
    {
#ifdef GRWINDOW_X11
        if (!w->xid || event->type != SDL_SYSWMEVENT || event->syswm.msg->subsystem != SDL_SYSWM_X11)
            return false;
        const XEvent &x = event->syswm.msg->msg.x11.event;
        if (x.type != DestroyNotify || x.xdestroywindow.window != w->xid)
            return false;
        w->destroyed = true;
        os_process_say_why("window: X display %s: the window was destroyed by another client",
                           DisplayString(x.xdestroywindow.display));
        return true;
#else
        (void)w;
        (void)event;
        return false;
#endif
    }

    static bool destroyed(const GrWindow *w) { return w->destroyed; }
};

namespace {

// A display refuses windows for a moment while its server resets (an X server does when its
// last client leaves): a window is tried again for this long before the display is given up.
constexpr int64_t OPEN_TRIES_MS = 5000, OPEN_RETRY_MS = 200;

const char *named(const char *variable)
{
    const char *value = getenv(variable);
    return value && *value ? value : nullptr;
}

// The displays the environment names, as the lines about them say it.
std::string displays_named()
{
    std::string names;
    if (const char *x11 = named("DISPLAY"))
        names = std::string("X display ") + x11;
    if (const char *wayland = named("WAYLAND_DISPLAY"))
        names += (names.empty() ? "" : " or ") + std::string("Wayland display ") + wayland;
    return names;
}

// Only the displays named: SDL's own last resorts (an offscreen or dummy driver) would open a
// window that shows nowhere. A driver named in SDL_VIDEODRIVER is taken as it is.
void ask_for_the_displays_named()
{
    std::string drivers = named("DISPLAY") ? "x11" : "";
    if (named("WAYLAND_DISPLAY"))
        drivers += drivers.empty() ? "wayland" : ",wayland";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

bool open_once(GrWindow *w, const GrWindowOptions &options)
{
    if (!grwindow_video_init())
        return false;
    w->video = true;
    int scale = options.scale < 1 ? 1 : options.scale;
    w->width = options.width;
    w->height = options.height;
    w->fullscreen = options.fullscreen;
    if (options.software) {  // the window's own surface, never a GL texture standing in for it,
        // whatever the environment asks
        SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    }
    w->window = SDL_CreateWindow(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w->width * scale,
                                 w->height * scale,
                                 SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    uint32_t flags = options.software ? SDL_RENDERER_SOFTWARE : options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    if (w->window)
        w->renderer = SDL_CreateRenderer(w->window, -1, flags);
    if (w->renderer)
        w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w->width,
                                       w->height);
    if (!w->texture) {
        std::string why = SDL_GetError();  // closing may set another
        grwindow_close(w);
        SDL_SetError("%s", why.c_str());
        return false;
    }
    SDL_RenderSetLogicalSize(w->renderer, w->width, w->height);  // keeps the aspect
    if (options.software)
        GrWindowWatch::watch(w);
    return true;
}

}  // namespace

bool grwindow_display_available() { return named("DISPLAY") || named("WAYLAND_DISPLAY"); }

bool grwindow_video_init()
{
    catch_x_errors();
    ask_for_the_displays_named();
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

bool grwindow_open(GrWindow *w, const GrWindowOptions &options)
{
    *w = GrWindow{};
    for (int64_t tried_ms = 0;; tried_ms += OPEN_RETRY_MS) {
        if (open_once(w, options))
            return true;
        if (tried_ms >= OPEN_TRIES_MS)
            break;
        if (tried_ms == 0)
            fprintf(stderr, "window: %s refused a window (%s); trying again for %lld s\n", displays_named().c_str(),
                    SDL_GetError(), static_cast<long long>(OPEN_TRIES_MS / 1000));
        os_sleep_ticks(os_ms_to_ticks(OPEN_RETRY_MS));
    }
    os_process_say_why("window: no window on %s: %s", displays_named().c_str(), SDL_GetError());
    return false;
}

bool grwindow_display_lost() { return display_lost; }

void grwindow_set_lost_hook(grwindow_lost_hook_t hook) { lost_hook = hook; }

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
    if (!w->renderer || grwindow_destroyed(w))
        return;
    SDL_UpdateTexture(w->texture, nullptr, rgb, w->width * 3);
    SDL_RenderClear(w->renderer);
    SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr);
    SDL_RenderPresent(w->renderer);
}

bool grwindow_handle_event(GrWindow *w, const SDL_Event *event)
{
    if (GrWindowWatch::mark_if_destroyed(w, event))
        return true;
    if (!w->window || event->type != SDL_KEYDOWN)
        return false;
    SDL_Keycode key = event->key.keysym.sym;
    if (key != SDLK_F11 && !(key == SDLK_RETURN && (event->key.keysym.mod & KMOD_ALT)))
        return false;
    w->fullscreen = !w->fullscreen;
    SDL_SetWindowFullscreen(w->window, w->fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return true;
}

bool grwindow_destroyed(const GrWindow *w) { return GrWindowWatch::destroyed(w); }
