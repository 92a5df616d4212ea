// The diagnostics as the operator meets them on the sample cabinet: tolvar runs the game, TEST
// pressed on its board ends the game for the diagnostics, whose buttons (a board script, then
// the board's socket) change an adjustment, or the pricing, and leave through "Exit"; the game
// comes back and reads the new value, and tolvar counts coins by the new pricing.
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <sstream>

#include "diagtest_game.h"
#include "os/osmachine.h"
#include "services/tvclient.h"
#include "services/tvcoin.h"
#include "testlib.h"
#include "tvpowercut.h"
#include "tvrun_support.h"
#include "tvsmalldisk.h"

namespace {

using namespace tvrun;
constexpr int EXIT_WAIT_MS = 240000;
constexpr int LINE_WAIT_MS = 120000;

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
// changes. A press that a busy machine kept the input thread from seeing changes nothing: it is
// pressed again. Each button waits for the screen of the one before, so a menu's own
// preselecting keys never mix with it.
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

struct Press {
    const char *sw;
    int times;
};

// The sample cabinet under tolvar, the game headless; TEST pressed on the board ends the game
// for the diagnostics, which run `script` (timed board buttons) after their main menu shows.
// The diagnostics' screens (--shots) tell when each button has been taken.
struct DiagRun : testing::Test {
    fs::path dir, root, shots, sane, board_log;
    pid_t pid = -1;
    int board = -1;

    std::string err() { return CabinetTest::read(dir / "err.txt"); }

    // The sample cabinet copied; the diagnostics tolvar starts will run `script`.
    void make_cabinet(const std::string &script)
    {
        char pattern[] = "/tmp/diag_runXXXXXX";
        dir = mkdtemp(pattern);
        root = dir / "cabinet", shots = dir / "shots";
        sane = root / "Tavren Games/Exception Logs/sane.log";
        board_log = dir / "board.log";
        ASSERT_TRUE(testlib_sample_cabinet(beside("mkdata").string(), root));
        CabinetTest::write(dir / "buttons.txt", script);
    }

    // tolvar started on the cabinet (the board's output log in `board_log` when asked), up to the
    // game's first board read, and its board connected.
    void start_cabinet(bool log_board = false)
    {
        setenv("SNOW_OPTIONS", "--headless", 1);
        std::string diag_options = "--headless --shots " + shots.string() + " --script " + (dir / "buttons.txt").string();
        setenv("DIAG_OPTIONS", diag_options.c_str(), 1);
        std::vector<std::string> args;
        if (log_board)
            args = {"--board-log", board_log.string()};
        pid = start_tolvar(root, dir / "out.txt", dir / "err.txt", args);
        unsetenv("SNOW_OPTIONS");
        unsetenv("DIAG_OPTIONS");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for(sane, "snow.exe initially started", LINE_WAIT_MS)) << err();
        // A TEST closed before the game's first board read is taken as stuck, not as a press:
        // power-on (state 13, from the first frame on) reads the board before it ends (state 0).
        ASSERT_TRUE(wait_for(dir / "err.txt", ": game state 0\n", LINE_WAIT_MS)) << err();
        board = tolvar_board_connect(root.c_str(), pid);
        ASSERT_GE(board, 0);
    }

    // TEST on the board ends the game for the diagnostics.
    void press_test()
    {
        ASSERT_TRUE(tolvar_board_command(board, "press dc7"));
        EXPECT_TRUE(wait_for(dir / "err.txt", "coin door 00000080", LINE_WAIT_MS)) << "the game never saw TEST";
        ASSERT_TRUE(tolvar_board_command(board, "release dc7"));
        // The start-up screen, the main menu, the script's screen.
        EXPECT_TRUE(shots_beyond(shots, 2, LINE_WAIT_MS)) << err();
    }

    void enter_diagnostics(const std::string &script, bool log_board = false)
    {
        ASSERT_NO_FATAL_FAILURE(make_cabinet(script));
        ASSERT_NO_FATAL_FAILURE(start_cabinet(log_board));
        ASSERT_NO_FATAL_FAILURE(press_test());
    }

    void press(std::initializer_list<Press> buttons)
    {
        for (const Press &b : buttons)
            for (int i = 0; i < b.times; i++)
                ASSERT_TRUE(button(board, b.sw, shots)) << b.sw << " changed no screen; the screens: " << shots;
    }

