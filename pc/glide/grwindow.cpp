#include "glide/grwindow.h"
#include "os/osclock.h"
#include "os/osproc.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static std::atomic<bool> display_lost;  // set on the thread that met the loss, read by any
static std::atomic<grwindow_lost_hook_t> lost_hook;

#ifdef GRWINDOW_X11
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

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

#ifdef GRWINDOW_X11
// The X server's shared-memory images a software window on X is put on the screen from, and the
// pixels of each as a surface to draw into. Two: the window's thread writes one while the server
// may still read the other, and waits for the server only when it is two frames behind (SDL's
// own window surface waits for it at every frame).
struct GrWindowImages {
    Display *display = nullptr;
    GC gc = nullptr;
    int width = 0, height = 0;
    struct Image {
        XImage *image = nullptr;
        XShmSegmentInfo segment{};
        SDL_Surface *pixels = nullptr;
        unsigned long put = 0;  // the request that put it last; 0: never put
    } images[2];
    int next = 0;
};

namespace {

std::atomic<bool> attach_refused;  // by the server, to the handler put in while a segment is attached

int refuse_attach(Display *, XErrorEvent *)
{
    attach_refused = true;
    return 0;
}

void free_image(Display *display, GrWindowImages::Image &i)
{
    if (i.pixels)
        SDL_FreeSurface(i.pixels);
    if (i.image) {
        XShmDetach(display, &i.segment);  // the server lets go after the puts before it
        XDestroyImage(i.image);           // the structure only: the pixels are the segment's
        shmdt(i.segment.shmaddr);
    }
    i = GrWindowImages::Image{};
}

// An image of the window's size in the server's shared memory, or false (a display of another
// machine, pixels other than 0x00RRGGBB in 32 bits, no memory): then SDL's surface shows it.
bool make_image(GrWindowImages *x, const XWindowAttributes &window, GrWindowImages::Image &i)
{
    i.image = XShmCreateImage(x->display, window.visual, window.depth, ZPixmap, nullptr, &i.segment, x->width,
                              x->height);
    if (!i.image)
        return false;
    XImage *m = i.image;
    bool xrgb = m->bits_per_pixel == 32 && m->red_mask == 0xFF0000 && m->green_mask == 0xFF00 &&
                m->blue_mask == 0xFF && m->byte_order == LSBFirst;
    i.segment.shmid = xrgb ? shmget(IPC_PRIVATE, (size_t)m->bytes_per_line * m->height, IPC_CREAT | 0600) : -1;
    if (i.segment.shmid < 0) {
        XDestroyImage(m);
        i.image = nullptr;
        return false;
    }
    i.segment.shmaddr = m->data = static_cast<char *>(shmat(i.segment.shmid, nullptr, 0));
    i.segment.readOnly = False;
    if (i.segment.shmaddr == reinterpret_cast<char *>(-1)) {
        shmctl(i.segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(m);
        i.image = nullptr;
        return false;
    }
    attach_refused = false;
    XErrorHandler previous = XSetErrorHandler(refuse_attach);
    XShmAttach(x->display, &i.segment);
    XSync(x->display, False);
    XSetErrorHandler(previous);
    shmctl(i.segment.shmid, IPC_RMID, nullptr);  // gone once both sides let go
    if (attach_refused) {
        shmdt(i.segment.shmaddr);
        XDestroyImage(m);
        i.image = nullptr;
        return false;
    }
    i.pixels = SDL_CreateRGBSurfaceWithFormatFrom(m->data, m->width, m->height, 32, m->bytes_per_line,
                                                  SDL_PIXELFORMAT_XRGB8888);
    if (!i.pixels) {
        free_image(x->display, i);
        return false;
    }
    return true;
}

}  // namespace
#endif

// A software window's X side, the one writer of its X fields (the window's thread, as every call
// on it): the watch on its X window and the images it is shown from.
struct GrWindowX {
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
        if (XShmQueryExtension(info.info.x11.display)) {
            w->images = new GrWindowImages;
            w->images->display = info.info.x11.display;
            w->images->gc = XCreateGC(w->images->display, w->xid, 0, nullptr);
        }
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

