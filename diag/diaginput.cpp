// The cabinet's buttons as the diagnostics' keyboard: the input thread turns VOLUME -, VOLUME +
// and ENTER (the button tests of diag_colors) into key messages for the window's thread, with
// auto-repeat on the two moving buttons, never on ENTER.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "diag/diag.h"
#include "os/osclock.h"
#include "os/osproc.h"

namespace {

constexpr intptr_t KEY_LPARAM = 0x01500001;  // repeat 1, scan code 0x50, extended
constexpr int SCAN_MS = 10, ENTER_SCAN_MS = 1;
constexpr double FIRST_REPEAT_MS = 750, REPEAT_MS = 250;

// The button being held (its key, 0 for none), since when, and when it repeats next.
struct held_t {
    uint32_t key;
    double since, next;
};
held_t held;
// Whether the first read the diagnostics asked for (at the attach) has been answered, however
// late: what it shows held or pressed was done before they could see it (the TEST press that
// started them, unread by the game), and acts only once let go.
bool started;

std::thread thread;
std::mutex stop_lock;
std::condition_variable stop_wake;
bool stopping;

void post(uint32_t window_thread, uint32_t key) { gui_post_thread_message(window_thread, WM_KEYDOWN, key, KEY_LPARAM); }

bool pressed(diag_predicate_t test) { return test && test(); }

diag_predicate_t test_of(uint32_t key)
{
    return key == VK_DOWN ? diag_colors.get_down : key == VK_UP ? diag_colors.get_up : diag_colors.get_enter;
}

// The first button found pressed, 0 for none.
uint32_t pressed_key()
{
    for (uint32_t key : {VK_DOWN, VK_UP, VK_RETURN})
        if (pressed(test_of(key)))
            return key;
    return 0;
}

// When a press that the last read shows began, as its hold is counted: when that read was asked
// for (tolvar reads the board as soon as it is asked), or, for a read that came late, a scan
// before it came, as the press may have been made just before the board was read.
double press_began(diag_io_reads_t reads, double now) { return std::max(reads.after_ms, now - SCAN_MS); }

}  // namespace

// A button repeats once it has been held for its time as the board's reads show it: from the
// read that showed the press to the latest read that shows it held, each counted from when it
// was asked for. A read not yet answered tells nothing and one that came late counts no later
// than it was asked, so a board slow to answer never lengthens a press into a repeat.
int diag_input_step(uint32_t window_thread)
{
    diag_io_scan();
    double now = os_clock_now_ms();
    diag_io_reads_t reads = diag_io_reads();
    if (!started) {
        if (reads.count == 0)
            return SCAN_MS;
        started = true;
        if (uint32_t key = pressed_key())
            held = {key, now, INFINITY};
    }
    if (held.key) {
        if (pressed(test_of(held.key))) {
            if (held.key == VK_RETURN)
                return ENTER_SCAN_MS;
            if (reads.after_ms - held.since >= held.next) {
                post(window_thread, held.key);
                held.next += REPEAT_MS;
            }
            return SCAN_MS;
        }
        held.key = 0;  // let go: on at once with this scan
    }
    uint32_t key = disable_switch_messages != 0 ? 0 : pressed_key();
    if (!key)
        return SCAN_MS;
    post(window_thread, key);
    held = {key, press_began(reads, now), key == VK_RETURN ? 0 : FIRST_REPEAT_MS};
    return key == VK_RETURN ? ENTER_SCAN_MS : SCAN_MS;
}

void diag_input_reset()
{
    held = {};
    started = false;
}

// Paced on real time: the steps read the counter, and a stop ends the wait at once. The
// program asked to stop (SIGTERM) leaves as a closed window does, once.
void diag_input_thread(uint32_t window_thread)
{
    bool stop_told = false;
    std::unique_lock<std::mutex> guard(stop_lock);
    while (!stopping) {
        guard.unlock();
        if (os_stop_signal() && !stop_told) {
            stop_told = true;
            gui_post_thread_message(window_thread, WM_QUIT, (uintptr_t)(128 + os_stop_signal()), 0);
        }
        int ms = diag_input_step(window_thread);
        guard.lock();
        stop_wake.wait_for(guard, std::chrono::milliseconds(ms), [] { return stopping; });
    }
}

bool diag_input_start(uint32_t window_thread)
{
    diag_input_stop();
    diag_input_reset();
    stopping = false;
    thread = std::thread(diag_input_thread, window_thread);
    return true;
}

void diag_input_stop()
{
    if (!thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(stop_lock);
        stopping = true;
    }
    stop_wake.notify_all();
    thread.join();
}
