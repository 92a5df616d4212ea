// Forwarding the board's commands to another program's board: a queue, its sender thread and
// the connection the sender keeps tied to that board.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "iolib/vboard.h"
#include "os/osclock.h"
#include "vbint.h"

namespace {

// The commands forwarded to another program's board wait in order for a thread of their own, so
// a board that answers late (its program not scheduled, or stopped) neither freezes the window
// that pressed nor loses a press: the sender waits for each answer, and a connection that breaks
// is made again, what this program holds on the board sent again first.
constexpr int FORWARD_QUEUE = 4096;     // commands waiting for the board
constexpr int FORWARD_SLOW_MS = 2000;   // an answer later than this is said, once
constexpr int FORWARD_RETRY_MS = 100;   // between tries to reach a board that is gone
constexpr int FORWARD_DRAIN_MS = 2000;  // at the end, how long the waiting commands may take

struct forward_t {
    std::mutex lock;  // the fields up to `held`; the sender alone touches the rest
    std::condition_variable wake;
    std::array<command_t, FORWARD_QUEUE> queue;
    int head, count;  // the front stays queued until the board has answered it
    bool stopping;
    double stop_ms;  // when the end was asked: the queue then has FORWARD_DRAIN_MS left
    bool full_said;
    sockaddr_un addr;
    int fd = -1;
    // What the answered commands hold on the board, sent again to a board reached again.
    uint64_t closed;
    uint32_t channels;
    uint32_t analog[IO_ANALOG_CHANNELS];
    bool wheel_held;
};
forward_t forward;
std::thread forward_thread;
std::atomic<bool> forwarding{false};  // read by every thread that may forward

bool command_text(const command_t &c, char *line, int size)
{
    int n = 0;
    switch (c.verb) {
    case CMD_PRESS: n = snprintf(line, size, "press %ld\n", c.target); break;
    case CMD_RELEASE: n = snprintf(line, size, "release %ld\n", c.target); break;
    case CMD_ANALOG: n = snprintf(line, size, "analog %ld %ld\n", c.target, c.value); break;
    case CMD_COIN: n = snprintf(line, size, c.value ? "coin %ld held\n" : "coin %ld\n", c.target); break;
    case CMD_WHEEL: n = snprintf(line, size, "wheel %s\n", c.value ? "held" : "free"); break;
    case CMD_TIE: n = snprintf(line, size, "tie\n"); break;
    default: return false;
    }
    return n > 0 && n < size;
}

// The sender only. False when the end's time ran out.
bool forward_in_time()
{
    std::lock_guard<std::mutex> hold(forward.lock);
    return !forward.stopping || os_clock_now_ms() - forward.stop_ms < FORWARD_DRAIN_MS;
}

// The sender only: one command and its answer. 1 answered, 0 the connection broke, -1 the end's
// time ran out while the board said nothing.
int exchange(const command_t &c)
{
    char line[MAX_LINE];
    if (!command_text(c, line, sizeof line))
        return 1;
    size_t length = strlen(line);
    if (send(forward.fd, line, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length))
        return 0;
    double asked = os_clock_now_ms();
    bool late = false;
    for (;;) {
        pollfd p = {forward.fd, POLLIN, 0};
        int ready = poll(&p, 1, FORWARD_RETRY_MS);
        if (ready < 0 && errno != EINTR)
            return 0;
        if (ready <= 0) {
            if (!forward_in_time())
                return -1;
            if (!late && os_clock_now_ms() - asked >= FORWARD_SLOW_MS) {
                late = true;
                fprintf(stderr, "vboard: the board forwarded to is slow to answer: waiting for it\n");
            }
            continue;
        }
        char ch;
        if (recv(forward.fd, &ch, 1, 0) != 1)
            return 0;
        if (ch != '\n')
            continue;
        if (late)
            fprintf(stderr, "vboard: the board forwarded to answers again\n");
        return 1;
    }
}

// The sender only: what an answered command leaves held.
void note_held(const command_t &c)
{
    std::lock_guard<std::mutex> hold(forward.lock);
    if (c.verb == CMD_PRESS)
        forward.closed |= uint64_t{1} << c.target;
    else if (c.verb == CMD_RELEASE)
        forward.closed &= ~(uint64_t{1} << c.target);
    else if (c.verb == CMD_ANALOG) {
        forward.channels |= 1u << c.target;
        forward.analog[c.target] = static_cast<uint32_t>(c.value);
    } else if (c.verb == CMD_WHEEL)
        forward.wheel_held = c.value != 0;
}

// A connection to the board; false while it cannot be reached.
bool reach_board()
{
    forward.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (forward.fd >= 0 && connect(forward.fd, reinterpret_cast<sockaddr *>(&forward.addr), sizeof forward.addr) == 0)
        return true;
    int error = errno;
    if (forward.fd >= 0)
        close(forward.fd);
    forward.fd = -1;
    errno = error;
    return false;
}

// The sender only, first on each connection: tied (what it holds is let go when it closes), and
// what this program holds sent again. As exchange().
int tie_connection()
{
    std::vector<command_t> again = {{CMD_TIE, 0, 0}};
    {
        std::lock_guard<std::mutex> hold(forward.lock);
        for (int n = 0; n < VBOARD_SWITCHES; n++)
            if (forward.closed >> n & 1)
                again.push_back({CMD_PRESS, n, 0});
        for (int ch = 0; ch < IO_ANALOG_CHANNELS; ch++)
            if (forward.channels >> ch & 1)
                again.push_back({CMD_ANALOG, ch, forward.analog[ch]});
        if (forward.wheel_held)
            again.push_back({CMD_WHEEL, 0, 1});
    }
    for (const command_t &c : again)
        if (int result = exchange(c); result != 1)
            return result;
    return 1;
}

// The sender's thread: the queue in order, each command until the board has answered it; at the
// end, what is left once the queue is empty or its time ran out.
void send_forwarded()
{
    bool gone = false, tied = false;
    for (;;) {
        command_t c;
        {
            std::unique_lock<std::mutex> hold(forward.lock);
            forward.wake.wait(hold, [] { return forward.stopping || forward.count > 0; });
            if (forward.count == 0)
                break;
            c = forward.queue[forward.head];
        }
        int result = 1;
        if (forward.fd < 0 && !reach_board()) {
            if (!gone)
                fprintf(stderr, "vboard: the board forwarded to is gone: reaching it again\n");
            gone = true;
            result = forward_in_time() ? 0 : -1;
            if (result == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(FORWARD_RETRY_MS));
        } else {
            if (gone)
                fprintf(stderr, "vboard: the board forwarded to is reached again\n");
            gone = false;
            result = tied ? 1 : tie_connection();
            tied = result == 1;
            if (tied)
                result = exchange(c);
        }
        if (result == -1)
            break;
        if (result == 0 && forward.fd >= 0) {
            close(forward.fd);
            forward.fd = -1;
            tied = false;
            // A coin may have been counted before the board went: sent again, it could count twice.
            if (c.verb != CMD_COIN)
                continue;
            fprintf(stderr, "vboard: a coin forwarded as the board went was not sent again\n");
        } else if (result == 0) {
            continue;
        }
        note_held(c);
        std::lock_guard<std::mutex> hold(forward.lock);
        forward.head = (forward.head + 1) % FORWARD_QUEUE;
        forward.count--;
        forward.wake.notify_all();
    }
    std::lock_guard<std::mutex> hold(forward.lock);
    if (forward.count > 0)
        fprintf(stderr, "vboard: the board forwarded to did not answer: %d commands dropped\n", forward.count);
    forward.count = 0;
    forward.wake.notify_all();
}

// The program's own thread that starts and ends the forwarding.
void stop_forwarding()
{
    if (!forward_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(forward.lock);
        forward.stopping = true;
        forward.stop_ms = os_clock_now_ms();
    }
    forward.wake.notify_all();
    forward_thread.join();
    forwarding = false;
    if (forward.fd >= 0)
        close(forward.fd);  // the board lets go of what this program held
    forward.fd = -1;
}

}  // namespace

