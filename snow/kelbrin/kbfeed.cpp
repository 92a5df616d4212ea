// The steering wheel's feedback motor: its calibration against the wheel's sensor (stored as
// adjustments 58-60 of the plug-in's game), the motor tests, the information screen and the
// burn-in.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kbfeed.h"

namespace {

// Sent with motor writes from feedback_start on, before a calibration has succeeded; until then,
// and after feedback_reset, the byte is 0.
constexpr uint8_t SETTING_CALIBRATED = 6;
constexpr uint8_t DRIVE_LEFT = 0, DRIVE_CENTER = 128, DRIVE_RIGHT = 255;
constexpr uint8_t MOVE_STRENGTH = 127, FULL_STRENGTH = 255;
constexpr int MOVE_MS = 2500, STEP_MS = 83;
constexpr int CENTER_LOW = 64, CENTER_HIGH = 192;  // the search stays strictly between them
constexpr int CENTER_READINGS = 4, OFFSET_READINGS = 5, OFFSET_STEPS = 64;
// Both are distances on the -1 to 1 scale of feedback_position, so 0.1 is a twentieth of the whole
// range.
constexpr float SAME_SPOT = 0.1f, THERE = 0.05f;
constexpr int THROTTLE_MOVED = 10;
constexpr int WORKER_MS = 16, POWEROFF_WAIT_MS = 100, POWEROFF_WAITS = 29;
constexpr int BURNIN_MS = 5000, INFO_POLL_MS = 20;
constexpr float BURNIN_STRENGTH = 0.4f;
constexpr uint32_t ADJ_LEFT = 58, ADJ_RIGHT = 59, ADJ_CENTER = 60;

// The atomics are shared with the worker passes. The centre and offsets below are plain bytes
// because no pass touches them.
std::atomic<uint8_t> setting{0};
std::atomic<bool> calibrated, throttle_moved, worker_run, worker_alive;
uint8_t center = 128, left_offset = 64, right_offset = 64;

// The throttle watcher's range so far.
int throttle_low, throttle_high;
// A pass returns the milliseconds until its next run, or -1 to end its worker. The throttle counts
// as moved once its range exceeds 10: readings from 100 to 110 are not enough, 100 to 111 are.
int throttle_pass()
{
    if (throttle_moved)
        return -1;
    int g = kb_second(1);
    throttle_low = std::min(throttle_low, g);
    throttle_high = std::max(throttle_high, g);
    if (throttle_high - throttle_low > THROTTLE_MOVED)
        throttle_moved = true;
    return throttle_moved ? -1 : 1;
}
kb_worker_t throttle_watcher{throttle_pass, {}, {}, false, 0, false};

// The feedback worker keeps the motor's owner alive; it writes nothing itself here.
int feedback_pass()
{
    // Clearing worker_alive is the answer feedback_poweroff waits for after it has cleared
    // worker_run.
    if (!worker_run) {
        worker_alive = false;
        return -1;
    }
    worker_alive = true;
    return WORKER_MS;
}
kb_worker_t feedback_worker{feedback_pass, {}, {}, false, 0, false};

// The burn-in drives left and right at 0.4 in turn, 5 s each.
bool burnin_right;
int burnin_pass()
{
    feedback_drive(burnin_right ? 1 : -1, BURNIN_STRENGTH);
    burnin_right = !burnin_right;
    return BURNIN_MS;
}
kb_worker_t burnin_worker{burnin_pass, {}, {}, false, 0, false};

void motor_off() { io_write_wheel(0, setting, DRIVE_CENTER); }

// The motor toward `drive` at `strength` for `ms`; false when a stop ended the wait.
bool drive_for(uint8_t strength, int drive, int ms)
{
    // The cast does not wrap for centre and offset sums: the centre stays within 65-191 and an
    // offset is at most 64, so the drive lies within 1-255. The motor keeps pushing after the
    // wait, until the next write.
    io_write_wheel(strength, setting, (uint8_t)drive);
    kb_pause(ms);
    return !kb_stopping();
}

bool move(int drive) { return drive_for(MOVE_STRENGTH, drive, MOVE_MS); }

// A reading of exactly 0.0 counts as the right side.
bool same_side(float a, float b) { return (a < 0.0f) == (b < 0.0f); }

// The centre search: from the centre toward the side the wheel reads, one step a pass, until
// four readings in a row lie across 0.0; false when it leaves 65-191 or is stopped.
bool find_center()
{
    if (!move(center))
        return false;
    float p0 = feedback_position();
    // A wheel that reads left of 0.0 is driven to the right by a rising drive value, and one on
    // the right to the left, so the reading is pushed across 0.0.
    int step = p0 < 0.0f ? 1 : -1;
    int c = center;
    while (c > CENTER_LOW && c < CENTER_HIGH) {
        if (!drive_for(FULL_STRENGTH, c, STEP_MS))
            return false;
        // The readings are taken at one drive value, and a single one on the old side sends the
        // search a step further. The centre is replaced only on success, so a failed search keeps
        // the old one.
        int across = 0;
        while (across < CENTER_READINGS && !same_side(feedback_position(), p0))
            across++;
        if (across == CENTER_READINGS) {
            center = (uint8_t)c;
            return true;
        }
        c += step;
    }
    return false;
}

// The offset that brings the wheel to `target` from the centre: 0-63, or -1 (also when stopped).
int find_offset(float target)
{
    bool right = target >= 0.0f;
    for (int i = 0; i < OFFSET_STEPS; i++) {
        if (!drive_for(FULL_STRENGTH, right ? center + i : center - i, STEP_MS))
            return -1;
        int there = 0;
        for (; there < OFFSET_READINGS; there++) {
            float p = feedback_position();
            // A reading fails when it is both short of the target and more than 0.05 away. For a
            // target of 0.8, 0.78 and 0.9 pass while 0.7 fails. One failure among the five moves
            // the drive a step outward.
            if (std::fabs(p) < std::fabs(target) && std::fabs(p - target) > THERE)
                break;
        }
        if (there == OFFSET_READINGS)
            return i;
    }
    return -1;
}

// The feedback start: calibration values at their defaults, the setting byte 6, the worker on.
void feedback_start()
{
    center = 128;
    left_offset = right_offset = 64;
    setting = SETTING_CALIBRATED;
    // Both flags must be set before the worker starts. With worker_run still false, the first pass
    // would end the worker at once, and with worker_alive false a quick feedback_poweroff would
    // not wait for it.
    worker_run = true;
    worker_alive = true;
    kb_worker_start(&feedback_worker);
}

// The information screen's values as last drawn.
int info_wheel, info_gas;

gui_rect_t client()
{
    gui_rect_t rect{};
    gui_get_client_rect(diag_control.hwnd, &rect);
    return rect;
}

// Draws the stored values and does not read the sensors, so the picture shows the same numbers
// that controller_info_test compares for changes.
void info_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    diag_control.hdc = hdc;
    gui_rect_t r = client();
    int w = r.right, h = r.bottom;
    gui_hobj_t large = diag_control.font_large;
    char value[16];
    kb_text(hdc, w / 2, (int)(h * 0.05), TA_CENTER | TA_BOTTOM, large, 2, "Controller Info");
    kb_text(hdc, w / 2 - 70, h / 2 - 50, TA_LEFT | TA_BOTTOM, large, 7, "Wheel:");
    snprintf(value, sizeof value, "%d", info_wheel);
    kb_text(hdc, w / 2 + 70, h / 2 - 50, TA_RIGHT | TA_BOTTOM, large, 7, value);
    kb_text(hdc, w / 2 - 70, h / 2 + 50, TA_LEFT | TA_BOTTOM, large, 7, "Gas:");
    snprintf(value, sizeof value, "%d", info_gas);
    kb_text(hdc, w / 2 + 70, h / 2 + 50, TA_RIGHT | TA_BOTTOM, large, 7, value);
    kb_text(hdc, w / 2, (int)(h * 0.95), TA_CENTER | TA_BOTTOM, diag_control.font_medium, 7, "Press ENTER to Exit");
    gui_end_paint(diag_control.hwnd, &ps);
}

