// The countdown. The time left is kept as the value at the last start or change plus the clock
// reading then; the display process draws it every frame from that.
#include "sntimer.h"

#include <cstdio>
#include <cstring>

#include "misc.h"
#include "misctext.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "sngame.h"
#include "snsnd.h"
#include "timer.h"
#include "track.h"

namespace
{
constexpr int FONT = 7;
constexpr uint32_t BACKGROUND = 0xFFFF00FF;
constexpr int32_t LAST_SECONDS = 10000; // the number blinks and ticks below this
constexpr int32_t BLINK_PERIOD = 500, BLINK_SHOWN = 250;
constexpr int SLIDE_STEP_LIMIT = 5;
constexpr uint32_t TICK_CALL = 97, TICK_FLAGS = 0x100;
constexpr int TICK_VOLUME = 180;
constexpr int TEXT_SIZE = 8;

int32_t timer_remaining;
uint32_t timer_start;
int32_t timer_running;
float timer_scale = 1.0f, timer_scale_step;
uint32_t timer_colour = SNTIMER_REST_COLOUR;
int32_t timer_flash_frames;
uint32_t timer_flash_colour;
pexa_string_t *timer_string;

// What the string shows now.
struct shown_t {
    char text[TEXT_SIZE];
    int y;
    float scale;
    uint32_t colour;
};

// Signed, so a clock set back by the link reads as no time rather than days.
int64_t since_start() { return static_cast<int32_t>(timer_get_time() - timer_start); }

int32_t at_least_zero(int64_t ms) { return ms < 0 ? 0 : ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms); }

void format(char *text, int32_t remaining)
{
    int32_t seconds = remaining / 1000;
    std::snprintf(text, TEXT_SIZE, seconds < 100 ? "%02d" : "%03d", seconds);
}

void forget_string()
{
    if (timer_string)
        pexa_delete_string(timer_string);
    timer_string = nullptr;
}

void print(const shown_t &s)
{
    forget_string();
    pexa_set_text_font(FONT);
    pexa_set_text_justify(PEXA_JUSTIFY_CENTER);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_bg_color(BACKGROUND);
    pexa_set_text_color(s.colour);
    pexa_set_text_scale(s.scale, s.scale);
    pexa_set_text_position(SNTIMER_X, s.y, 1.0f);
    timer_string = pexa_print_string(s.text);
}

// Moves the string and rewrites its digits in place when only they change at rest; anything
// else prints it anew.
void show(shown_t *shown, const shown_t &now)
{
    bool in_place = timer_string && now.scale == 1.0f && shown->scale == 1.0f && now.colour == shown->colour &&
                    misc_match_except_digits(now.text, shown->text);
    if (!in_place) {
        print(now);
    } else {
        if (std::strcmp(now.text, shown->text) != 0) {
            misc_change_string_digits(timer_string, now.text);
            std::snprintf(timer_string->text, sizeof timer_string->text, "%s", now.text);
        }
        if (now.y != shown->y)
            misc_move_string(timer_string, SNTIMER_X, static_cast<float>(now.y));
    }
    *shown = now;
}

// The scale steps toward rest; below 1 it rests and the colour with it.
void step_scale()
{
    timer_scale -= timer_scale_step;
    if (timer_scale < 1.0f) {
        timer_scale = 1.0f;
        timer_scale_step = 0.0f;
        timer_colour = SNTIMER_REST_COLOUR;
    }
}

uint32_t frame_colour()
{
    if (timer_flash_frames <= 0)
        return timer_colour;
    timer_flash_frames--;
    return timer_flash_colour;
}

// Shown always at 0; else in the last ten seconds only half of each half second (and, while
// the scale moves, only in odd frames).
bool visible(int32_t remaining, int32_t frame)
{
    if (remaining == 0)
        return true;
    bool steady = timer_scale == 1.0f || (frame & 1);
    return steady && (remaining >= LAST_SECONDS || remaining % BLINK_PERIOD >= BLINK_SHOWN);
}

