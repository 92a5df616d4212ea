// The window in an X server of the test's own (testlib/xvfb-run-test).
#include "glide/grwindow.h"
#include "os/osclock.h"

// Before Xlib: its macros (None, Bool) clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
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

// A software window, and another X client that asks something of it.
struct SoftwareWindow : testing::Test {
    GrWindow w;
    SDL_SysWMinfo info;
    bool opened = false;
    void SetUp() override
    {
        if (!grwindow_display_available())
            GTEST_SKIP() << "no display";
        GrWindowOptions options;
        options.software = true;
        opened = grwindow_open(&w, options);
        ASSERT_TRUE(opened) << SDL_GetError();
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(w.window, &info)) << SDL_GetError();
    }
    void TearDown() override
    {
        if (opened)
            grwindow_close(&w);
    }
    // The other client's request about the window, flushed as it lets go of its display.
    void another_client(void (*request)(Display *display, Window window))
    {
        Display *other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        request(other, info.info.x11.window);
        XCloseDisplay(other);
    }
    // Handles the window's events until `until` says so, for up to a minute (a loaded machine).
    template <typename F> void handle_events(F until)
    {
        SDL_Event event;
        for (int waits = 0; !until(nullptr) && waits < 600; waits++)
            while (!until(nullptr) && SDL_WaitEventTimeout(&event, 100)) {
                grwindow_handle_event(&w, &event);
                until(&event);
            }
    }
};

// Another client destroys a software window: the window's X event says so (the owner's reason
// to end, on stderr), and nothing is shown in it any more.
TEST_F(SoftwareWindow, DestroyedByAnotherClientIsSeen)
{
    ASSERT_NO_FATAL_FAILURE(another_client([](Display *d, Window x) { XDestroyWindow(d, x); }));
    testing::internal::CaptureStderr();
    handle_events([this](const SDL_Event *) { return grwindow_destroyed(&w); });
    XSync(info.info.x11.display, False);  // the toolkit's own requests about the window gone
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(grwindow_destroyed(&w));
    EXPECT_NE(said.find(std::string("window: X display ") + getenv("DISPLAY") +
                        ": the window was destroyed by another client\n"),
              std::string::npos)
        << said;
    testing::internal::CaptureStderr();
    std::vector<uint8_t> frame(640 * 480 * 3, 0x80);
    grwindow_show(&w, frame.data());
    XSync(info.info.x11.display, False);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "shown in the window gone";
}

// Moved and resized by another client, a software window stays up: the X events of a move or a
// resize name the window in the place a destruction's does, and are not taken for one.
TEST_F(SoftwareWindow, MovedAndResizedByAnotherClientStaysUp)
{
    ASSERT_NO_FATAL_FAILURE(
        another_client([](Display *d, Window x) { XMoveResizeWindow(d, x, 40, 30, 800, 600); }));
    testing::internal::CaptureStderr();
    // The toolkit's resize comes after the X events it came from.
    bool resized = false;
    handle_events([&resized](const SDL_Event *event) {
        if (event)
            resized |= event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
        return resized;
    });
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(resized);
    EXPECT_FALSE(grwindow_destroyed(&w)) << said;
}