bool enter_held()
{
    // The scan comes first so that the key state is fresh. Without a get_enter function the key
    // counts as not held, and the information screen then ends only when the program quits.
    diag_io_scan();
    return get_enter && get_enter();
}

void wait_enter_release()
{
    // Quitting ends the wait even while the key is down, so a stuck key cannot hold up the exit.
    while (enter_held() && !kb_quitting())
        kb_sleep(1);
}

}  // namespace

uint8_t feedback_setting() { return setting; }
bool feedback_calibrated() { return calibrated; }

float feedback_position()
{
    // Maps a reading of 0 to -1 and 255 to 1. The middle is 127.5, so no whole reading gives
    // exactly 0.0: 127 and 128 fall on either side.
    float p = ((float)kb_current(0) - 127.5f) * (1.0f / 127.5f);
    return std::clamp(p, -1.0f, 1.0f);
}

void feedback_drive(int direction, float strength)
{
    uint8_t drive = direction < 0 ? DRIVE_LEFT : direction == 0 ? DRIVE_CENTER : DRIVE_RIGHT;
    // The clamp comes before the cast, because converting a float outside the byte's range is
    // undefined. A strength of 0.4 is sent as 102.
    io_write_wheel((uint8_t)(std::clamp(strength, 0.0f, 1.0f) * 255.0f), setting, drive);
}

