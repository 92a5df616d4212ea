// What the screen shows: the framebuffer with any open popup over it. The screen thread owns
// the SDL window (no other thread calls SDL), shows each new frame and turns its events into
// messages; headless there is no such thread and frames go to PNG on request.
#include "guiint.h"

#include "glide/grwindow.h"
#include "os/osclock.h"
#include "os/ospng.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace {

constexpr int POLL_MS = 10;
constexpr intptr_t KEY_LPARAM = 0x01500001;

std::vector<uint8_t> shown((size_t)GUI_WIDTH * GUI_HEIGHT * 3);  // under gui_lock
uint64_t serial = 0;                                            // of `shown`, under gui_lock
GuiSurface *popup = nullptr;                                    // under gui_lock

std::thread screen;
std::atomic<bool> stop = false, running = false;
std::atomic<bool> destroyed = false;  // set by the screen thread, read by any
std::atomic<gui_key_hook_t> key_hook = nullptr;
gui_screen_hooks_t screen_hooks;  // set before the screen thread starts

std::mutex shots_lock;
std::string shots_dir;
uint64_t shot_serial = UINT64_MAX;
int shot_count = 0;

uint32_t key_of(const SDL_Event &event)
{
    if (event.type != SDL_KEYDOWN || (event.key.keysym.mod & KMOD_ALT))
        return 0;
    switch (event.key.keysym.sym) {
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    default: return 0;
    }
}

void post_to_window(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    std::lock_guard<std::mutex> guard(gui_lock);
    guimsg_post_locked(guiwnd_owner_thread(), {message == WM_QUIT ? 0 : guiwnd_handle(), message, wparam, lparam});
}

// True when the window must be shown again.
bool handle(GrWindow *window, const SDL_Event &event)
{
    if (event.type == SDL_QUIT) {
        post_to_window(WM_QUIT, 0, 0);
        return false;
    }
    gui_key_hook_t hook = key_hook;
    if (event.type == SDL_WINDOWEVENT) {
        if (hook)
            hook(&event); // the board's keys follow the window's focus
        return true;
    }
    if (grwindow_handle_event(window, &event)) {
        if (!grwindow_destroyed(window))
            return true;
        destroyed = true;  // by another X client: the program ends as when its display is lost
        post_to_window(WM_QUIT, 0, 0);
        return false;
    }
    if (hook && hook(&event))
        return false;
    if (uint32_t key = key_of(event))
        post_to_window(WM_KEYDOWN, key, KEY_LPARAM);
    return false;
}

// The display is gone (on the screen thread, inside the window's library): the program ends as
// when its window closes, and this thread never goes back to the library's dead connection.
[[noreturn]] void lost()
{
    post_to_window(WM_QUIT, 0, 0);
    for (;;)
        os_sleep_ticks(os_ms_to_ticks(1000));
}

void run(std::string title, std::promise<bool> *opened)
{
    GrWindowOptions options;
    options.title = title.c_str();
    options.width = GUI_WIDTH;
    options.height = GUI_HEIGHT;
    options.software = true;  // outlives another client's destroying it
    GrWindow window;
    if (!grwindow_open(&window, options)) {
        SDL_TLSCleanup();
        opened->set_value(false);
        return;
    }
    opened->set_value(true);
    if (screen_hooks.open)
        screen_hooks.open();
    std::vector<uint8_t> frame;
    uint64_t frame_serial = UINT64_MAX;
    while (!stop) {
        bool show = false;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, POLL_MS)) {
            show = handle(&window, event);
            while (SDL_PollEvent(&event))
                show = handle(&window, event) || show;
        }
        if (screen_hooks.poll)
            screen_hooks.poll();
        {
            std::lock_guard<std::mutex> guard(gui_lock);
            if (serial != frame_serial) {
                frame = shown;
                frame_serial = serial;
                show = true;
            }
        }
        if (show)
            grwindow_show(&window, frame.data());
    }
    if (screen_hooks.close)
        screen_hooks.close();
    grwindow_close(&window);
    SDL_TLSCleanup();  // SDL's own data for this thread, which it made no thread of its own for
}

}  // namespace

