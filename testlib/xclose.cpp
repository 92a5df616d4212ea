// xclose [--destroy] WINDOW: asks the window to close as a window manager's close button does
// (the WM_DELETE_WINDOW message), for tests that run a program in an X server with no manager;
// with --destroy it destroys the window instead, as any other client of the server may.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    bool destroy = argc == 3 && !std::strcmp(argv[1], "--destroy");
    char *end = nullptr;
    unsigned long window = argc == 2 + destroy ? std::strtoul(argv[argc - 1], &end, 0) : 0;
    if (!window || *end) {
        std::fprintf(stderr, "usage: xclose [--destroy] WINDOW-ID\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xclose: cannot open the display\n");
        return 1;
    }
    Status sent = True;
    if (destroy) {
        XDestroyWindow(display, window);
    } else {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(display, window, False, NoEventMask, &event);
    }
    XCloseDisplay(display);  // flushes the request
    return sent ? 0 : 1;
}