bool feedback_calibrate()
{
    // Cleared first, so that a failed or stopped run does not leave an earlier success standing.
    calibrated = false;
    // Swings the wheel once to both sides before anything is measured. The second round then reads
    // the position at the centre, the left and the right.
    if (!move(center - left_offset) || !move(center + right_offset) || !move(center))
        return false;
    float pc = feedback_position();
    if (!move(center - left_offset))
        return false;
    float pl = feedback_position();
    if (!move(center + right_offset))
        return false;
    float pr = feedback_position();
    // The wheel counts as not moving when both ends read alike, or when each end is within 0.1 of
    // the centre: -0.08, 0 and 0.08 fail although the ends are 0.16 apart. This comes before the
    // polarity check, so that small noise is not reported as reversed wiring.
    if (std::fabs(pl - pr) < SAME_SPOT || (std::fabs(pl - pc) < SAME_SPOT && std::fabs(pr - pc) < SAME_SPOT)) {
        kb_debug("feedback_calibrate(): Feedback or wheel pot is not functioning\n");
        return false;
    }
    if (pr < pl) {
        kb_debug("feedback_calibrate(): Feedback or wheel pot polarity reversed\n");
        return false;
    }
    // The offsets are counted from the centre found here, so it has to be settled before either
    // search. Their targets are the end positions measured above with the earlier centre and
    // offsets.
    if (!find_center() || !move(center))
        return false;
    int right = find_offset(pr);
    if (right < 0 || !move(center))
        return false;
    right_offset = (uint8_t)right;
    int left = find_offset(pl);
    if (left < 0)
        return false;
    left_offset = (uint8_t)left;
    calibrated = true;
    // The result is ignored: a stop during this last move does not undo the calibration, and the
    // screen checks for quitting itself.
    move(center);
    return true;
}

void feedback_poweroff()
{
    worker_run = false;
    // Waits at most 29 * 100 ms, about 2.9 s, and leaves as soon as the worker has answered. The
    // worker is stopped afterwards in either case.
    for (int i = 0; i < POWEROFF_WAITS && worker_alive; i++)
        kb_sleep(POWEROFF_WAIT_MS);
    if (worker_alive)
        kb_debug("feedback_poweroff(): Feedback thread didn't suicide\n");
    kb_worker_stop(&feedback_worker);
    calibrated = false;
}

void feedback_reset()
{
    // The workers are stopped before their flags are cleared, since a feedback pass still running
    // could set worker_alive again.
    kb_worker_stop(&throttle_watcher);
    kb_worker_stop(&feedback_worker);
    kb_worker_stop(&burnin_worker);
    setting = 0;
    calibrated = throttle_moved = worker_run = worker_alive = false;
    center = 128;
    left_offset = right_offset = 64;
}