    // Shows the frame through the window's shared images: false when it has none (not X, or the
    // server has no shared memory for it), and SDL's surface must show it.
    static bool show(GrWindow *w, grwindow_row_t row, const void *source)
    {
#ifdef GRWINDOW_X11
        GrWindowImages *x = w->images;
        if (!x)
            return false;
        int width, height;
        SDL_GetWindowSize(w->window, &width, &height);
        if (width < 1 || height < 1)
            return true;  // nothing of it shows
        if (width != x->width || height != x->height) {
            for (auto &i : x->images)
                free_image(x->display, i);
            x->width = width;
            x->height = height;
            XWindowAttributes window;
            bool made = XGetWindowAttributes(x->display, w->xid, &window);
            for (auto &i : x->images)
                made = made && make_image(x, window, i);
            if (!made) {
                forget_images(w);
                return false;
            }
        }
        // The server's word that it is done with a put comes as an event (its completion) with
        // that request's number; read what has come, without waiting.
        XEventsQueued(x->display, QueuedAfterReading);
        auto done = [x](const GrWindowImages::Image &i) { return LastKnownRequestProcessed(x->display) >= i.put; };
        if (!done(x->images[x->next]))
            x->next = 1 - x->next;
        if (!done(x->images[x->next]))
            XSync(x->display, False);  // two frames behind: wait for it
        GrWindowImages::Image &i = x->images[x->next];
        x->next = 1 - x->next;
        grwindow_draw_rows(i.pixels, w->width, w->height, row, source);
        i.put = NextRequest(x->display);
        XShmPutImage(x->display, w->xid, x->gc, i.image, 0, 0, 0, 0, width, height, True);
        XFlush(x->display);
        return true;
#else
        (void)w;
        (void)row;
        (void)source;
        return false;
#endif
    }

    static void forget_images(GrWindow *w)
    {
#ifdef GRWINDOW_X11
        if (GrWindowImages *x = w->images) {
            for (auto &i : x->images)
                free_image(x->display, i);
            XFreeGC(x->display, x->gc);
            delete x;
        }
#endif
        w->images = nullptr;
    }

    static bool has_images(const GrWindow *w) { return w->images != nullptr; }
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
    // A software window draws on its own surface, never on a GL texture standing in for it,
    // whatever the environment asks.
    if (options.software)
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    w->window = SDL_CreateWindow(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w->width * scale,
                                 w->height * scale,
                                 SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    bool made = w->window != nullptr;
    if (made && options.software) {
        GrWindowX::watch(w);
        made = GrWindowX::has_images(w) || SDL_GetWindowSurface(w->window) != nullptr;
    } else if (made) {
        w->renderer = SDL_CreateRenderer(w->window, -1, options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
        if (w->renderer)
            w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           w->width, w->height);
        made = w->texture != nullptr;
        if (made)
            SDL_RenderSetLogicalSize(w->renderer, w->width, w->height);  // keeps the aspect
    }
    if (!made) {
        std::string why = SDL_GetError();  // closing may set another
        grwindow_close(w);
        SDL_SetError("%s", why.c_str());
        return false;
    }
    return true;
}

// Where a frame shows in a window: scaled by the smaller of the two ratios, centred, with bars
// on the other sides.
struct Placement {
    int x, y, width, height;
};

Placement place(int frame_width, int frame_height, int window_width, int window_height)
{
    Placement p;
    if (window_width * frame_height > window_height * frame_width) {
        p.height = window_height;
        p.width = frame_width * window_height / frame_height;
    } else {
        p.width = window_width;
        p.height = frame_height * window_width / frame_width;
    }
    p.x = (window_width - p.width) / 2;
    p.y = (window_height - p.height) / 2;
    return p;
}

// The nearest pixel of a row for each pixel of a row scaled to another width, taken at the
// pixels' centres: pixel x of `to` is pixel (2x + 1) * from_width / (2 * to_width) of `from`,
// stepped without a division per pixel.
void stretch(const uint32_t *from, int from_width, uint32_t *to, int to_width)
{
    const int whole = 2 * to_width, step = 2 * from_width;
    int at = from_width / whole, rest = from_width % whole;
    for (int x = 0; x < to_width; x++) {
        to[x] = from[at];
        for (rest += step; rest >= whole; rest -= whole)
            at++;
    }
}

// The drawing thread's rows: one as the source gives it, one scaled for pixels that are not
// 0x00RRGGBB (then converted from it).
thread_local std::vector<uint32_t> given_row, scaled_row;

// Into SDL's surface of the window, then put on the screen (a display other than X's, or an X
// server that has no shared images for it).
void show_on_surface(GrWindow *w, grwindow_row_t row, const void *source)
{
    SDL_Surface *surface = SDL_GetWindowSurface(w->window);  // made anew after a resize
    if (!surface || SDL_LockSurface(surface) != 0)
        return;
    grwindow_draw_rows(surface, w->width, w->height, row, source);
    SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(w->window);
}

void show_through_renderer(GrWindow *w, grwindow_row_t row, const void *source)
{
    void *pixels;
    int pitch;
    if (SDL_LockTexture(w->texture, nullptr, &pixels, &pitch) != 0)
        return;
    for (int y = 0; y < w->height; y++)
        row(source, y, reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) + (size_t)y * pitch));
    SDL_UnlockTexture(w->texture);
    SDL_RenderClear(w->renderer);
    SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr);
    SDL_RenderPresent(w->renderer);
}

