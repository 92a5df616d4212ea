/*
 * Prints centred status lines down the screen and runs a countdown that a player can abort. Both
 * share one text setup, which places text at the current line position; printing a line or
 * skipping a gap then lowers that position. The countdown prints its string once and afterwards
 * rewrites it in place, sleeping a frame at a time, so it must run in a process that may sleep.
 */
#include "poweron.h"

#include <cstdio>

#include "control.h"
#include "vemko/vemko.h"

int poweron_line_y = POWERON_TOP;

namespace
{
constexpr uint32_t TRANSPARENT_MAGENTA = 0xFFFF00FF;
constexpr int TEXT_CENTRE_X = 320;
constexpr float TEXT_Z = 1.0f;
constexpr double FRAMES_PER_SECOND = 60.0;
// Slightly above 1/60 as a float, so 120 frames give 2 and 119 frames truncate to 1.
constexpr float SECONDS_PER_FRAME = 0.016666668f;
constexpr uint32_t ABORT_PLAYER_SWITCH = 0x80;
constexpr uint32_t ABORT_COIN_SWITCH = 0x01;
constexpr int ABORT_HELD_FRAMES = 60; // held for longer than this ends the wait

void set_line_text(uint32_t color)
{
    pexa_set_text_font(POWERON_FONT);
    pexa_set_text_justify(PEXA_JUSTIFY_CENTER);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_bg_color(TRANSPARENT_MAGENTA);
    pexa_set_text_color(color);
    pexa_set_text_id(POWERON_STRING_ID);
    pexa_set_text_position(TEXT_CENTRE_X, poweron_line_y, TEXT_Z);
}

int seconds_left(int frames) { return static_cast<int>(static_cast<float>(frames) * SECONDS_PER_FRAME); }

void show_seconds_left(pexa_string_t *string, const char *prefix, int frames)
{
    // Without a string the countdown still runs, just unseen.
    if (!string)
        return;
    std::snprintf(string->text, sizeof string->text, "%s%d", prefix, seconds_left(frames));
    pexa_change_string(string);
}

bool abort_switches_held()
{
    return (control_get_switches(0) & ABORT_PLAYER_SWITCH) && (control_get_switches(1) & ABORT_COIN_SWITCH);
}
} // namespace

void poweron_print_line(const char *text, uint32_t color)
{
    set_line_text(color);
    pexa_print_string(text);
    poweron_line_y -= POWERON_LINE_STEP;
}

void poweron_skip_line() { poweron_line_y -= POWERON_GAP_STEP; }

void poweron_reset_line() { poweron_line_y = POWERON_TOP; }

void poweron_clear()
{
    pexa_delete_strings_by_id(POWERON_STRING_ID, -1);
    poweron_reset_line();
}

// Returns 1 when the countdown runs out and 0 when the abort switches end it early. The line
// position is left unchanged, so a line printed next lands on the same spot.
int poweron_link_test(const char *prefix, uint32_t color, int seconds)
{
    int frames = static_cast<int>(seconds * FRAMES_PER_SECOND);
    set_line_text(color);
    char text[PEXA_STRING_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s%d", prefix, seconds_left(frames));
    pexa_string_t *string = pexa_print_string(text);

    int held = 0;
    bool failed = false;
    while (frames > 0 && !failed) {
        frames--;
        // One frame with either switch open drops the count to zero, so the hold must be unbroken.
        held = abort_switches_held() ? held + 1 : 0;
        failed = held > ABORT_HELD_FRAMES;
        // The frame that fails skips the sleep, so the failure text replaces the countdown at
        // once.
        if (!failed) {
            show_seconds_left(string, prefix, frames);
            sleep_me(1);
        }
    }
    if (string) {
        std::snprintf(string->text, sizeof string->text, failed ? "%sFAILED - Linking may not work" : "%sCompleted.",
                      prefix);
        pexa_change_string(string);
    }
    // Gives the final text a frame on screen before the caller can clear it.
    sleep_me(1);
    return failed ? 0 : 1;
}
