// The race clock. The time banked by earlier runs plus the current run; the display process
// rewrites only the digits that change, so the text does not flicker.
#include "snetime.h"

#include <cstdio>
#include <cstring>

#include "misctext.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "timer.h"

namespace
{
// Keeps a millisecond race clock and a process that draws it. Time is the sum of banked runs and,
// while running, the span since etime_start; stopping moves that span into the bank. The display
// process polls the same clock once per tick and touches the screen only when the formatted text
// changes.
constexpr int FONT = 2;
constexpr int X = 350, Y = 413;
constexpr uint32_t BACKGROUND = 0xFFFF00FF, COLOUR = 0xFFE1E1E1;

int32_t etime_banked;
uint32_t etime_start;
int32_t etime_running;
pexa_string_t *etime_string;

// Signed, so a clock set back by the link reads as no time rather than days.
int64_t since_start() { return static_cast<int32_t>(timer_get_time() - etime_start); }

// Takes 64 bits so that bank plus run is summed without overflow and then held within 0 and
// INT32_MAX.
int32_t at_least_zero(int64_t ms) { return ms < 0 ? 0 : ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms); }

void print(const char *text)
{
    pexa_set_text_font(FONT);
    pexa_set_text_justify(PEXA_JUSTIFY_CENTER);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_bg_color(BACKGROUND);
    pexa_set_text_color(COLOUR);
    pexa_set_text_scale(1.0f, 1.0f);
    pexa_set_text_position(X, Y, 1.0f);
    etime_string = pexa_print_string(text);
}

void forget_string()
{
    if (etime_string)
        pexa_delete_string(etime_string);
    etime_string = nullptr;
}
} // namespace

void snetime_init()
{
    etime_banked = 0;
    etime_start = timer_get_time();
    etime_running = 0;
    etime_string = nullptr;
    iqcreate("etimer", SNETIME_CLASS, snetime_proc, 0, 0, 0, 0);
}

void snetime_start()
{
    etime_start = timer_get_time();
    etime_running = 1;
}

void snetime_stop()
{
    // Only a running clock banks its span, so a second stop adds nothing.
    if (etime_running)
        etime_banked = at_least_zero(etime_banked + since_start());
    etime_start = timer_get_time();
    etime_running = 0;
}

int32_t snetime_get_time() { return at_least_zero(etime_banked + (etime_running ? since_start() : 0)); }

void snetime_format(char *buffer, int32_t ms)
{
    // Hundredths are cut, not rounded: 83456 ms gives 1 minute, 23 seconds and 8345 % 100 = 45, so
    // "01:23.45". Minutes are not wrapped at 60 or 100.
    uint32_t t = static_cast<uint32_t>(ms);
    std::snprintf(buffer, SNETIME_TEXT_SIZE, "%02u:%02u.%02u", t / 1000 / 60, t / 1000 % 60, t / 10 % 100);
}

void snetime_kill()
{
    forget_string();
    killall(SNETIME_CLASS, 0xFFFF);
}

void snetime_proc(intptr_t *)
{
    char shown[SNETIME_TEXT_SIZE];
    snetime_format(shown, snetime_get_time());
    print(shown);
    for (;;) {
        char text[SNETIME_TEXT_SIZE];
        snetime_format(text, snetime_get_time());
        if (std::strcmp(text, shown) != 0) {
            // Digits can be changed in place only while the rest of the text stays the same;
            // otherwise the string is deleted and printed anew.
            if (etime_string && misc_match_except_digits(text, shown)) {
                misc_change_string_digits(etime_string, text);
                std::snprintf(etime_string->text, sizeof etime_string->text, "%s", text);
            } else {
                forget_string();
                print(text);
            }
            std::memcpy(shown, text, sizeof shown);
        }
        sleep_me(1);
    }
}
