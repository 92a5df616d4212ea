// The frame: one scheduler pass, then (when drawing is on) clear, draw list, sprites, fade and
// brightness, buffer swap. A game thread runs frames in real time; step mode runs them on
// the caller's thread.
//
// The host's thread (the one that opened the library and pumps its window) starts and stops
// the game thread, and is the only one that touches it. The game's passes may ask for frames
// too (a change of pace does) and may stop them: on the game thread a start changes nothing,
// so a stop the host made meanwhile is kept, and a stop ends the frames after this pass.
#include "pxinternal.h"

#include "glide.h"
#include "glide/grhost.h"
#include "os/osclock.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace {


std::atomic<bool> run_flag;
std::thread game_thread;                   // the host thread's
thread_local bool on_game_thread = false;
bool draw_enable = true;
bool clear_enable = true;
uint32_t background = 0xFF000000;
float fade_level = 1.0f, fade_target = 1.0f, fade_step = 0.0f;
int fade_frames_left = 0;
float brightness = 0.0f;
pexa_draw_hook_t draw_hook;
bool drawing;
std::atomic<uint32_t> frames;

float unit(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

uint32_t overlay(uint32_t rgb, float alpha)
{
    return (static_cast<uint32_t>(std::lround(unit(alpha) * 255.0f)) << 24) | rgb;
}

void draw()
{
    drawing = true;
    if (draw_hook)
        draw_hook(0, nullptr);
    grClipWindow(0, 0, 640, 480);
    grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
    grDepthMask(FXTRUE);
    grColorMask(clear_enable ? FXTRUE : FXFALSE, FXFALSE);  // clearing off: the depth buffer only
    grBufferClear(background, 0, GR_WDEPTHVALUE_FARTHEST);
    grColorMask(FXTRUE, FXFALSE);
    pxdraw_run(draw_hook);
    pxsprite_draw_all();
    if (fade_level < 1.0f)
        pxsprite_draw_overlay(overlay(0x000000, 1.0f - fade_level));
    if (brightness > 0.0f)
        pxsprite_draw_overlay(overlay(0xFFFFFF, brightness));
    if (draw_hook)
        draw_hook(1, nullptr);
    drawing = false;
    grBufferSwap(1);
}

void step_fade()
{
    if (fade_frames_left <= 0)
        return;
    fade_level = --fade_frames_left == 0 ? fade_target : unit(fade_level + fade_step);
}

void run_one()
{
    vemko_run_pass();
    step_fade();
    if (draw_enable)
        draw();
    frames++;
}

// One frame of the game thread, until the run flag drops or the window closes.
void run_frame()
{
    if (!run_flag || pxhost_quit_requested()) {
        vemko_stop();
        return;
    }
    run_one();
}

// Frames at the scheduler's pass rate, paced by the scheduler. The thread that opened Glide
// keeps the window: from here on only this thread draws.
void game_thread_main()
{
    on_game_thread = true;
    grhost_draw_on_this_thread();
    vemko_dispatch(run_frame);
    run_flag = false;
}

}  // namespace

void pxframe_reset()
{
    pxframe_set_run_flag(0);
    draw_enable = clear_enable = true;
    background = 0xFF000000;
    fade_level = fade_target = 1.0f;
    fade_step = 0.0f;
    fade_frames_left = 0;
    brightness = 0.0f;
    draw_hook = nullptr;
    frames = 0;
}

void pxframe_set_draw_enable(int enable) { draw_enable = enable != 0; }
void pxframe_set_clear_enable(int enable) { clear_enable = enable != 0; }
void pxframe_set_background_color(uint32_t color) { background = color; }

void pxframe_fade(float level, int frame_count, int)
{
    fade_target = unit(level);
    if (frame_count <= 0) {
        fade_level = fade_target;
        fade_frames_left = 0;
        return;
    }
    fade_step = (fade_target - fade_level) / static_cast<float>(frame_count);
    fade_frames_left = frame_count;
}

void pxframe_set_brightness(float level, float scale) { brightness = unit(level * scale); }

pexa_draw_hook_t pxframe_set_draw_hook(pexa_draw_hook_t hook)
{
    pexa_draw_hook_t previous = draw_hook;
    draw_hook = hook;
    return previous;
}

// The caller tells which Glide state it changed; every frame's drawing sets its own in full,
// so there is nothing to keep.
void pxframe_set_draw_state(int, int) {}

int pxframe_busy() { return drawing ? 1 : 0; }

void pxframe_set_run_flag(int run)
{
    if (on_game_thread) {
        if (!run)
            run_flag = false;
        return;
    }
    if (!run) {
        run_flag = false;
        if (game_thread.joinable())
            game_thread.join();
        return;
    }
    if (run_flag.exchange(true) || vemko_step_mode())
        return;  // already running, or the host drives the frames
    if (game_thread.joinable())
        game_thread.join();  // frames the game stopped itself
    if (!pxhost_is_open())
        pxhost_open(nullptr);
    game_thread = std::thread(game_thread_main);
}

void pxframe_run(int count)
{
    if (!vemko_step_mode())
        vemko_set_step_mode(true);
    if (!pxhost_is_open())
        pxhost_open(nullptr);
    for (int i = 0; i < count; i++)
        run_one();
}

uint32_t pxframe_count() { return frames; }
