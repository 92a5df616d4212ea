// The window's keys on the board as the program's pump hands them over: a key event goes to the
// board's input as it comes, and each frame polls the input before the game's pass, on the
// virtual clock. Tests that read the board start with control_init and vbinput_close.
#pragma once
#include <SDL2/SDL.h>

#include "iolib/vbinput.h"
#include "vemko/vemko_host.h"

struct window_keys_t {
    static constexpr double FRAME_MS = 1000.0 / 60.0;
    double now = 0.0;

    static void key(SDL_Keycode code, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = code;
        vbinput_handle_event(&e);
    }
    void frames(int n, double frame_ms = FRAME_MS)
    {
        for (int i = 0; i < n; i++) {
            vbinput_poll(now);
            now += frame_ms;
            vemko_step(1);
        }
    }
    // A press held for `held` frames (0: let go before the next frame), then `after` frames.
    void tap(SDL_Keycode code, int held, int after, double frame_ms = FRAME_MS)
    {
        key(code, true);
        frames(held, frame_ms);
        key(code, false);
        frames(after, frame_ms);
    }
};
