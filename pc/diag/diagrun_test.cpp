// The diagnostics as the operator meets them on the sample cabinet: tolvar runs the game, TEST
// pressed on its board ends the game for the diagnostics, whose buttons (a board script) change
// an adjustment and leave through "Exit"; the game comes back and reads the new value.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "diagtest_game.h"
#include "ostest.h"
#include "tvpowercut.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
constexpr int EXIT_WAIT_MS = 240000;
constexpr int LINE_WAIT_MS = 120000;

fs::path beside(const char *program) { return fs::read_symlink("/proc/self/exe").parent_path() / program; }

pid_t start_tolvar(const fs::path &root, const fs::path &out, const fs::path &err)
{
    std::string tolvar = beside("tolvar"), r = root;
    char headless[] = "--headless";
    char *argv[] = {tolvar.data(), r.data(), headless, nullptr};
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

// Its exit code; -1 (and killed) when it does not end in time. Real time: another program runs.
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

bool wait_for(const fs::path &file, const std::string &text)
{
    for (int waited = 0; waited < LINE_WAIT_MS; waited += 5) {
        if (CabinetTest::read(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void expect_in_order(const std::string &text, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" not found in order in:\n" << text;
        at = found + line.size();
    }
}

// The buttons as a board script: each pressed for 200 ms, one every 600 ms, from `start_ms` after
// the main menu showed on. VOLUME + moves down, TEST chooses. Only these two: a key that comes
// while a menu is being opened is queued before the menu's own DOWNs that preselect its
// highlight, and only DOWNs give the same highlight whatever their order.
std::string button_script(int start_ms, const std::vector<std::pair<const char *, int>> &presses)
{
    std::string script;
    int at = start_ms;
    for (const auto &[button, times] : presses)
        for (int i = 0; i < times; i++, at += 600) {
            const char *sw = !strcmp(button, "down") ? "dc6" : "dc7";
            script += "ms " + std::to_string(at) + " press " + sw + "\n";
            script += "ms " + std::to_string(at + 200) + " release " + sw + "\n";
        }
    return script;
}

TEST(DiagRun, TestOnTheBoardTheDiagnosticsChangeAnAdjustmentAndTheGameComesBack)
{
    char pattern[] = "/tmp/diag_runXXXXXX";
    fs::path dir = mkdtemp(pattern);
    fs::path root = dir / "cabinet";
    ASSERT_EQ(system(("'" + beside("mkdata").string() + "' '" + root.string() + "' > /dev/null 2>&1").c_str()), 0);
    // Main menu: Adjustments (third); "GAME DIFFICULTY" (seventh of 18); HARD (one below NORMAL);
    // the result; Back (the last); Exit (three below Adjustments).
    CabinetTest::write(dir / "buttons.txt",
                       button_script(500, {{"down", 2}, {"enter", 1}, {"down", 6}, {"enter", 1}, {"down", 1}, {"enter", 1},
                                           {"enter", 1}, {"down", 11}, {"enter", 1}, {"down", 3}, {"enter", 1}}));
    setenv("SNOW_OPTIONS", "--headless", 1);
    setenv("DIAG_OPTIONS", ("--headless --script " + (dir / "buttons.txt").string()).c_str(), 1);
    pid_t pid = start_tolvar(root, dir / "out.txt", dir / "err.txt");
    unsetenv("SNOW_OPTIONS");
    unsetenv("DIAG_OPTIONS");
    ASSERT_GT(pid, 0);
    fs::path sane = root / "Tavren Games/Exception Logs/sane.log";
    ASSERT_TRUE(wait_for(sane, "snow.exe initially started")) << CabinetTest::read(dir / "err.txt");
    int board = tolvar_board_connect(root.c_str(), pid);
    ASSERT_GE(board, 0);
    ASSERT_TRUE(tolvar_board_command(board, "press dc7"));
    EXPECT_TRUE(wait_for(dir / "err.txt", "coin door 00000080")) << "the game never saw TEST";
    ASSERT_TRUE(tolvar_board_command(board, "release dc7"));
    close(board);
    // The game is back once it has read its image and signalled that it runs; then tolvar is
    // stopped as Ctrl-C stops ./play, which ends the game first.
    EXPECT_TRUE(wait_for(sane, "snow.exe restarted")) << CabinetTest::read(dir / "err.txt");
    kill(pid, SIGTERM);
    EXPECT_EQ(exit_code(pid), 128 + SIGTERM) << CabinetTest::read(dir / "err.txt");
    expect_in_order(CabinetTest::read(sane),
                    {"Tolvar powered up at:  ", "snow.exe initially started at:  ",
                     "snow.exe Exit due to Diagnostic Request:  ", "Diagnostics started at:  ",
                     "Normal Diagnostics Exit at:  ", "snow.exe restarted at:  "});
    int32_t difficulty = -1;
    EXPECT_TRUE(game_read_adjustment(root / "Tavren Games/Snow", 48, &difficulty));
    EXPECT_EQ(difficulty, 3) << CabinetTest::read(dir / "err.txt");
    fs::remove_all(dir);
}

}  // namespace
