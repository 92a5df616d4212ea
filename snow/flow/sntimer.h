// The countdown: the time left of the race, counted down from the track's limit and shown in
// whole seconds, blinking and ticking in the last ten; rewards grow it and flash it.
#pragma once
#include <cstdint>

constexpr uint16_t SNTIMER_CLASS = 2015; // "timer"
constexpr int32_t SNTIMER_INIT_REMAINING = 55999;
constexpr int32_t SNTIMER_DEFAULT_LIMIT = 55000; // also what an out-of-range limit becomes
constexpr int32_t SNTIMER_MAX_LIMIT = 1000000;
constexpr int SNTIMER_ADJ_START_TIME = 54; // seconds
constexpr uint32_t SNTIMER_REST_COLOUR = 0xFFFEE300;
constexpr int SNTIMER_X = 350, SNTIMER_Y = 445, SNTIMER_HIDDEN_Y = 515; // above the screen
constexpr int SNTIMER_SLIDE_FRAMES = 30;

void sntimer_init(); // display at rest, 55999 ms left, stopped
void sntimer_set_remaining(int32_t ms);
int32_t sntimer_get_remaining(); // never below 0
void sntimer_start();
void sntimer_stop();
void sntimer_set_level_time(int32_t track); // the track's time limit, from adjustment 54 or its default
// The number shrinks from `scale` to 1 over `frames` frames in `colour`, then rests.
void sntimer_set_display(float scale, int32_t frames, uint32_t colour);
void sntimer_set_flash(int32_t frames, uint32_t colour); // drawn in `colour` for the next frames
void sntimer_kill();
void sntimer_proc(intptr_t *args); // "timer"
