// The root game process "main": the power-on sequence, frame pacing, the uptime process, the
// debug keys and the quit; and the version texts shown at power-on.
#pragma once
#include <cstddef>
#include <cstdint>

void snmain_proc(intptr_t *args);

// ---- Frame pacing ----------------------------------------------------------------------------

constexpr float PACING_FRAME_MS = 16.666666f;
constexpr double PACING_RESYNC_MS = 2000.0;
constexpr double PACING_SKIP_LIMIT = 60.0;
constexpr double PACING_CLOCK_MS = 1.0; // the resolution of timer_get_time
constexpr int PACING_LOOP_FREQUENCY = 960; // while pacing: 16 passes a frame
constexpr int PACING_OFF_FREQUENCY = 60;

extern int32_t pacing_enabled;
extern uint32_t pacing_start_time, pacing_elapsed, pacing_frames, pacing_skipped_in_row;
extern int32_t pacing_skip_frame;

void snmain_set_frame_pacing(int32_t flag);
void snmain_pre_process();
void snmain_post_process();

// ---- Volumes copied from the adjustments at power-on, read by the coin code --------------------

extern int32_t coin_volume_level, coin_attract_volume, coin_minimum_volume;
void snmain_init_adjustments(); // also sets the power-up state

// ---- Uptime ----------------------------------------------------------------------------------

constexpr uint16_t SNMAIN_UPTIME_CLASS = 34794;
constexpr int SNMAIN_AUDIT_UPTIME = 32;
constexpr int SNMAIN_AUDIT_PLAYTIME = 33;
constexpr uint32_t SNMAIN_UPTIME_LIMIT_MS = 0xFFFF0000;

void snmain_uptime_proc(intptr_t *args);
// Writes audits 32 and 33 and the CMOS image: at attract, and as the last write of every way
// the program ends (the quit, the end for the diagnostics, the host's end). The game thread, or
// the first thread once the game thread has stopped.
void snmain_write_uptime_audits();
// vemko's way out when tolvar asks for the diagnostics, installed with the uptime process.
void snmain_end_for_diagnostics(int code);

// ---- Debug keys and quit ---------------------------------------------------------------------

constexpr uint16_t SNMAIN_QUIT_CLASS = 34795; // a service class, so no tear-down kills the quit
constexpr int SNMAIN_QUIT_WAIT = 64;

int snmain_debug_key(int key); // 1 when it took the key
struct KnobHook;
extern KnobHook snmain_debug_key_hook; // "QqRrOoLlEeIiAaMm", installed at the end of power-on
void snmain_quit();            // inside a process; ends the program with 0

// How the program ends; tests put their own in place.
typedef void (*snmain_exit_hook_t)(int code);
snmain_exit_hook_t snmain_set_exit_hook(snmain_exit_hook_t hook); // 0 restores os_exit_process

// ---- Version texts ---------------------------------------------------------------------------

const char *version_get_product_version(); // "1.002" for "1, 0, 0, 2"; 0 when it cannot be read
const char *version_get_build_date();
const char *version_get_build_time();
// "a, b, c, d" of one-digit parts into "a.bcd"; false for any other text.
bool version_compact(const char *text, char *out, size_t size);
// The product version embedded in a program file, or false.
bool version_read_file(const char *path, char *out, size_t size);
