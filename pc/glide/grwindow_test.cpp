// The window in an X server of the test's own (testlib/xvfb-run-test).
#include "glide/grwindow.h"

// Before Xlib: its macros (None, Bool) clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A request about a window that is already gone (a close racing the toolkit's last messages)
// is reported and ignored: Xlib's own handler would end the program.
TEST(GrWindow, AnXErrorIsReportedAndTheProgramGoesOn)
{
    if (!grwindow_display_available())
        GTEST_SKIP() << "no display";
    GrWindow w;
    ASSERT_TRUE(grwindow_open(&w, GrWindowOptions{})) << SDL_GetError();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(w.window, &info)) << SDL_GetError();
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display *display = info.info.x11.display;
    Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    testing::internal::CaptureStderr();
    XMapWindow(display, gone);
    XSync(display, False);
    std::string said = testing::internal::GetCapturedStderr();
    char expected[128];
    std::snprintf(expected, sizeof expected, "window: X error %d on request %d (resource 0x%lx); ignored\n", BadWindow,
                  X_MapWindow, gone);
    EXPECT_EQ(said, expected);
    // The window still works.
    std::vector<uint8_t> frame(640 * 480 * 3, 0x80);
    grwindow_show(&w, frame.data());
    XSync(display, False);
    grwindow_close(&w);
}

}  // namespace
