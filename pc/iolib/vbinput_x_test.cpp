// The window's keys as an X display hands them on, on a display of the test's own
// (testlib/xvfb-run-test): SDL passes each of X's events on first (SDL_SYSWMEVENT), then its own
// key event, and drops the release of a key it never saw pressed.
#include "iolib/vbinput.h"
#include "iolib/vboard.h"
#include "os/osclock.h"

// Before Xlib: its macros (None, Bool) clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <functional>
#include <string>

namespace
{

struct DisplayKeys : testing::Test {
    Display *display = nullptr;

    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            GTEST_SKIP() << "no display";
        os_clock_use_virtual();
        vboard_reset();
        vbinput_close();
    }
    void TearDown() override
    {
        vbinput_close();
        if (display)
            XCloseDisplay(display);
        os_clock_use_real();
    }

    void x_event(XEvent e)
    {
        SDL_SysWMmsg msg{};
        SDL_VERSION(&msg.version);
        msg.subsystem = SDL_SYSWM_X11;
        msg.msg.x11.event = e;
        SDL_Event event{};
        event.type = SDL_SYSWMEVENT;
        event.syswm.msg = &msg;
        vbinput_handle_event(&event);
    }
    // The window takes the keyboard with `held` down: the focus, then the key map X sends with it.
    void focus_holding(KeySym held)
    {
        XEvent focus{};
        focus.type = FocusIn;
        focus.xfocus.display = display;
        x_event(focus);
        XEvent map{};
        map.type = KeymapNotify;
        map.xkeymap.display = display;
        KeyCode code = XKeysymToKeycode(display, held);
        map.xkeymap.key_vector[code / 8] = static_cast<char>(1 << (code % 8));
        x_event(map);
    }
    void x_key(KeySym key, bool down)
    {
        XEvent e{};
        e.type = down ? KeyPress : KeyRelease;
        e.xkey.display = display;
        e.xkey.keycode = XKeysymToKeycode(display, key);
        x_event(e);
    }
    void sdl_key(SDL_Keycode key, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = key;
        vbinput_handle_event(&e);
    }
};

bool switch_closed(int number)
{
    uint32_t player, dip_coin;
    vboard_switch_words(&player, &dip_coin);
    return number < 32 ? (~player >> number & 1) : (~dip_coin >> (number - 32) & 1);
}

} // namespace

// A key held as the window took the keyboard, let go there, acts at its next press. The display
// repeats only the key pressed last: one held before another was pressed (F2 for the diagnostics)
// never repeats into the window, so SDL never sees it down and drops its release; X's own release
// lets it go. One that did repeat into the window (SDL's first sight of it is a press, ignored)
// is let go all the same. A release of another key lets go of nothing.
TEST_F(DisplayKeys, AKeyHeldFromBeforeLetGoActsAtItsNextPress)
{
    struct Case {
        const char *what;
        KeySym x;
        SDL_Keycode sdl;
        std::function<bool()> acted;
    } cases[] = {
        {"Space", XK_space, SDLK_SPACE, [] { return switch_closed(7); }},
        {"=", XK_equal, SDLK_EQUALS, [] { return switch_closed(38); }},
        {"Up", XK_Up, SDLK_UP, [] { return vbinput_take_throttle_presses() == 1; }},
    };
    for (const Case &c : cases) {
        for (bool repeated : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (repeated ? ", repeated into the window" : ""));
            vbinput_open();
            focus_holding(c.x);
            x_key(XK_v, false);
            if (repeated) {
                x_key(c.x, true);
                sdl_key(c.sdl, true);
                EXPECT_FALSE(c.acted()) << "repeated, and another key let go";
            }
            x_key(c.x, false);
            if (repeated)
                sdl_key(c.sdl, false);
            EXPECT_FALSE(c.acted()) << "let go";
            x_key(c.x, true);
            sdl_key(c.sdl, true);
            EXPECT_TRUE(c.acted()) << "pressed again";
            x_key(c.x, false);
            sdl_key(c.sdl, false);
            vbinput_close();
        }
    }
}
