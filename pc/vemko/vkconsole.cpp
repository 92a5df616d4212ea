// The remote console: keys from the terminal when standard input is one, and from the board's
// script or socket ("key K") or a test. Arrow keys arrive as 0xE0 and the key's scan code.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "iolib/vboard.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "vkint.h"

namespace {

constexpr int KEY_QUEUE = 256;
constexpr int ARROW_PREFIX = 0xE0;

// The ways out that skip atexit: the terminal gets its echo back on each, then the signal goes
// on to whatever handled it before (the default ends the program as it would have).
constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

int keys[KEY_QUEUE];
int key_first, key_count;
std::atomic<bool> terminal_raw;  // lock-free: read in signal handlers
termios terminal_saved;
struct sigaction previous_actions[std::size(FATAL_SIGNALS)];
unsigned char escape[3];
int escape_len;

void restore_terminal()
{
    if (terminal_raw.exchange(false))
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal_saved);  // async-signal-safe
}

void restore_on_signal(int signal_number)
{
    restore_terminal();
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); i++)
        if (FATAL_SIGNALS[i] == signal_number)
            sigaction(signal_number, &previous_actions[i], nullptr);
    raise(signal_number);  // delivered to the previous handler once this one returns
}

void restore_on_every_way_out()
{
    atexit(restore_terminal);
    at_quick_exit(restore_terminal);
    struct sigaction action {};
    action.sa_handler = restore_on_signal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); i++) {
        sigaction(FATAL_SIGNALS[i], &action, &previous_actions[i]);
        if (previous_actions[i].sa_handler == SIG_IGN)  // ignored (nohup): it ends nothing
            sigaction(FATAL_SIGNALS[i], &previous_actions[i], nullptr);
    }
}

int arrow_scan_code(unsigned char final)
{
    switch (final) {
    case 'A': return 0x48;
    case 'B': return 0x50;
    case 'C': return 0x4D;
    case 'D': return 0x4B;
    default: return 0;
    }
}

}  // namespace

void vemko_console_feed(int key)
{
    if (key_count == KEY_QUEUE)
        return;  // nobody is reading: drop the newest
    keys[(key_first + key_count++) % KEY_QUEUE] = key & 0xFF;
}

// Terminal bytes: "ESC [ A" and its kin become the arrow codes; anything else passes as it is.
void vkconsole_from_terminal(const unsigned char *bytes, int n)
{
    for (int i = 0; i < n; i++) {
        unsigned char b = bytes[i];
        if (escape_len == 0 && b == 27) {
            escape[escape_len++] = b;
            continue;
        }
        if (escape_len == 1 && b == '[') {
            escape[escape_len++] = b;
            continue;
        }
        if (escape_len == 2 && arrow_scan_code(b)) {
            vemko_console_feed(ARROW_PREFIX);
            vemko_console_feed(arrow_scan_code(b));
            escape_len = 0;
            continue;
        }
        for (int k = 0; k < escape_len; k++)  // not an arrow: the bytes as they came
            vemko_console_feed(escape[k]);
        escape_len = 0;
        if (b == 27)
            escape[escape_len++] = b;
        else
            vemko_console_feed(b);
    }
}

void vkconsole_use_terminal()
{
    vboard_set_key_sink(vemko_console_feed);
    if (terminal_raw || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &terminal_saved) != 0)
        return;
    termios raw = terminal_saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    static bool handlers_installed;
    if (!handlers_installed)
        restore_on_every_way_out();
    handlers_installed = true;
    terminal_raw = true;  // before the change: a signal in between still restores
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        terminal_raw = false;
}

void vkconsole_poll()
{
    if (!terminal_raw)
        return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    unsigned char buffer[64];
    while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            break;
        vkconsole_from_terminal(buffer, static_cast<int>(n));
    }
}

void vkconsole_reset()
{
    key_first = key_count = 0;
    escape_len = 0;
}

int RedirectorServerKbhit()
{
    vkconsole_poll();
    return key_count > 0;
}

int RedirectorServerGetchar()
{
    if (key_count == 0)
        return -1;
    int key = keys[key_first];
    key_first = (key_first + 1) % KEY_QUEUE;
    key_count--;
    return key;
}
