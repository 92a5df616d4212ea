// xframes SECONDS WINDOW-ID...: counts the frames each window shows, as the X server sees them:
// one DAMAGE report (its rectangles) per picture put into the window. Prints each second's
// count per window, then each window's median, lowest and highest second. For bench/window_rate.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/select.h>
#include <vector>

int main(int argc, char **argv)
{
    int seconds = argc >= 3 ? std::atoi(argv[1]) : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: xframes SECONDS WINDOW-ID...\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    int event_base = 0, error_base = 0;
    if (!display || !XDamageQueryExtension(display, &event_base, &error_base)) {
        std::fprintf(stderr, "xframes: no display with the DAMAGE extension\n");
        return 1;
    }
    std::vector<Window> windows;
    for (int i = 2; i < argc; i++) {
        windows.push_back(std::strtoul(argv[i], nullptr, 0));
        // Raw rectangles: a report for every put, never merged with the ones not yet read.
        XDamageCreate(display, windows.back(), XDamageReportRawRectangles);
    }
    XSync(display, False);
    using clock = std::chrono::steady_clock;
    std::vector<std::vector<int>> per_second(windows.size());
    std::vector<int> now(windows.size());
    auto start = clock::now();
    int second = 0;
    while (second < seconds) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != event_base + XDamageNotify)
                continue;
            auto *damage = reinterpret_cast<XDamageNotifyEvent *>(&event);
            if (damage->more)  // the put's other rectangles follow: it counts once
                continue;
            for (size_t w = 0; w < windows.size(); w++)
                now[w] += damage->drawable == windows[w];
        }
        if (clock::now() - start >= std::chrono::seconds(second + 1)) {
            std::printf("second %d:", ++second);
            for (size_t w = 0; w < windows.size(); w++) {
                std::printf(" %d", now[w]);
                per_second[w].push_back(now[w]);
                now[w] = 0;
            }
            std::printf("\n");
            std::fflush(stdout);
            continue;
        }
        // Sleeps until the server says something, or for the rest of the second.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(ConnectionNumber(display), &readable);
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(start + std::chrono::seconds(second + 1) -
                                                                          clock::now());
        int64_t us = std::max<int64_t>(0, left.count());
        timeval wait{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
        select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &wait);
    }
    for (size_t w = 0; w < windows.size(); w++) {
        std::vector<int> counts = per_second[w];
        std::sort(counts.begin(), counts.end());
        std::printf("window 0x%lx: median %d frames a second (lowest %d, highest %d) over %d s\n", windows[w],
                    counts[counts.size() / 2], counts.front(), counts.back(), seconds);
    }
    XCloseDisplay(display);
    return 0;
}