bool vboard_forward(const char *path)
{
    stop_forwarding();
    if (!path)
        return true;
    sockaddr_un addr;
    if (!vbcommand_socket_address(path, &addr))
        return false;
    forward.head = forward.count = 0;
    forward.stopping = forward.full_said = false;
    forward.addr = addr;
    forward.closed = 0;
    forward.channels = 0;
    forward.wheel_held = false;
    if (!reach_board()) {
        fprintf(stderr, "vboard: cannot reach the board at %s: %s\n", path, strerror(errno));
        return false;
    }
    forwarding = true;
    forward_thread = std::thread(send_forwarded);
    return true;
}

bool vboard_forward_wait(int ms)
{
    std::unique_lock<std::mutex> hold(forward.lock);
    return forward.wake.wait_for(hold, std::chrono::milliseconds(ms), [] { return forward.count == 0; });
}

bool vbcommand_forwarding() { return forwarding; }

bool vbcommand_forward(const char *format, ...)
{
    char line[MAX_LINE];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    command_t c;
    if (length <= 0 || length >= static_cast<int>(sizeof line) || !vbcommand_parse(line, &c, nullptr, 0))
        return false;
    std::lock_guard<std::mutex> hold(forward.lock);
    // A channel's value not yet sent is replaced by a newer one: a ramp is its latest value.
    int last = (forward.head + forward.count - 1) % FORWARD_QUEUE;
    if (c.verb == CMD_ANALOG && forward.count > 1 && forward.queue[last].verb == CMD_ANALOG &&
        forward.queue[last].target == c.target) {
        forward.queue[last] = c;
        return true;
    }
    if (forward.count == FORWARD_QUEUE) {
        if (!forward.full_said)
            fprintf(stderr, "vboard: %d commands wait for the board forwarded to: more are dropped\n", FORWARD_QUEUE);
        forward.full_said = true;
        return false;
    }
    forward.queue[(forward.head + forward.count) % FORWARD_QUEUE] = c;
    forward.count++;
    forward.wake.notify_all();
    return true;
}