bool guiscreen_start(const char *title)
{
    guiscreen_stop();
    std::promise<bool> opened;
    stop = false;
    destroyed = false;
    grwindow_set_lost_hook(lost);
    screen = std::thread(run, std::string(title), &opened);
    running = opened.get_future().get();
    if (!running)
        screen.join();
    return running;
}

void guiscreen_stop()
{
    if (!screen.joinable())
        return;
    stop = true;
    if (grwindow_display_lost())
        screen.detach();  // it stays in the window's library, its connection gone
    else
        screen.join();
    running = false;
}

bool guiscreen_running() { return running; }

void guiscreen_set_popup(GuiSurface *surface)
{
    std::lock_guard<std::mutex> guard(gui_lock);
    popup = surface;
}

void guiscreen_publish()
{
    const GuiSurface *window = guiwnd_surface();
    std::lock_guard<std::mutex> guard(gui_lock);
    for (size_t i = 0; i < window->pixels.size() && i * 3 < shown.size(); i++) {
        uint32_t p = window->pixels[i];
        shown[i * 3] = p & 0xFF;
        shown[i * 3 + 1] = p >> 8 & 0xFF;
        shown[i * 3 + 2] = p >> 16 & 0xFF;
    }
    if (popup)
        for (int y = 0; y < popup->height; y++)
            for (int x = 0; x < popup->width; x++) {
                int sx = popup->x + x, sy = popup->y + y;
                if (sx < 0 || sy < 0 || sx >= GUI_WIDTH || sy >= GUI_HEIGHT)
                    continue;
                uint32_t p = popup->pixels[(size_t)y * popup->width + x];
                uint8_t *out = &shown[((size_t)sy * GUI_WIDTH + sx) * 3];
                out[0] = p & 0xFF;
                out[1] = p >> 8 & 0xFF;
                out[2] = p >> 16 & 0xFF;
            }
    serial++;
}

void guiscreen_frame(std::vector<uint8_t> *rgb)
{
    std::lock_guard<std::mutex> guard(gui_lock);
    *rgb = shown;
}

bool gui_write_png(const char *path)
{
    std::vector<uint8_t> rgb;
    guiscreen_frame(&rgb);
    return path && os_png_write(path, rgb.data(), GUI_WIDTH, GUI_HEIGHT);
}

bool gui_set_shots(const char *dir)
{
    std::error_code error;
    if (dir && *dir && !std::filesystem::is_directory(dir, error) && !std::filesystem::create_directories(dir, error)) {
        fprintf(stderr, "gui: cannot make the shots folder %s (%s)\n", dir, error.message().c_str());
        return false;
    }
    std::lock_guard<std::mutex> guard(shots_lock);
    shots_dir = dir ? dir : "";
    shot_serial = UINT64_MAX;
    shot_count = 0;
    return true;
}

void guiscreen_shot_if_changed()
{
    std::lock_guard<std::mutex> guard(shots_lock);
    uint64_t now;
    {
        std::lock_guard<std::mutex> frame_guard(gui_lock);
        now = serial;
    }
    if (shots_dir.empty() || now == shot_serial)
        return;
    shot_serial = now;
    char name[32];
    snprintf(name, sizeof name, "/%04d.png", ++shot_count);
    gui_write_png((shots_dir + name).c_str());
}

gui_key_hook_t gui_set_key_hook(gui_key_hook_t hook) { return key_hook.exchange(hook); }

bool gui_display_lost() { return grwindow_display_lost(); }

bool gui_window_lost() { return destroyed || grwindow_display_lost(); }

void gui_set_screen_hooks(const gui_screen_hooks_t *hooks) { screen_hooks = hooks ? *hooks : gui_screen_hooks_t{}; }

void gui_sleep(uint32_t ms)
{
    if (guiwnd_owner_thread() == gui_thread_id())
        guiscreen_shot_if_changed();
    os_sleep_ticks(os_ms_to_ticks(ms));
}