struct RgbFrame {
    const uint8_t *rgb;
    int width;
};

void rgb_row(const void *source, int y, uint32_t *xrgb)
{
    const auto *frame = static_cast<const RgbFrame *>(source);
    const uint8_t *p = frame->rgb + (size_t)y * frame->width * 3;
    for (int x = 0; x < frame->width; x++, p += 3)
        xrgb[x] = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

}  // namespace

// Each row of the frame is converted once, straight into its place, and its copies below it are
// copies of that.
void grwindow_draw_rows(SDL_Surface *to, int width, int height, grwindow_row_t row, const void *source)
{
    const int bytes = to->format->BytesPerPixel;
    const bool xrgb = to->format->format == SDL_PIXELFORMAT_XRGB8888 || to->format->format == SDL_PIXELFORMAT_ARGB8888;
    const Placement p = place(width, height, to->w, to->h);
    auto *pixels = static_cast<uint8_t *>(to->pixels);
    for (int y = 0; y < to->h; y++) {  // the bars: black in every format
        uint8_t *line = pixels + (size_t)y * to->pitch;
        if (y < p.y || y >= p.y + p.height) {
            std::memset(line, 0, (size_t)to->w * bytes);
        } else {
            std::memset(line, 0, (size_t)p.x * bytes);
            std::memset(line + (size_t)(p.x + p.width) * bytes, 0, (size_t)(to->w - p.x - p.width) * bytes);
        }
    }
    given_row.resize(width);
    scaled_row.resize(p.width);
    const size_t row_bytes = (size_t)p.width * bytes;
    const uint8_t *last = nullptr;
    int last_y = -1;
    for (int y = 0; y < p.height; y++) {
        uint8_t *target = pixels + (size_t)(p.y + y) * to->pitch + (size_t)p.x * bytes;
        int from_y = (2 * y + 1) * height / (2 * p.height);
        if (from_y == last_y) {
            std::memcpy(target, last, row_bytes);
            continue;
        }
        uint32_t *out = xrgb ? reinterpret_cast<uint32_t *>(target) : scaled_row.data();
        if (p.width == width) {
            row(source, from_y, out);
        } else {
            row(source, from_y, given_row.data());
            stretch(given_row.data(), width, out, p.width);
        }
        if (!xrgb)
            SDL_ConvertPixels(p.width, 1, SDL_PIXELFORMAT_XRGB8888, out, p.width * 4, to->format->format, target,
                              to->pitch);
        last = target;
        last_y = from_y;
    }
}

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
    GrWindowX::forget_images(w);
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
    RgbFrame frame{rgb, w->width};
    grwindow_show_rows(w, rgb_row, &frame);
}

void grwindow_show_rows(GrWindow *w, grwindow_row_t row, const void *source)
{
    if (!w->window || grwindow_destroyed(w))
        return;
    if (w->renderer)
        show_through_renderer(w, row, source);
    else if (!GrWindowX::show(w, row, source))
        show_on_surface(w, row, source);
}

bool grwindow_handle_event(GrWindow *w, const SDL_Event *event)
{
    if (GrWindowX::mark_if_destroyed(w, event))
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

bool grwindow_destroyed(const GrWindow *w) { return GrWindowX::destroyed(w); }