void slide(shown_t *shown)
{
    for (int k = 1; k <= SNTIMER_SLIDE_FRAMES; k++) {
        shown->y += k < SLIDE_STEP_LIMIT ? k : SLIDE_STEP_LIMIT;
        misc_move_string(timer_string, SNTIMER_X, static_cast<float>(shown->y));
        sleep_me(1);
    }
}

int32_t default_limit(int32_t track)
{
    return track >= 0 && track < MAX_TRACKS ? track_table[track].level_time : SNTIMER_DEFAULT_LIMIT;
}
} // namespace

void sntimer_init()
{
    timer_scale = 1.0f;
    timer_scale_step = 0.0f;
    timer_colour = SNTIMER_REST_COLOUR;
    timer_flash_frames = 0;
    timer_string = nullptr;
    timer_remaining = SNTIMER_INIT_REMAINING;
    timer_start = timer_get_time();
    timer_running = 0;
    iqcreate("timer", SNTIMER_CLASS, sntimer_proc, 0, 0, 0, 0);
}

void sntimer_set_remaining(int32_t ms)
{
    timer_remaining = ms;
    timer_start = timer_get_time();
}

int32_t sntimer_get_remaining() { return at_least_zero(timer_remaining - (timer_running ? since_start() : 0)); }

void sntimer_start()
{
    timer_start = timer_get_time();
    timer_running = 1;
}

void sntimer_stop()
{
    if (timer_running)
        timer_remaining = at_least_zero(timer_remaining - since_start());
    timer_start = timer_get_time();
    timer_running = 0;
}

void sntimer_set_level_time(int32_t track)
{
    int32_t seconds;
    // In 64 bits: a damaged adjustment must not overflow into a plausible limit.
    int64_t limit =
        get_adjustment(SNTIMER_ADJ_START_TIME, &seconds) == 0 ? int64_t{seconds} * 1000 : default_limit(track);
    if (limit < 0 || limit > SNTIMER_MAX_LIMIT) {
        misc_error("sntimer_set_level_time(): Error setup time(%lld) out of range\n", static_cast<long long>(limit));
        limit = SNTIMER_DEFAULT_LIMIT;
    }
    sntimer_set_remaining(static_cast<int32_t>(limit));
}

void sntimer_set_display(float scale, int32_t frames, uint32_t colour)
{
    timer_colour = colour;
    // No frames to shrink over: the colour alone, the number at rest (a step of x / 0 would
    // leave the scale NaN or infinite for good).
    if (frames < 1) {
        timer_scale = 1.0f;
        timer_scale_step = 0.0f;
        return;
    }
    timer_scale = scale;
    timer_scale_step = (scale - 1.0f) / static_cast<float>(frames);
}

void sntimer_set_flash(int32_t frames, uint32_t colour)
{
    timer_flash_frames = frames;
    timer_flash_colour = colour;
}

void sntimer_kill()
{
    killall(SNTIMER_CLASS, 0xFFFF);
    forget_string();
}

void sntimer_proc(intptr_t *)
{
    shown_t shown{};
    int32_t remaining = sntimer_get_remaining();
    format(shown.text, remaining);
    shown.y = SNTIMER_Y;
    shown.scale = timer_scale;
    shown.colour = timer_colour;
    print(shown);
    int32_t last_seconds = remaining / 1000;
    for (int32_t frame = 0; sngame_get_raw_game_state() != GS_RACE_OVER; frame++) {
        remaining = sntimer_get_remaining();
        shown_t now;
        format(now.text, remaining);
        step_scale();
        now.scale = timer_scale;
        now.colour = frame_colour();
        now.y = visible(remaining, frame) ? SNTIMER_Y : SNTIMER_HIDDEN_Y;
        int32_t seconds = remaining / 1000;
        if (now.y == SNTIMER_Y && remaining < LAST_SECONDS && seconds < last_seconds)
            snsnd_effect_call(TICK_CALL, TICK_VOLUME, TICK_FLAGS);
        last_seconds = seconds;
        show(&shown, now);
        sleep_me(1);
    }
    slide(&shown);
}