    // ENTER on "Exit" ends the program; the game is back once it has read its image and
    // signalled that it runs.
    void leave_diagnostics()
    {
        ASSERT_TRUE(tolvar_board_command(board, "press dc7"));
        EXPECT_TRUE(wait_for(sane, "Normal Diagnostics Exit", LINE_WAIT_MS)) << "the screens: " << shots;
        ASSERT_TRUE(tolvar_board_command(board, "release dc7"));
        EXPECT_TRUE(wait_for(sane, "snow.exe restarted", LINE_WAIT_MS)) << err();
    }

    // tolvar stopped as Ctrl-C stops ./play, which ends the game first.
    void stop_tolvar()
    {
        close(board);
        board = -1;
        kill(pid, SIGTERM);
        EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 128 + SIGTERM) << err();
        pid = -1;
    }

    void TearDown() override
    {
        if (board >= 0)
            close(board);
        if (pid > 0) {
            kill(pid, SIGTERM);
            exit_code(pid, EXIT_WAIT_MS);
        }
        if (!HasFailure())
            fs::remove_all(dir);
    }
};

TEST_F(DiagRun, TestOnTheBoardTheDiagnosticsChangeAnAdjustmentAndTheGameComesBack)
{
    // The script chooses "System Info" half a second after the main menu shows (held long, as
    // ENTER never repeats).
    ASSERT_NO_FATAL_FAILURE(enter_diagnostics("ms 500 press dc7\nms 800 release dc7\n"));
    // Back (up, round the top); Adjustments (two down); "GAME DIFFICULTY" (six down); HARD (one
    // below NORMAL); the result; Back (up, round the top); Exit (six below Adjustments, after
    // Volume Levels, Pricing and the plug-in's "Calibrate Feedback").
    ASSERT_NO_FATAL_FAILURE(press({{"dc5", 1}, {"dc7", 1}, {"dc6", 2}, {"dc7", 1}, {"dc6", 6}, {"dc7", 1},
                                   {"dc6", 1}, {"dc7", 1}, {"dc7", 1}, {"dc5", 7}, {"dc7", 1}, {"dc6", 6}}));
    ASSERT_NO_FATAL_FAILURE(leave_diagnostics());
    stop_tolvar();
    expect_in_order(CabinetTest::read(sane),
                    {"Tolvar powered up at:  ", "snow.exe initially started at:  ",
                     "snow.exe Exit due to Diagnostic Request:  ", "Diagnostics started at:  ",
                     "Normal Diagnostics Exit at:  ", "snow.exe restarted at:  "});
    int32_t difficulty = -1;
    EXPECT_TRUE(game_read_adjustment(root / "Tavren Games/Snow", 48, &difficulty));
    EXPECT_EQ(difficulty, 3) << err();
}

// The diagnostics tolvar runs (none: -1).
pid_t diagnostics_of(pid_t tolvar)
{
    std::error_code error;
    for (pid_t child : children_of(tolvar))
        if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error).filename() == "diag")
            return child;
    return -1;
}

// The board's output lines from byte `from` of its log on, as bytes.
std::vector<std::vector<unsigned>> output_lines(const fs::path &log, size_t from)
{
    std::istringstream lines(CabinetTest::read(log).substr(from));
    std::vector<std::vector<unsigned>> outputs;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string ms, kind;
        words >> ms >> kind;
        std::vector<unsigned> bytes;
        for (unsigned byte; words >> std::hex >> byte;)
            bytes.push_back(byte);
        if (kind == "out" && bytes.size() == IO_OUTPUT_BYTES)
            outputs.push_back(bytes);
    }
    return outputs;
}

// Those lines that drive the wheel's motor (its strength, the fifth byte, not 0).
int motor_lines(const fs::path &log, size_t from)
{
    int driving = 0;
    for (const auto &bytes : output_lines(log, from))
        driving += bytes[4] != 0;
    return driving;
}