// What a software window shows of a frame, read back from the X server: the frame itself at its
// own size, and scaled to any other size with its aspect kept and black bars on the other sides.
// The frame comes in 2x2 blocks of one colour each, so that every pixel of a scaled picture
// shows its block's colour however the nearest pixel is rounded.
TEST_F(SoftwareWindow, ShowsTheFrameScaledWithItsAspectKept)
{
    struct Case {
        int width, height;              // of the window
        int x, y, shown_width, shown_height;  // where the frame shows in it
    };
    const Case cases[] = {
        {640, 480, 0, 0, 640, 480},   // the frame's own size: its pixels as given
        {960, 720, 0, 0, 960, 720},   // half as large again
        {320, 240, 0, 0, 320, 240},   // half
        {800, 480, 80, 0, 640, 480},  // wider: bars left and right
        {640, 600, 0, 60, 640, 480},  // taller: bars above and below
        {1000, 720, 20, 0, 960, 720},  // both
    };
    auto block_colour = [](int bx, int by) {  // never the bars' black
        return (((bx * 2654435761u) ^ (by * 40503u * 977u)) & 0xFFFFFF) | 1;
    };
    std::vector<uint8_t> frame(640 * 480 * 3);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            uint32_t c = block_colour(x / 2, y / 2);
            uint8_t *p = &frame[(y * 640 + x) * 3];
            p[0] = c >> 16, p[1] = c >> 8 & 255, p[2] = c & 255;
        }
    Display *display = info.info.x11.display;
    Window xwindow = info.info.x11.window;
    SDL_SetWindowPosition(w.window, 0, 0);  // all of it on the screen, where the server can read it
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SDL_SetWindowSize(w.window, c.width, c.height);
        auto sized = [&](const SDL_Event *) {
            int width, height;
            SDL_GetWindowSize(w.window, &width, &height);
            XWindowAttributes attributes;
            XGetWindowAttributes(display, xwindow, &attributes);
            return width == c.width && height == c.height && attributes.width == c.width &&
                   attributes.height == c.height && attributes.x == 0 && attributes.y == 0;
        };
        handle_events(sized);
        ASSERT_TRUE(sized(nullptr));
        grwindow_show(&w, frame.data());
        XImage *image = XGetImage(display, xwindow, 0, 0, c.width, c.height, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        int wrong = 0;
        for (int y = 0; y < c.height && wrong < 5; y++)
            for (int x = 0; x < c.width && wrong < 5; x++) {
                bool inside = x >= c.x && x < c.x + c.shown_width && y >= c.y && y < c.y + c.shown_height;
                uint32_t expected = inside ? block_colour((x - c.x) * 640 / c.shown_width / 2,
                                                          (y - c.y) * 480 / c.shown_height / 2)
                                           : 0;
                uint32_t shown = XGetPixel(image, x, y) & 0xFFFFFF;
                if (shown != expected) {
                    wrong++;
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shown << " shown, " << expected
                                  << " expected";
                }
            }
        XDestroyImage(image);
    }
}

// The environment's display variables for one test, put back after it.
struct DisplaysNamed {
    std::string saved[2];
    bool had[2];
    static constexpr const char *NAMES[2] = {"DISPLAY", "WAYLAND_DISPLAY"};
    DisplaysNamed(const char *x11, const char *wayland)
    {
        const char *values[2] = {x11, wayland};
        for (int i = 0; i < 2; i++) {
            const char *old = getenv(NAMES[i]);
            had[i] = old != nullptr;
            saved[i] = old ? old : "";
            if (values[i])
                setenv(NAMES[i], values[i], 1);
            else
                unsetenv(NAMES[i]);
        }
    }
    ~DisplaysNamed()
    {
        for (int i = 0; i < 2; i++) {
            if (had[i])
                setenv(NAMES[i], saved[i].c_str(), 1);
            else
                unsetenv(NAMES[i]);
        }
    }
};

// Displays nobody serves refuse the window: it is tried again for five seconds (on the virtual
// clock here), then refused with a line naming them, never opened on a driver that shows
// nowhere.
TEST(GrWindow, ADisplayThatRefusesIsTriedForFiveSecondsThenNamed)
{
    struct Case {
        const char *x11, *wayland, *named;
    };
    const Case cases[] = {
        {":298", nullptr, "X display :298"},
        {nullptr, "nowhere-298", "Wayland display nowhere-298"},
        {":298", "nowhere-298", "X display :298 or Wayland display nowhere-298"},
    };
    const char *driver = getenv("SDL_VIDEODRIVER");
    ASSERT_FALSE(driver && *driver) << "SDL_VIDEODRIVER names the driver: " << driver;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.named);
        DisplaysNamed displays(c.x11, c.wayland);
        os_clock_use_virtual(0);
        testing::internal::CaptureStderr();
        GrWindow w;
        bool opened = grwindow_open(&w, GrWindowOptions{});
        std::string said = testing::internal::GetCapturedStderr();
        int64_t now;
        os_query_counter(&now);
        os_clock_use_real();
        EXPECT_FALSE(opened);
        EXPECT_EQ(w.window, nullptr);
        EXPECT_EQ(now, os_ms_to_ticks(5000));
        EXPECT_NE(said.find(std::string("window: ") + c.named + " refused a window ("), std::string::npos) << said;
        EXPECT_NE(said.find("); trying again for 5 s\n"), std::string::npos) << said;
        EXPECT_NE(said.find(std::string("window: no window on ") + c.named + ": "), std::string::npos) << said;
        if (opened)
            grwindow_close(&w);
    }
}

}  // namespace
