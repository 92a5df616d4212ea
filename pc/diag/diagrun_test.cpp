// The diagnostics as the operator meets them on the sample cabinet: tolvar runs the game, TEST
// pressed on its board ends the game for the diagnostics, whose buttons (a board script, then
// the board's socket) change an adjustment, or the pricing, and leave through "Exit"; the game
// comes back and reads the new value, and tolvar counts coins by the new pricing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "diagtest_game.h"
#include "os/osmachine.h"
#include "ostest.h"
#include "tolvar/tvclient.h"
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

int shots_taken(const fs::path &shots)
{
    std::error_code error;
    int count = 0;
    for (const auto &entry : fs::directory_iterator(shots, error))
        count += entry.path().extension() == ".png";
    return count;
}

// Waits (real time) until the diagnostics have shot more than `count` screens.
bool shots_beyond(const fs::path &shots, int count, int wait_ms)
{
    for (int waited = 0; waited < wait_ms; waited += 10) {
        if (shots_taken(shots) > count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A button of the cabinet through tolvar's board, held for 100 ms and let go for 100 ms (the
// input thread scans every 10 ms; held 750 ms it would repeat), then the wait for the screen it
// changes. A press that a busy
// machine kept the input thread from seeing changes nothing: it is pressed again. Each button
// waits for the screen of the one before, so a menu's own preselecting keys never mix with it.
bool button(int board, const char *sw, const fs::path &shots)
{
    for (int attempt = 0; attempt < 3; attempt++) {
        int before = shots_taken(shots);
        std::string press = std::string("press ") + sw, release = std::string("release ") + sw;
        if (!tolvar_board_command(board, press.c_str()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!tolvar_board_command(board, release.c_str()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // seen open before the next press
        if (shots_beyond(shots, before, 10000))
            return true;
    }
    return false;
}

// The diagnostics' screens (--shots) tell when each button has been taken.
TEST(DiagRun, TestOnTheBoardTheDiagnosticsChangeAnAdjustmentAndTheGameComesBack)
{
    char pattern[] = "/tmp/diag_runXXXXXX";
    fs::path dir = mkdtemp(pattern);
    fs::path root = dir / "cabinet", shots = dir / "shots";
    ASSERT_EQ(system(("'" + beside("mkdata").string() + "' '" + root.string() + "' > /dev/null 2>&1").c_str()), 0);
    // The script chooses "System Info" half a second after the main menu shows (held long, as
    // ENTER never repeats).
    CabinetTest::write(dir / "buttons.txt", "ms 500 press dc7\nms 800 release dc7\n");
    setenv("SNOW_OPTIONS", "--headless", 1);
    std::string diag_options = "--headless --shots " + shots.string() + " --script " + (dir / "buttons.txt").string();
    setenv("DIAG_OPTIONS", diag_options.c_str(), 1);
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
    // Start-up screen, main menu, System Information (the script's).
    EXPECT_TRUE(shots_beyond(shots, 2, LINE_WAIT_MS)) << CabinetTest::read(dir / "err.txt");
    // Back (up, round the top); Adjustments (two down); "GAME DIFFICULTY" (six down); HARD (one
    // below NORMAL); the result; Back (up, round the top); Exit (four below Adjustments, after Pricing).
    const struct {
        const char *sw;
        int times;
    } buttons[] = {{"dc5", 1}, {"dc7", 1}, {"dc6", 2}, {"dc7", 1}, {"dc6", 6}, {"dc7", 1}, {"dc6", 1},
                   {"dc7", 1}, {"dc7", 1}, {"dc5", 7}, {"dc7", 1}, {"dc6", 4}};
    for (const auto &b : buttons)
        for (int i = 0; i < b.times; i++)
            ASSERT_TRUE(button(board, b.sw, shots)) << b.sw << " changed no screen; the screens: " << shots;
    ASSERT_TRUE(tolvar_board_command(board, "press dc7"));  // Exit: the program ends
    EXPECT_TRUE(wait_for(sane, "Normal Diagnostics Exit")) << "the screens: " << shots;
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
    if (!HasFailure())
        fs::remove_all(dir);
}

// "USA ECA" chosen from the country tables and Exit: tolvar takes the new pricing up, so three
// centre coins (2 units each, 5 units a credit) give 1 credit and 1 unit left over.
TEST(DiagRun, APricingTableChosenInTheDiagnosticsCountsTheNextCoins)
{
    char pattern[] = "/tmp/diag_priceXXXXXX";
    fs::path dir = mkdtemp(pattern);
    fs::path root = dir / "cabinet", shots = dir / "shots";
    ASSERT_EQ(system(("'" + beside("mkdata").string() + "' '" + root.string() + "' > /dev/null 2>&1").c_str()), 0);
    // The script goes up to "Pricing" (round the top, above Exit) half a second after the main menu.
    CabinetTest::write(dir / "buttons.txt", "ms 500 press dc5\nms 600 release dc5\n");
    setenv("SNOW_OPTIONS", "--headless", 1);
    std::string diag_options = "--headless --shots " + shots.string() + " --script " + (dir / "buttons.txt").string();
    setenv("DIAG_OPTIONS", diag_options.c_str(), 1);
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
    EXPECT_TRUE(shots_beyond(shots, 2, LINE_WAIT_MS)) << CabinetTest::read(dir / "err.txt");
    // Exit, then Pricing; "Select a Price"; North America (the third); USA (the second); "USA ECA"
    // (the third); the result, whose button leaves the country's menu; Back from the continent's
    // menu, the continents' and Pricing (each menu shows its last choice); Exit.
    const struct {
        const char *sw;
        int times;
    } buttons[] = {{"dc5", 1}, {"dc7", 1}, {"dc6", 1}, {"dc7", 1}, {"dc6", 2}, {"dc7", 1}, {"dc6", 1}, {"dc7", 1},
                   {"dc6", 2}, {"dc7", 1}, {"dc7", 1}, {"dc6", 1}, {"dc7", 1}, {"dc6", 1}, {"dc7", 1},
                   {"dc6", 2}, {"dc7", 1}, {"dc6", 1}};
    for (const auto &b : buttons)
        for (int i = 0; i < b.times; i++)
            ASSERT_TRUE(button(board, b.sw, shots)) << b.sw << " changed no screen; the screens: " << shots;
    ASSERT_TRUE(tolvar_board_command(board, "press dc7"));  // Exit
    EXPECT_TRUE(wait_for(sane, "Normal Diagnostics Exit")) << "the screens: " << shots;
    ASSERT_TRUE(tolvar_board_command(board, "release dc7"));
    EXPECT_TRUE(wait_for(sane, "snow.exe restarted")) << CabinetTest::read(dir / "err.txt");
    for (int coin = 0; coin < 3; coin++)
        ASSERT_TRUE(tolvar_board_command(board, "coin 2"));
    os_cabinet_use(root.c_str());
    ASSERT_TRUE(tvclient_attach());
    coin_credits_t credits{};
    for (int waited = 0; waited < LINE_WAIT_MS && credits.credits + credits.remainder_units < 2; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        credits = *tvclient_get_coin_credits();
    }
    tvclient_detach();
    EXPECT_EQ(credits.credits, 1);
    EXPECT_EQ(credits.remainder_units, 1);
    close(board);
    kill(pid, SIGTERM);
    EXPECT_EQ(exit_code(pid), 128 + SIGTERM) << CabinetTest::read(dir / "err.txt");
    if (!HasFailure())
        fs::remove_all(dir);
}

}  // namespace
