// tolvar as a real program: it starts real programs on a cabinet and hands over to the launcher.
// (The sample cabinet's game ended by TEST for the diagnostics is the diagnostics' run test.)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "os/ossync.h"
#include "ostest.h"
#include "tvpowercut.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
constexpr int EXIT_WAIT_MS = 120000;
constexpr int LINE_WAIT_MS = 60000;

fs::path beside(const char *program) { return fs::read_symlink("/proc/self/exe").parent_path() / program; }

// tolvar ROOT --headless --once, its output into `out` and `err`.
pid_t start_tolvar(const fs::path &root, const fs::path &out, const fs::path &err)
{
    std::string tolvar = beside("tolvar"), r = root;
    char headless[] = "--headless", once[] = "--once";
    char *argv[] = {tolvar.data(), r.data(), headless, once, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, tolvar.c_str(), &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Its exit code; -1 (and killed) when it does not end in time.
int exit_code(pid_t pid)
{
    for (int waited = 0; waited < EXIT_WAIT_MS; waited += 10) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Waits (real time: another program writes it) until `file` holds `text`.
bool wait_for(const fs::path &file, const std::string &text)
{
    for (int waited = 0; waited < LINE_WAIT_MS; waited += 5) {
        if (CabinetTest::read(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The lines of `text`, each found after the one before.
void expect_in_order(const std::string &text, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" not found in order in:\n" << text;
        at = found + line.size();
    }
}

struct TolvarRun : CabinetTest {
    fs::path sane() { return root / "Tavren Games/Exception Logs/sane.log"; }
    void program(const fs::path &path, const std::string &body)
    {
        write(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
    }
};

TEST_F(TolvarRun, AnUpdateInTheDiagnosticsHandsOverToTheLauncher)
{
    program(root / "Tavren Games/Snow/snow.exe", "'" + beside("os_child").string() + "' setevent GameInitEvent\nexit 2\n");
    program(root / "Tavren Games/Diagnostics/diag.exe", "exit 1\n");
    fs::create_directories(root / "Tavren Games/Exception Logs");
    fs::create_symlink(beside("launcher"), root / "WINNT/launcher.exe");
    pid_t pid = start_tolvar(root, root / "out.txt", root / "err.txt");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_code(pid), 0) << read(root / "err.txt");
    expect_in_order(read(sane()), {"Tolvar powered up at:  ", "snow.exe initially started at:  ",
                                   "snow.exe Exit due to Diagnostic Request:  ", "Diagnostics started at:  ",
                                   "Diagnostics Update Exit at:  "});
    ASSERT_TRUE(wait_for(root / "WINNT/launcher.log", "\r\n"));  // the launcher outlives tolvar
    std::string launched = read(root / "WINNT/launcher.log");
    EXPECT_EQ(launched.rfind("launcher ran at:  ", 0), 0u) << launched;
    EXPECT_EQ(launched.size(), std::string("launcher ran at:  hh:mm:ss on MM/DD\r\n").size()) << launched;
}

TEST_F(TolvarRun, ASecondTolvarEndsAtOnce)
{
    bool existed = true;
    os_handle_t first = os_mutex_create("TolvarExistsMutex", true, &existed);  // this test is the first
    ASSERT_FALSE(existed);
    fs::create_directories(root / "Tavren Games/Exception Logs");
    pid_t pid = start_tolvar(root, root / "out.txt", root / "err.txt");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_code(pid), 0);
    EXPECT_EQ(read(root / "out.txt"), "");
    EXPECT_FALSE(fs::exists(sane()));
    os_mutex_close(first);
}

}  // namespace