// SIGTERM on the calibration's first page, nothing pressed (as a closed window or a stop of
// tolvar asks), while the diagnostics are held still: they end there, the wheel's motor never
// driven. DIP switch 1 brings
// the diagnostics back instead of the game, so every line the board logs after the page is
// theirs.
TEST_F(DiagRun, StoppedOnTheCalibrationPageTheDiagnosticsDriveNoMotor)
{
    // The script goes up to Exit half a second after the main menu shows.
    ASSERT_NO_FATAL_FAILURE(enter_diagnostics("ms 500 press dc5\nms 600 release dc5\n", true));
    // "Calibrate Feedback" (above Exit); its first page, "Press ANY button to Start Calibration".
    ASSERT_NO_FATAL_FAILURE(press({{"dc5", 1}, {"dc7", 1}}));
    ASSERT_TRUE(tolvar_board_command(board, "press dc16"));
    size_t mark = CabinetTest::read(board_log).size();
    pid_t diag = diagnostics_of(pid);
    ASSERT_GT(diag, 0);
    ending_t first(diag);
    // Asked while a busy machine holds it still for a second.
    ASSERT_EQ(kill(diag, SIGSTOP), 0);
    ASSERT_EQ(kill(diag, SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(kill(diag, SIGCONT), 0);
    EXPECT_TRUE(first.ended_within(EXIT_WAIT_MS));
    EXPECT_TRUE(wait_for(sane, "ABNORMAL Diagnostics Exit", LINE_WAIT_MS)) << err();
    EXPECT_EQ(motor_lines(board_log, mark), 0) << CabinetTest::read(board_log).substr(mark);
    ASSERT_TRUE(tolvar_board_command(board, "release dc16"));
    stop_tolvar();
}

// The calibration's wheel page on the sample cabinet's board (kind 0): SIGTERM to the
// diagnostics (as a closed window or a stop of tolvar asks) or to tolvar (which ends them first)
// while a move drives the motor. Once the diagnostics have ended every output is off on the
// board: the motor, the lamps, the blower, the shaker. DIP switch 1 brings the diagnostics back
// instead of the game, so nothing but their end changes the outputs meanwhile.
struct DiagRunWheel : DiagRun {
    void stop_while_the_motor_drives(bool stop_tolvar_itself)
    {
        // The script goes up to Exit half a second after the main menu shows.
        ASSERT_NO_FATAL_FAILURE(enter_diagnostics("ms 500 press dc5\nms 600 release dc5\n", true));
        // "Calibrate Feedback" (above Exit); its first page; the throttle page; the wheel's moves.
        ASSERT_NO_FATAL_FAILURE(press({{"dc5", 1}, {"dc7", 1}, {"dc7", 1}, {"dc7", 1}}));
        ASSERT_TRUE(tolvar_board_command(board, "press dc16"));
        for (int waited = 0; waited < LINE_WAIT_MS && motor_lines(board_log, 0) == 0; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(motor_lines(board_log, 0), 0) << "the screens: " << shots;
        pid_t diag = diagnostics_of(pid);
        ASSERT_GT(diag, 0);
        ending_t ended(diag);
        ASSERT_EQ(kill(stop_tolvar_itself ? pid : diag, SIGTERM), 0);
        EXPECT_TRUE(ended.ended_within(EXIT_WAIT_MS));
        auto outputs = output_lines(board_log, 0);
        const unsigned off[IO_OUTPUT_BYTES] = {0x80};
        EXPECT_EQ(outputs.back(), std::vector<unsigned>(off, off + IO_OUTPUT_BYTES)) << CabinetTest::read(board_log);
        EXPECT_TRUE(wait_for(sane, "ABNORMAL Diagnostics Exit", LINE_WAIT_MS)) << err();
        if (stop_tolvar_itself) {
            EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 128 + SIGTERM) << err();
            pid = -1;
            EXPECT_EQ(output_lines(board_log, 0).back(), outputs.back()) << "driven again after the diagnostics";
            return;
        }
        ASSERT_TRUE(tolvar_board_command(board, "release dc16"));
        stop_tolvar();
    }
};

TEST_F(DiagRunWheel, DiagnosticsStoppedDuringAMoveLeaveEveryOutputOff) { stop_while_the_motor_drives(false); }

TEST_F(DiagRunWheel, TolvarStoppedDuringAMoveLeavesEveryOutputOff) { stop_while_the_motor_drives(true); }

// "USA ECA" chosen from the country tables and Exit: tolvar takes the new pricing up, so three
// centre coins (2 units each, 5 units a credit) give 1 credit and 1 unit left over.
TEST_F(DiagRun, APricingTableChosenInTheDiagnosticsCountsTheNextCoins)
{
    // The script goes up to "Pricing" (round the top, above Exit) half a second after the main menu.
    ASSERT_NO_FATAL_FAILURE(enter_diagnostics("ms 500 press dc5\nms 600 release dc5\n"));
    // Exit, then Pricing (above the plug-in's "Calibrate Feedback"); "Select a Price"; North
    // America (the third); USA (the second); "USA ECA" (the third); the result, whose button
    // leaves the country's menu; Back from the continent's menu, the continents' and Pricing
    // (each menu shows its last choice); Exit (two below Pricing).
    ASSERT_NO_FATAL_FAILURE(press({{"dc5", 2}, {"dc7", 1}, {"dc6", 1}, {"dc7", 1}, {"dc6", 2}, {"dc7", 1},
                                   {"dc6", 1}, {"dc7", 1}, {"dc6", 2}, {"dc7", 1}, {"dc7", 1}, {"dc6", 1},
                                   {"dc7", 1}, {"dc6", 1}, {"dc7", 1}, {"dc6", 2}, {"dc7", 1}, {"dc6", 2}}));
    ASSERT_NO_FATAL_FAILURE(leave_diagnostics());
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
    stop_tolvar();
}

// "Update Software" on the cabinet: the diagnostics install the launcher of the sample CD drive
// (the old one backed up) and end with 1; tolvar arms the watchdog, starts the installed
// launcher and ends, as a cabinet hands itself to its updater.
TEST_F(DiagRun, UpdateSoftwareHandsTheCabinetToTheInstalledLauncher)
{
    // The script goes down to "Audits" half a second after the main menu.
    ASSERT_NO_FATAL_FAILURE(enter_diagnostics("ms 500 press dc6\nms 600 release dc6\n"));
    // Utilities (three down); "Software Update" (the fourth); "Update Software"; YES (chosen
    // already); the warning's button ends the program, so it changes no screen.
    ASSERT_NO_FATAL_FAILURE(press({{"dc6", 3}, {"dc7", 1}, {"dc6", 3}, {"dc7", 1}, {"dc7", 1}, {"dc7", 1}}));
    ASSERT_TRUE(tolvar_board_command(board, "press dc7"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tolvar_board_command(board, "release dc7");
    EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 0) << err();
    pid = -1;
    expect_in_order(CabinetTest::read(sane), {"Diagnostics started at:  ", "Diagnostics Update Exit at:  "});
    ASSERT_TRUE(wait_for(root / "WINNT/launcher.log", "\r\n", LINE_WAIT_MS)) << err();  // it outlives tolvar
    EXPECT_EQ(CabinetTest::read(root / "WINNT/launcher.log").rfind("launcher ran at:  ", 0), 0u);
    EXPECT_TRUE(fs::exists(root / "Launcher Backup/launcher.exe"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "WINNT/launcher.exe"))) << "not installed from the CD";
}

// The credits tolvar publishes, as the game reads them (-1: none published).
int published_credits(const fs::path &root)
{
    os_cabinet_use(root.c_str());
    if (!tvclient_attach())
        return -1;
    int credits = tvclient_get_coin_credits()->credits;
    tvclient_detach();
    return credits;
}

// The clears of the credits page, on the sample cabinet's one credit a left coin.
struct DiagRunClear : DiagRun {
    static constexpr const char *TO_AUDITS = "ms 500 press dc6\nms 600 release dc6\n";
    static constexpr const char *REFUSED = "Snow CREDITS AUDITS NOT Cleared: the registry refused the write at:  ";

    void coins(int count)
    {
        for (int i = 0; i < count; i++)
            ASSERT_TRUE(tolvar_board_command(board, "coin 0"));
    }
    static bool stored(int audit, uint32_t value)
    {
        return wait_until([&] { return tolvar_stored_audit(audit) == value; }, LINE_WAIT_MS);
    }
    bool publishes(int credits) const
    {
        return wait_until([&] { return published_credits(root) == credits; }, LINE_WAIT_MS);
    }
    // From the Audits menu, at the item it shows: "CREDITS AUDITS" (ninth) the first time, its
    // chooser's Clear, YES, and the result's screen.
    void clear_credits(bool first)
    {
        ASSERT_NO_FATAL_FAILURE(press({{"dc7", first ? 1 : 0}, {"dc6", first ? 8 : 0}}));
        ASSERT_NO_FATAL_FAILURE(press({{"dc7", 1}, {"dc6", 1}, {"dc7", 1}, {"dc5", 1}, {"dc7", 1}}));
    }
};

// The registry's disk full with 3 credits stored and one more coin taken but not stored: the
// credits page's clear says NOT and logs it. With room again the coin is counted (4 credits),
// and the clear lands. After Exit, and after a restart, the credits stay cleared: tolvar never
// writes back the credits it held before the clear.
TEST_F(DiagRunClear, ARefusedClearSaysSoAndALandedOneIsNeverWrittenOver)
{
    ASSERT_NO_FATAL_FAILURE(make_cabinet(TO_AUDITS));
    small_disk_t disk(root / "WINNT", 8, true);
    if (!disk.mounted)
        GTEST_SKIP() << "no mount namespace here";
    ASSERT_NO_FATAL_FAILURE(start_cabinet());
    os_cabinet_use(root.c_str());
    ASSERT_NO_FATAL_FAILURE(coins(3));
    ASSERT_TRUE(stored(CREDITS_AUD, 3)) << err();
    ASSERT_TRUE(disk.fill());
    ASSERT_NO_FATAL_FAILURE(coins(1));
    ASSERT_TRUE(wait_for(dir / "err.txt", TV_COINS_WAIT, LINE_WAIT_MS)) << err();
    ASSERT_NO_FATAL_FAILURE(press_test());
    ASSERT_NO_FATAL_FAILURE(clear_credits(true));
    EXPECT_TRUE(wait_for(sane, REFUSED, LINE_WAIT_MS)) << CabinetTest::read(sane);
    EXPECT_EQ(tolvar_stored_audit(CREDITS_AUD), 3u);
    disk.empty();
    ASSERT_TRUE(stored(CREDITS_AUD, 4)) << err();
    EXPECT_EQ(tolvar_stored_audit(LEFT_COIN_AUDIT_NUM), 4u);
    // The result's button, back on the menu; the clear again.
    ASSERT_NO_FATAL_FAILURE(press({{"dc7", 1}}));
    ASSERT_NO_FATAL_FAILURE(clear_credits(false));
    EXPECT_EQ(tolvar_stored_audit(CREDITS_AUD), 0u);
    EXPECT_EQ(occurrences(CabinetTest::read(sane), REFUSED), 1u) << CabinetTest::read(sane);
    // The result's button; Back (four below); Exit (round the top of the main menu).
    ASSERT_NO_FATAL_FAILURE(press({{"dc7", 1}, {"dc6", 4}, {"dc7", 1}, {"dc5", 2}}));
    ASSERT_NO_FATAL_FAILURE(leave_diagnostics());
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run ? "restarted" : "back from the diagnostics");
        if (run) {
            ASSERT_NO_FATAL_FAILURE(start_cabinet());
        }
        EXPECT_EQ(published_credits(root), 0);
        stop_tolvar();
        EXPECT_EQ(tolvar_stored_audit(CREDITS_AUD), 0u);
        EXPECT_EQ(tolvar_stored_audit(LEFT_COIN_AUDIT_NUM), 4u);
    }
}

