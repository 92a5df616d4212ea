#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "vemko/vemko.h"

namespace {

struct WayOut {
    const char *name;
    void (*leave)();
    std::function<bool(int)> ended_as_expected;
};

bool abnormal(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

bool echoes(const std::string &terminal)
{
    int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    bool got = fd >= 0 && tcgetattr(fd, &t) == 0;
    if (fd >= 0)
        close(fd);
    return got && (t.c_lflag & ECHO);
}

// In the child: the terminal as standard input, taken raw by the console. The stop signals
// come as a program started from a terminal gets them: a shell without job control starts a
// run in the background with Ctrl-C ignored, and then Ctrl-C ends nothing (rightly).
void console_on(const std::string &terminal)
{
    sigset_t ways;
    sigemptyset(&ways);
    for (int s : {SIGINT, SIGTERM}) {
        signal(s, SIG_DFL);
        sigaddset(&ways, s);
    }
    sigprocmask(SIG_UNBLOCK, &ways, nullptr);
    int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || dup2(fd, STDIN_FILENO) < 0)
        _exit(98);
    vemko_init(nullptr, "vemko.ini", 0);
    termios t{};
    if (tcgetattr(STDIN_FILENO, &t) != 0 || (t.c_lflag & ECHO))
        _exit(99);  // never went raw: the case would prove nothing
}

// However the program ends, the terminal it took raw gets its echo back.
TEST(ConsoleDeathTest, TheTerminalEchoesAgainOnEveryWayOut)
{
    const WayOut ways[] = {
        {"exit", [] { std::exit(0); }, testing::ExitedWithCode(0)},
        {"quick_exit (a fatal assertion)", [] { std::quick_exit(1); }, testing::ExitedWithCode(1)},
        {"Ctrl-C", [] { raise(SIGINT); }, testing::KilledBySignal(SIGINT)},
        {"SIGTERM", [] { kill(getpid(), SIGTERM); }, testing::KilledBySignal(SIGTERM)},
        {"a crash", [] { raise(SIGSEGV); }, abnormal},
        {"abort", [] { std::abort(); }, abnormal},
    };
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string terminal = ptsname(master);
    for (const WayOut &way : ways) {
        ASSERT_TRUE(echoes(terminal));
        EXPECT_EXIT(
            {
                console_on(terminal);
                way.leave();
                _exit(97);
            },
            way.ended_as_expected, "")
            << way.name;
        EXPECT_TRUE(echoes(terminal)) << "no echo after " << way.name;
        termios t{};  // a failed case must not spoil the next
        tcgetattr(master, &t);
        t.c_lflag |= ECHO | ICANON;
        tcsetattr(master, TCSANOW, &t);
    }
    close(master);
}

}  // namespace
