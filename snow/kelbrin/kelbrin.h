// The plug-in's own parts: the screen functions every test draws with, its workers, and the
// menu actions of its tests. Everything here stays inside the plug-in; only the five ordinals
// are exported, and every call out goes to the diagnostics that loaded it.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "diag/diag.h"

// ---- Screens ---------------------------------------------------------------------------------

// Colours (diag_colors) and fonts of the plug-in's screens.
constexpr int KB_BACKGROUND = 0, KB_TITLE_COLOR = 2, KB_SUBTITLE_COLOR = 6, KB_BODY_COLOR = 7;
constexpr int KB_CLOSED_COLOR = 2, KB_OPEN_COLOR = 1;
constexpr int KB_TEXT_SIZE = 256;
constexpr int KB_SCAN_STEP_MS = 10;  // the longest wait between two scans of a pause

// The title alone, or with a subtitle below it, as the screen (redrawn at once, erased).
void kb_show_title(const char *title);
void kb_show_titles(const char *title, const char *subtitle);
void kb_title_paint();
void kb_titles_paint();
// A one-item popup carrying `text`, centred; returns when the operator presses a button (true)
// or the diagnostics are asked to stop (false: the caller leaves at once, driving and writing
// nothing more). The window's thread.
bool kb_prompt(const char *text);
// `ms` on the counter in steps of at most 10 ms, the inputs scanned before each step; inside
// a worker's pass it ends at the first step after the worker is told to stop, elsewhere at the
// first step after the diagnostics are asked to stop (kb_stopping).
void kb_pause(int ms);
// `ms` on the counter without scanning (the window's thread).
void kb_sleep(int ms);
// True once the window was closed (WM_QUIT queued): screens that wait on buttons leave.
bool kb_quitting();
// A line to the debugger's output.
void kb_debug(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The window redrawn at once with the paint callback `paint`, erased first or not.
void kb_redraw(void (*paint)(), bool erase);
// `text` with any alignment at (x, y) in one of diag_control's fonts and a colour by index, on
// the background colour.
void kb_text(gui_hdc_t hdc, int x, int y, uint32_t align, gui_hobj_t font, int color, const char *text);
int kb_text_height(gui_hdc_t hdc, gui_hobj_t font);
// The game whose folder the plug-in was loaded from (the first game when none matches).
diag_game_t *kb_game();

// ---- Workers ---------------------------------------------------------------------------------

// One pass of a worker: its work for now, then the milliseconds until its next pass, or a
// negative number when it is done. On the real counter each worker is a thread; on a virtual
// counter no thread starts and the window thread's waits run the passes that fall due.
typedef int (*kb_pass_t)();
struct kb_worker_t {
    kb_pass_t pass;
    std::atomic<bool> stop;
    std::thread thread;
    bool stepped;  // on the virtual counter: passes run by kb_run_due
    int64_t due;   // the next pass, in counter ticks
    bool in_pass;  // a pass that waits itself is not run again inside its wait
};
void kb_worker_start(kb_worker_t *worker);
// Stops it: a sleeping worker wakes at once; the thread is joined.
void kb_worker_stop(kb_worker_t *worker);
// A burn-in without a status screen: interactive for 0 ms or less, else for that long; the
// worker joined, then `off`.
void kb_burnin(void *milliseconds, const char *title, kb_worker_t *worker, void (*off)());
// Virtual counter: the counter tick of the next stepped pass (INT64_MAX: none).
int64_t kb_next_due();
// Virtual counter: every stepped worker's passes due by now, on this thread.
void kb_run_due();
// A worker's wait of `ms` on the counter that ends early when `stop` is set.
void kb_wait(const std::atomic<bool> &stop, int ms);
// True on a thread running the pass of a worker that was told to stop, or, outside a pass, once
// the diagnostics were asked to stop: a pause ends there. Any thread.
bool kb_stopping();

// ---- Sound ---------------------------------------------------------------------------------

// The audio library started with the test bank "ttestw" of the plug-in's game (else one of the
// tune banks at random) and the game's volume; a test's call played; the library shut down.
enum kb_speaker_t { KB_SPEAKER_RIGHT, KB_SPEAKER_LEFT, KB_SPEAKER_100HZ, KB_SPEAKER_1KHZ, KB_SPEAKER_TUNE };
void kb_sound_start();
void kb_sound_play(kb_speaker_t test);
void kb_sound_stop();

// ---- Link ----------------------------------------------------------------------------------

// A link's state as the link test shows it.
enum { KB_LINK_NEVER, KB_LINK_THIS_GAME, KB_LINK_ALIVE, KB_LINK_LOST };
struct kb_link_counters_t {
    int sends, send_errors, receives, receive_errors, ticks;
};
struct net_transport_t;
// The link screen: per link 1-4 its state and heartbeat count, or why the network is down.
void kb_link_paint();
// What carries the link test's datagrams: the UDP socket (nullptr), or a test's medium.
void kb_link_set_transport(const net_transport_t *transport);
int kb_link_state(int index);  // KB_LINK_*
int kb_link_count(int index);  // heartbeats heard
kb_link_counters_t kb_link_counts();

// ---- The analog copies -----------------------------------------------------------------------

constexpr int KB_ANALOG_COUNT = 8;
constexpr uint32_t KB_ANALOG_MASK = 7;  // wheel, gas and channel 2
// Asks the diagnostics to copy the analog channels into the plug-in's two arrays.
void kb_analog_copy();
// Second-set channel `channel` after a scan, as a value 0-255.
int kb_second(int channel);
int kb_current(int channel);

// ---- Menu actions ----------------------------------------------------------------------------

// Switches (kbswitch.cpp).
int switch_test(void *);
int diptest(void *);
// Force feedback (kbfeed.cpp).
int feedback_calibration_screen(void *);
int controller_center_test(void *);
int controller_move_test(void *side);
int controller_info_test(void *);
int controller_burnin(void *milliseconds);
// Outputs, speakers and link (kboutput.cpp, kbsound.cpp, kblink.cpp).
int link_test(void *);
int link_burnin(void *milliseconds);
int shaker_on_test(void *on);
int shaker_burnin(void *milliseconds);
int blower_on_test(void *on);
int blower_burnin(void *milliseconds);
int lamp_cycle_test(void *);
int lamp_all_on_test(void *on);
int lamp_burnin(void *milliseconds);
int speaker_right_test(void *);
int speaker_left_test(void *);
int speaker_1khz_test(void *);
int speaker_100hz_test(void *);
int speaker_tune_test(void *);
int speaker_return(void *);
int speaker_burnin(void *milliseconds);
int all_burnin(void *);
