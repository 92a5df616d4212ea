// For the tests that run tolvar as a real program: started with its output in files, waited
// for in real time (other programs run beside it), its exit code, the lines it leaves behind.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ostest.h"

extern char **environ;

namespace tvrun {

namespace fs = std::filesystem;

inline fs::path beside(const char *program) { return fs::read_symlink("/proc/self/exe").parent_path() / program; }

// tolvar ROOT --headless [ARGS], its output into `out` and `err`; -1 when it cannot start.
inline pid_t start_tolvar(const fs::path &root, const fs::path &out, const fs::path &err,
                          std::vector<std::string> args = {})
{
    std::string tolvar = beside("tolvar");
    args.insert(args.begin(), {tolvar, root.string(), "--headless"});
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, tolvar.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Its exit code; -1 (and killed) when it does not end within `wait_ms`.
inline int exit_code(pid_t pid, int wait_ms)
{
    for (int waited = 0; waited < wait_ms; waited += 10) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Waits until `done()` holds (another program's doing).
template <class Done> bool wait_until(Done done, int wait_ms)
{
    for (int waited = 0; waited < wait_ms; waited += 5) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Waits until `file` (written by another program) holds `text`.
inline bool wait_for(const fs::path &file, const std::string &text, int wait_ms)
{
    return wait_until([&] { return CabinetTest::read(file).find(text) != std::string::npos; }, wait_ms);
}

// The programs `pid` started that still run (its threads' children).
inline std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;)
            children.push_back(child);
    }
    return children;
}

// A program started by another (not ours to wait for), watched for its end; killed when the
// test leaves it running.
struct ending_t {
    int pidfd;  // -1 when it had ended already
    explicit ending_t(pid_t pid) : pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ~ending_t()
    {
        if (pidfd >= 0 && !ended_within(0))
            syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        if (pidfd >= 0)
            close(pidfd);
    }
    ending_t(const ending_t &) = delete;
    ending_t &operator=(const ending_t &) = delete;
    bool ended_within(int wait_ms)
    {
        pollfd wait_for{pidfd, POLLIN, 0};
        return pidfd < 0 || poll(&wait_for, 1, wait_ms) == 1;
    }
};

// The lines of `text`, each found after the one before.
inline void expect_in_order(const std::string &text, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" not found in order in:\n" << text;
        at = found + line.size();
    }
}

}  // namespace tvrun