// The diagnostics killed on the result of a clear that landed: tolvar publishes the cleared
// credits, and the next coin gives its own credit alone.
TEST_F(DiagRunClear, KilledAfterAClearTheDiagnosticsLeaveTheCreditsCleared)
{
    ASSERT_NO_FATAL_FAILURE(make_cabinet(TO_AUDITS));
    ASSERT_NO_FATAL_FAILURE(start_cabinet());
    os_cabinet_use(root.c_str());
    ASSERT_NO_FATAL_FAILURE(coins(3));
    ASSERT_TRUE(stored(CREDITS_AUD, 3)) << err();
    ASSERT_NO_FATAL_FAILURE(press_test());
    ASSERT_NO_FATAL_FAILURE(clear_credits(true));
    EXPECT_EQ(tolvar_stored_audit(CREDITS_AUD), 0u);
    pid_t diag = diagnostics_of(pid);
    ASSERT_GT(diag, 0);
    ending_t ended(diag);
    ASSERT_EQ(kill(diag, SIGKILL), 0);
    EXPECT_TRUE(ended.ended_within(EXIT_WAIT_MS));
    EXPECT_TRUE(wait_for(sane, "ABNORMAL Diagnostics Exit", LINE_WAIT_MS)) << err();
    EXPECT_EQ(published_credits(root), 0);
    EXPECT_TRUE(wait_for(sane, "snow.exe restarted", LINE_WAIT_MS)) << err();
    EXPECT_EQ(published_credits(root), 0);
    ASSERT_NO_FATAL_FAILURE(coins(1));
    ASSERT_TRUE(stored(LEFT_COIN_AUDIT_NUM, 4)) << err();
    EXPECT_EQ(tolvar_stored_audit(CREDITS_AUD), 1u);
    EXPECT_TRUE(publishes(1)) << published_credits(root);
    stop_tolvar();
}

}  // namespace