// A stop (the window closed, the program asked to end) leaves at once: the motor off, the
// stored calibration as it was.
int feedback_calibration_screen(void *)
{
    kb_show_title("Calibrate Feedback");
    if (!kb_prompt("Press ANY button to Start Calibration"))
        return 0;
    throttle_moved = false;
    // Starting at 256 and 0 makes the first reading set both ends of the range. Starting both at 0
    // would take a resting throttle above 10 for movement.
    throttle_low = 256;
    throttle_high = 0;
    kb_worker_start(&throttle_watcher);
    kb_show_titles("Calibrating Throttle", "Press and Release Throttle");
    kb_analog_copy();
    feedback_start();
    adc_minmax_enable(1);
    bool ok = false, stopped = !kb_prompt("Press ANY button to continue");
    if (!stopped) {
        kb_show_titles("Calibrating Wheel", "Avoid Contact With Wheel");
        disable_switch_messages = 1;
        ok = feedback_calibrate();
        // Only quitting counts as a stop; a calibration that failed by itself goes on to store the
        // failure values.
        stopped = kb_quitting();
    }
    // Clears the calibrated flag but keeps the centre and offsets, which are stored below. That is
    // why the result is carried in ok.
    feedback_poweroff();
    adc_minmax_enable(0);
    disable_switch_messages = 0;
    if (stopped) {
        kb_worker_stop(&throttle_watcher);
        motor_off();
        return 0;
    }
    kb_show_title("Feedback is done calibrating");
    diag_game_t *game = kb_game();
    // A success stores offsets of 0-63 and a centre of 65-191, so 255 on the left and a centre of
    // 0 come only from a failure. The throttle does not affect these values: a throttle that was
    // not moved gives the FAILED message even when the wheel values were stored.
    set_game_adjustment(ADJ_LEFT, ok ? left_offset : 255, game);
    set_game_adjustment(ADJ_RIGHT, ok ? right_offset : 0, game);
    set_game_adjustment(ADJ_CENTER, ok ? center : 0, game);
    if (ok && throttle_moved) {
        kb_prompt("Feedback calibration SUCCESSFUL - Press ANY button to Exit");
    } else {
        throttle_moved = true;  // ends the watcher
        kb_prompt("Feedback calibration FAILED - Press ANY button to Exit");
    }
    kb_worker_stop(&throttle_watcher);
    return 0;
}

int controller_center_test(void *)
{
    kb_show_title("Enable Controller Feedback Test");
    if (!kb_prompt("Press ANY Button to Turn ON Controller Feedback"))
        return 0;
    io_write_wheel(FULL_STRENGTH, setting, DRIVE_CENTER);
    // The answer is not checked, because the motor must go off whether a button or a stop ended
    // the prompt.
    kb_prompt("Press ANY Button to Exit");
    motor_off();
    return 0;
}

int controller_move_test(void *side)
{
    // Only null or not null matters: null means left, and the pointer is not followed.
    bool right = side != nullptr;
    kb_show_title(right ? "Move Controller Right Test" : "Move Controller Left Test");
    if (!kb_prompt(right ? "Press ANY Button to Turn Controller RIGHT" : "Press ANY Button to Turn Controller LEFT"))
        return 0;
    io_write_wheel(FULL_STRENGTH, setting, right ? DRIVE_RIGHT : DRIVE_LEFT);
    kb_prompt("Press ANY Button to Exit");
    motor_off();
    return 0;
}

int controller_info_test(void *)
{
    disable_switch_messages = 1;
    kb_analog_copy();
    diag_control.paint = info_paint;
    info_wheel = kb_second(0);
    info_gas = kb_second(1);
    kb_redraw(info_paint, true);
    // ENTER may still be down from opening this screen and would close it at once.
    wait_enter_release();
    while (!enter_held() && !kb_quitting()) {
        int wheel = kb_second(0), gas = kb_second(1);
        if (wheel != info_wheel || gas != info_gas) {
            info_wheel = wheel;
            info_gas = gas;
            kb_redraw(info_paint, true);
        }
        kb_sleep(INFO_POLL_MS);
    }
    // Waits for the release before switch messages come back on, so that the press which closes
    // the screen is over by then.
    wait_enter_release();
    disable_switch_messages = 0;
    return 0;
}

int controller_burnin(void *milliseconds)
{
    // The pointer itself carries the number. Zero or less waits for buttons, and a positive value
    // runs for that many milliseconds: 12000 gives left, right, then left for the last 2 seconds.
    intptr_t ms = reinterpret_cast<intptr_t>(milliseconds);
    kb_show_title("Controller Burn-in Test");
    burnin_right = false;
    if (ms <= 0) {
        if (!kb_prompt("Press ANY Button to Start Test"))
            return 0;
        kb_worker_start(&burnin_worker);
        kb_prompt("Press ANY Button to Exit");
    } else {
        kb_worker_start(&burnin_worker);
        kb_pause((int)ms);
    }
    // The worker wakes at once and is gone before the motor goes off.
    kb_worker_stop(&burnin_worker);
    motor_off();
    return 0;
}
