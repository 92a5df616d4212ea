// The window side: Glide and its presenter opened, the window's events pumped on the thread
// that keeps the window, key presses queued for the game thread, frames shown on that thread.
// The game thread hands each frame over whole at its swap and goes on; the window's thread shows
// the latest one and never reaches the rasterizer.
#include "pxinternal.h"

#include "glide.h"
#include "glide/grhost.h"
#include "glide/grpresent.h"

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr int MESSAGE_QUEUE_SIZE = 256;
constexpr auto PUMP_WAIT = std::chrono::milliseconds(10);

bool opened;
bool windowed;
grhost_swap_hook_t presenter_swap;  // the presenter's own: headless, marks the frame stale

std::mutex lock;
std::condition_variable changed;
bool frame_pending;  // a frame was swapped since the window's thread last looked
std::atomic<bool> quit;

std::array<pexa_message_t, MESSAGE_QUEUE_SIZE> messages;  // guarded by `lock`
int first_message, message_count;

std::atomic<pexa_event_hook_t> event_hook;

void post(int type, int code)
{
    std::lock_guard<std::mutex> guard(lock);
    if (message_count == MESSAGE_QUEUE_SIZE)
        return;  // nobody reads: the oldest keys are kept, the newest dropped
    messages[(first_message + message_count++) % MESSAGE_QUEUE_SIZE] = {type, code};
}

int virtual_key(SDL_Keycode key)
{
    switch (key) {
    case SDLK_LEFT: return PEXA_VK_LEFT;
    case SDLK_UP: return PEXA_VK_UP;
    case SDLK_RIGHT: return PEXA_VK_RIGHT;
    case SDLK_DOWN: return PEXA_VK_DOWN;
    default: break;
    }
    if ((key >= 'a' && key <= 'z'))
        return key - 'a' + 'A';
    return key >= ' ' && key < 127 ? key : 0;
}

// Characters that come as keys rather than as text.
int control_character(SDL_Keycode key)
{
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_ESCAPE: return 27;
    default: return 0;
    }
}

// Runs for every event as SDL queues it, on the thread that pumps.
int watch(void *, SDL_Event *event)
{
    if (pexa_event_hook_t hook = event_hook.load())
        hook(event);
    if (event->type == SDL_KEYDOWN) {
        if (int vk = virtual_key(event->key.keysym.sym))
            post(PEXA_MSG_KEYDOWN, vk);
        if (int c = control_character(event->key.keysym.sym))
            post(PEXA_MSG_CHAR, c);
    } else if (event->type == SDL_TEXTINPUT) {
        for (const char *c = event->text.text; *c; c++)
            if (static_cast<unsigned char>(*c) < 128)
                post(PEXA_MSG_CHAR, *c);
    }
    return 0;
}

// On the game thread, after the swap has handed the frame over: wakes the window's thread to
// show it. The game never waits for the window: a window stalled by its display shows the
// latest frame once it runs again.
void on_swap()
{
    if (!windowed) {
        presenter_swap();
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    frame_pending = true;
    changed.notify_all();
}

}  // namespace

int pxhost_open(const pexa_host_options_t *options)
{
    pxhost_close();
    GrPresentOptions present;
    const char *headless = getenv("SNOW_HEADLESS");
    present.headless = options ? options->headless != 0 : (headless && *headless && *headless != '0');
    if (options) {
        present.fullscreen = options->fullscreen != 0;
        present.scale = options->scale;
    }
    grGlideInit();
    grSstSelect(0);
    // The game's screen y counts up from the bottom row, for its 3D and for sprites alike.
    grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_LOWER_LEFT, 2, 1);
    bool shown = grpresent_open(present);
    windowed = !grpresent_is_headless();
    presenter_swap = grhost_set_swap_hook(on_swap);
    if (windowed)
        SDL_AddEventWatch(watch, nullptr);
    quit = false;
    opened = true;
    return shown ? 1 : 0;
}

bool pxhost_is_open() { return opened; }

void pxhost_close()
{
    if (!opened)
        return;
    if (windowed)
        SDL_DelEventWatch(watch, nullptr);
    grpresent_close();
    opened = windowed = false;
    std::lock_guard<std::mutex> guard(lock);
    message_count = 0;
    frame_pending = false;
}

int pxhost_get_message(pexa_message_t *message)
{
    std::lock_guard<std::mutex> guard(lock);
    if (message_count == 0 || !message)
        return 0;
    *message = messages[first_message];
    first_message = (first_message + 1) % MESSAGE_QUEUE_SIZE;
    message_count--;
    return 1;
}

// On the window's thread.
int pxhost_pump_events()
{
    if (windowed) {
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait_for(guard, PUMP_WAIT, [] { return frame_pending; });
            frame_pending = false;
        }
        // Showing pumps SDL's events, and SDL runs the event watch, which queues keys under
        // the lock, right there: present without it.
        grpresent_show();
        grpresent_poll();
    } else {
        std::this_thread::sleep_for(PUMP_WAIT);
    }
    if (grpresent_quit_requested()) {
        quit = true;
        return 0;
    }
    return 1;
}

pexa_event_hook_t pxhost_set_event_hook(pexa_event_hook_t hook) { return event_hook.exchange(hook); }

int pxhost_write_png(const char *path) { return path && grpresent_write_png(path) ? 1 : 0; }

bool pxhost_quit_requested() { return quit || grpresent_quit_requested(); }
