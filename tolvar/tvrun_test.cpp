// tolvar as a real program: it starts real programs on a cabinet and hands over to the launcher.
// (The sample cabinet's game ended by TEST for the diagnostics is the diagnostics' run test.)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "os/osproc.h"
#include "os/ossync.h"
#include "services/tvclear.h"
#include "services/tvcoin.h"
#include "services/tvreg.h"
#include "testlib.h"
#include "tvpowercut.h"
#include "tvrun_support.h"

namespace {

using namespace tvrun;
constexpr int EXIT_WAIT_MS = 120000;
constexpr int LINE_WAIT_MS = 60000;

struct TolvarRun : CabinetTest {
    static fs::path sample;  // the sample cabinet, written once for the tests that run the real game
    static void TearDownTestSuite()
    {
        if (!sample.empty())
            fs::remove_all(sample.parent_path());
        sample.clear();
    }
    static fs::path sample_cabinet()
    {
        if (sample.empty()) {
            char pattern[] = "/tmp/tvrunXXXXXX";
            fs::path folder = mkdtemp(pattern);
            if (testlib_sample_cabinet(beside("mkdata").string(), folder / "cab"))
                sample = folder / "cab";
        }
        return sample;
    }
    fs::path sane() { return root / "Tavren Games/Exception Logs/sane.log"; }
    std::string child() { return "'" + beside("os_child").string() + "'"; }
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
    pid_t pid = start_tolvar(root, root / "out.txt", root / "err.txt", {"--once"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 0) << read(root / "err.txt");
    expect_in_order(read(sane()), {"Tolvar powered up at:  ", "snow.exe initially started at:  ",
                                   "snow.exe Exit due to Diagnostic Request:  ", "Diagnostics started at:  ",
                                   "Diagnostics Update Exit at:  "});
    ASSERT_TRUE(wait_for(root / "WINNT/launcher.log", "\r\n", LINE_WAIT_MS));  // the launcher outlives tolvar
    std::string launched = read(root / "WINNT/launcher.log");
    EXPECT_EQ(launched.rfind("launcher ran at:  ", 0), 0u) << launched;
    EXPECT_EQ(launched.size(), std::string("launcher ran at:  hh:mm:ss on MM/DD\r\n").size()) << launched;
}

// Stopped by its user while the game or the diagnostics run, tolvar asks them to end, kills one
// that is deaf to it, waits for one that took the request however long it takes to write its
// image, logs the end as any other and starts nothing more: never an update hand-over,
// whichever thread is faster.
TEST_F(TolvarRun, AStopEndsTheClientLogsItsEndAndStartsNoUpdate)
{
    struct Case {
        const char *what;
        bool diagnostics;  // stopped while the diagnostics run, else while the game does
        const char *deaf;  // "" or a trap that keeps the client deaf to the request
        const char *leaves;  // "": with 128 + the signal; else " CODE [MS]" (MS: its data written slowly)
        std::vector<std::string> log;
        const char *said;  // on tolvar's output
    } cases[] = {
        {"the game leaves when asked", false, "", "",
         {"snow.exe initially started at:  ", "snow.exe NORMALLY exited  at:  "}, "snow.exe - Exited with QEL notification 8f"},
        // An image written for longer than a deaf game is given (an fsync under load).
        {"the game writes its image slowly", false, "", " -1 4000",
         {"snow.exe initially started at:  ", "snow.exe NORMALLY exited  at:  "}, "snow.exe - Exited with QEL notification 8f"},
        {"the game is deaf and killed", false, "trap '' TERM\n", "",
         {"snow.exe initially started at:  ", "snow.exe ABNORMALLY exited  at:  "},
         "snow.exe - Exited without requesting exit from QEL 1"},
        {"the diagnostics leave when asked", true, "", "", {"Diagnostics started at:  ", "ABNORMAL Diagnostics Exit at:  "}, ""},
        {"the diagnostics are deaf and killed", true, "trap '' TERM\n", "",
         {"Diagnostics started at:  ", "ABNORMAL Diagnostics Exit at:  "}, ""},
        // The code of an update, yet asked to end by the stop: never taken for one.
        {"the diagnostics leave with 1 when asked", true, "", " 1",
         {"Diagnostics started at:  ", "ABNORMAL Diagnostics Exit at:  "}, ""},
    };
    fs::create_directories(root / "Tavren Games/Exception Logs");
    fs::create_symlink(beside("launcher"), root / "WINNT/launcher.exe");
    for (int round = 0; round < 2; round++)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            // The client says its cabinet's root once it runs.
            const std::string client = std::string(c.deaf) + "exec " + child() + " root" + c.leaves + "\n";
            program(root / "Tavren Games/Snow/snow.exe",
                    child() + " setevent GameInitEvent\n" + (c.diagnostics ? "exit 2\n" : client));
            program(root / "Tavren Games/Diagnostics/diag.exe", client);
            fs::remove(sane());
            pid_t pid = start_tolvar(root, root / "out.txt", root / "err.txt");
            ASSERT_GT(pid, 0);
            ASSERT_TRUE(wait_for(root / "out.txt", root.string() + "\n", LINE_WAIT_MS));
            kill(pid, SIGTERM);
            EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 128 + SIGTERM) << read(root / "err.txt");
            std::string log = read(sane());
            expect_in_order(log, c.log);
            EXPECT_EQ(log.find("Update Exit"), std::string::npos) << log;
            EXPECT_EQ(log.find("restarted"), std::string::npos) << log;
            EXPECT_NE(read(root / "out.txt").find(c.said), std::string::npos) << read(root / "out.txt");
            EXPECT_FALSE(fs::exists(root / "WINNT/launcher.log"));
        }
}

// In a test run a game that ends before its start-up event ends tolvar at once with its code,
// its own line on the terminal; it is not started again.
TEST_F(TolvarRun, AGameThatFailsItsStartEndsATestRunWithItsCode)
{
    program(root / "Tavren Games/Snow/snow.exe", "echo 'snow: cannot start' >&2\nexit 2\n");
    fs::create_directories(root / "Tavren Games/Exception Logs");
    pid_t pid = start_tolvar(root, root / "out.txt", root / "err.txt");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 2);
    std::string err = read(root / "err.txt"), log = read(sane());
    expect_in_order(err, {"snow: cannot start", "ended in its start with exit code 2"});
    size_t failure = log.find("snow.exe\" Initialization failure at:  ");
    ASSERT_NE(failure, std::string::npos) << log;
    EXPECT_EQ(log.find("Initialization failure", failure + 30), std::string::npos) << log;
}

// A Clear ALL cut after its registry transaction: tolvar clears the game's image audits before it
// starts the game, and says so once.
TEST_F(TolvarRun, AClearAllCutShortIsFinishedBeforeTheGameStarts)
{
    program(root / "Tavren Games/Snow/snow.exe", "cp cmos1.dat seen.dat\nexit 2\n");
    fs::create_directories(root / "Tavren Games/Exception Logs");
    std::string image(TV_CMOS_IMAGE_SIZE, '\x07');  // every audit 0x07070707, none sealed
    write(root / "Tavren Games/Snow/cmos1.dat", image);
    const tv_cleared_game_t snow = {"\\Tavren Games\\Snow", 3};
    ASSERT_EQ(clear_all_marked(&snow, 1), 0);
    pid_t pid = start_tolvar(root, root / "out.txt", root / "err.txt");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 2);
    std::string err = read(root / "err.txt"), seen = read(root / "Tavren Games/Snow/seen.dat");
    const std::string line = "Clear ALL was cut short: the games' audits are cleared now\n";
    EXPECT_TRUE(err.find(line) != std::string::npos && err.find(line) == err.rfind(line)) << err;
    ASSERT_EQ(seen.size(), image.size());
    const uint32_t zero = 0, sealed = cmos_crc32(&zero, 4);
    for (int audit = 0; audit < 3; audit++) {
        EXPECT_EQ(memcmp(&seen[8 * audit], &zero, 4), 0) << audit;
        EXPECT_EQ(memcmp(&seen[8 * audit + 4], &sealed, 4), 0) << audit;
    }
    EXPECT_EQ(seen.substr(24), image.substr(24));  // the rest as it was
    EXPECT_NE(read(sane()).find("Clear ALL was cut short: the games' audits are cleared now at:  "), std::string::npos);
}

// The same on the real game of the sample cabinet, for each start it refuses: the game's line,
// then tolvar's, and the game's exit code.
TEST_F(TolvarRun, EachStartTheRealGameRefusesEndsATestRun)
{
    fs::path cabinet = sample_cabinet();
    ASSERT_FALSE(cabinet.empty());
    write(root / "bad.txt", "frame 10 press p7\nbogus line\n");
    write(root / "file", "");
    sockaddr_un busy{};
    busy.sun_family = AF_UNIX;
    snprintf(busy.sun_path, sizeof busy.sun_path, "%s", (root / "busy.sock").c_str());
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&busy), sizeof busy), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    struct Case {
        std::string options;
        std::string said;
    } cases[] = {
        {"--script " + (root / "bad.txt").string(), "bad.txt:2: expected \"frame N\" or \"ms N\" and a command"},
        {"--shots " + (root / "file/shots").string(), "snow: cannot write frames into " + (root / "file/shots").string()},
        {"--board-socket " + (root / "busy.sock").string(), "busy.sock is in use by another program"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        setenv("SNOW_OPTIONS", ("--headless --frames 50 " + c.options).c_str(), 1);
        pid_t pid = start_tolvar(cabinet, root / "out.txt", root / "err.txt", {"--once"});
        unsetenv("SNOW_OPTIONS");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 2);
        expect_in_order(read(root / "err.txt"), {c.said, "snow.exe\" ended in its start with exit code 2"});
    }
    close(listener);
}

// A game whose tolvar is killed ends by its own way out at once, even killed right after the
// game found it; nothing of the cabinet's game is left running.
TEST_F(TolvarRun, AGameWhoseTolvarIsKilledEndsItself)
{
    fs::path cabinet = sample_cabinet();
    ASSERT_FALSE(cabinet.empty());
    setenv("SNOW_OPTIONS", "--headless", 1);
    pid_t pid = start_tolvar(cabinet, root / "out.txt", root / "err.txt");
    unsetenv("SNOW_OPTIONS");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for(root / "err.txt", "served by tolvar", LINE_WAIT_MS)) << read(root / "err.txt");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(wait_for(root / "err.txt", "process_dispatch returned", LINE_WAIT_MS)) << read(root / "err.txt");
    os_cabinet_use(cabinet.c_str());
    EXPECT_EQ(os_process_end_strays("\"c:\\Tavren Games\\Snow\\snow.exe\"", "c:\\Tavren Games\\Snow\\", 1000), 0);
}

// A game whose tolvar is killed while the game still loads (before it looks for its tolvar) ends
// by its own way out, as one whose tolvar dies later does, instead of serving the coins itself.
TEST_F(TolvarRun, AGameWhoseTolvarDiesInItsLoadEndsItself)
{
    fs::path cabinet = root / "cab";
    ASSERT_TRUE(testlib_sample_cabinet(beside("mkdata").string(), cabinet));
    // The load held until tolvar is gone: the game's program waits on a pipe, then runs the game.
    fs::path load = root / "load";
    ASSERT_EQ(mkfifo(load.c_str(), 0600), 0);
    fs::remove(cabinet / "Tavren Games/Snow/snow.exe");
    program(cabinet / "Tavren Games/Snow/snow.exe",
            "echo loading >&2\nread go < '" + load.string() + "'\nexec '" + beside("snow").string() + "'\n");
    setenv("SNOW_OPTIONS", "--headless", 1);
    pid_t pid = start_tolvar(cabinet, root / "out.txt", root / "err.txt");
    unsetenv("SNOW_OPTIONS");
    ASSERT_GT(pid, 0);
    bool loading = wait_for(root / "err.txt", "loading", LINE_WAIT_MS);
    std::vector<pid_t> clients = children_of(pid);
    tolvar_kill(pid);
    ASSERT_TRUE(loading) << read(root / "err.txt");
    ASSERT_EQ(clients.size(), 1u);
    ending_t game(clients[0]);
    std::ofstream(load.c_str()).close();  // the load goes on
    EXPECT_TRUE(game.ended_within(LINE_WAIT_MS)) << "the game runs on alone\n" << read(root / "err.txt");
    expect_in_order(read(root / "err.txt"), {"vemko: the tolvar that started the game has gone: the game ends\n",
                                             "process_dispatch returned\n"});
}

// Coins the board handed out that a killed tolvar never counted (the stored totals 2 behind, as
// the kill leaves them) wait for the next tolvar, whatever runs between: the game alone, which
// counts its own board's coins, leaves the cabinet board's totals as they are, and the next
// tolvar credits the two once and says so once, on its terminal and in "sane.log".
TEST_F(TolvarRun, CoinsAKilledTolvarLeftAreCreditedOnceAfterTheGameAlone)
{
    fs::path cabinet = root / "cab";
    ASSERT_TRUE(testlib_sample_cabinet(beside("mkdata").string(), cabinet));
    write(root / "coins.txt", "frame 20 coin 0\nframe 30 coin 0\nframe 40 coin 0\nframe 50 coin 0\nframe 60 coin 0\n");
    write(root / "coin.txt", "frame 20 coin 0\n");
    auto run_tolvar = [&](const std::string &script, const fs::path &out) {
        setenv("SNOW_OPTIONS", ("--headless --frames 200 --script " + (root / script).string()).c_str(), 1);
        pid_t pid = start_tolvar(cabinet, out, root / "err.txt", {"--once"});
        unsetenv("SNOW_OPTIONS");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 0) << read(root / "err.txt");
    };
    os_cabinet_use(cabinet.c_str());
    auto stored = [](int audit) {
        reset_audit_keys();  // read afresh: the programs wrote them
        uint32_t value = 0;
        EXPECT_EQ(get_audit_key(audit, &value), 0);
        return value;
    };
    run_tolvar("coins.txt", root / "first.txt");
    ASSERT_EQ(stored(CREDITS_AUD), 5u);
    uint32_t serial, totals[TV_COIN_INPUTS], meter;
    ASSERT_EQ(get_coin_totals(&serial, totals, &meter), 0);
    totals[COIN_LEFT] -= 2;
    ASSERT_EQ(set_coin_totals(serial, totals, meter), 0);
    std::string alone = "cd '" + (cabinet / "Tavren Games/Snow").string() + "' && '" + beside("snow").string() +
                        "' --headless --frames 200 --script '" + (root / "coin.txt").string() + "' > '" +
                        (root / "alone.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(alone.c_str()), 0) << read(root / "alone.txt");
    EXPECT_EQ(stored(CREDITS_AUD), 6u) << read(root / "alone.txt");  // its own board's coin
    uint32_t serial_now, totals_now[TV_COIN_INPUTS], meter_now;
    ASSERT_EQ(get_coin_totals(&serial_now, totals_now, &meter_now), 0);
    EXPECT_EQ(serial_now, serial);
    EXPECT_EQ(totals_now[COIN_LEFT], totals[COIN_LEFT]);
    EXPECT_EQ(meter_now, meter);
    // The next tolvar credits the two and says so; the one after finds none. Each game drops a coin.
    const std::string line = "coins of input 0 handed out but not counted: 2";
    const struct {
        const char *out;
        uint32_t credits;
        size_t said;
    } runs[] = {{"next.txt", 6 + 2 + 1, 1}, {"after.txt", 6 + 2 + 1 + 1, 0}};
    for (const auto &r : runs) {
        SCOPED_TRACE(r.out);
        run_tolvar("coin.txt", root / r.out);
        EXPECT_EQ(stored(CREDITS_AUD), r.credits);
        EXPECT_EQ(occurrences(read(root / r.out), line + "\n"), r.said) << read(root / r.out);
    }
    EXPECT_EQ(stored(LEFT_COIN_AUDIT_NUM), 5u + 1 + 2 + 1 + 1);
    std::string log = read(cabinet / "Tavren Games/Exception Logs/sane.log");
    EXPECT_EQ(occurrences(log, line + " at:  "), 1u) << log;
}

// The diagnostics whose tolvar is killed end by their own way out at once, as the game does:
// none left to run beside the next tolvar's game.
TEST_F(TolvarRun, DiagnosticsWhoseTolvarIsKilledEndThemselves)
{
    fs::path cabinet = sample_cabinet();
    ASSERT_FALSE(cabinet.empty());
    setenv("SNOW_OPTIONS", "--headless", 1);
    setenv("DIAG_OPTIONS", ("--headless --shots " + (root / "shots").string()).c_str(), 1);
    pid_t pid = start_tolvar(cabinet, root / "out.txt", root / "err.txt");
    unsetenv("SNOW_OPTIONS");
    unsetenv("DIAG_OPTIONS");
    ASSERT_GT(pid, 0);
    struct killed_t {  // whatever the test finds, and its programs with it
        pid_t pid;
        ~killed_t()
        {
            if (pid > 0)
                tolvar_kill(pid);
        }
    } tolvar{pid};
    // TEST once the game reads the board (before, it would be taken as stuck).
    ASSERT_TRUE(wait_for(root / "err.txt", ": game state 0\n", LINE_WAIT_MS)) << read(root / "err.txt");
    int board = tolvar_board_connect(cabinet.c_str(), pid);
    ASSERT_GE(board, 0);
    EXPECT_TRUE(tolvar_board_command(board, "press dc7"));
    EXPECT_TRUE(wait_for(root / "err.txt", "coin door 00000080", LINE_WAIT_MS)) << read(root / "err.txt");
    EXPECT_TRUE(tolvar_board_command(board, "release dc7"));
    close(board);
    // Their first screen: they run, past their start.
    ASSERT_TRUE(wait_until([&] { return fs::exists(root / "shots/0001.png"); }, LINE_WAIT_MS)) << read(root / "err.txt");
    std::vector<pid_t> clients = children_of(pid);
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(clients[0]) + "/exe"), beside("diag"));
    ending_t diag(clients[0]);
    tolvar_kill(pid);
    tolvar.pid = -1;
    EXPECT_TRUE(diag.ended_within(LINE_WAIT_MS)) << "the diagnostics run on without their tolvar";
    os_cabinet_use(cabinet.c_str());
    EXPECT_EQ(os_process_end_strays("\"c:\\Tavren Games\\Diagnostics\\diag.exe\"", "c:\\Tavren Games\\Diagnostics\\", 1000), 0);
}

// A game and diagnostics left running on the cabinet (their tolvar killed) are ended before
// tolvar starts its own; the same program in another folder is not the cabinet's and runs on.
TEST_F(TolvarRun, ATolvarEndsTheGameAndDiagnosticsLeftRunningOnItsCabinet)
{
    fs::create_directories(root / "Tavren Games/Snow");
    fs::create_directories(root / "Tavren Games/Diagnostics");
    fs::create_symlink(beside("os_child"), root / "Tavren Games/Snow/snow.exe");
    fs::create_symlink(beside("os_child"), root / "Tavren Games/Diagnostics/diag.exe");
    fs::create_symlink(beside("os_child"), root / "WINNT/other.exe");
    fs::create_directories(root / "Tavren Games/Exception Logs");
    os_process_t game, diag, other;
    ASSERT_TRUE(os_process_start("\"c:\\Tavren Games\\Snow\\snow.exe\" hang", "c:\\Tavren Games\\Snow\\", &game));
    ASSERT_TRUE(os_process_start("\"c:\\Tavren Games\\Diagnostics\\diag.exe\" hang", "c:\\Tavren Games\\Diagnostics\\", &diag));
    ASSERT_TRUE(os_process_start("\"c:\\WINNT\\other.exe\" hang", "c:\\WINNT\\", &other));
    pid_t pid = start_tolvar(root, root / "out.txt", root / "err.txt");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 2);  // its own game, the child program without a command
    for (os_process_t left : {game, diag}) {
        EXPECT_EQ(os_process_wait(left, 0), OS_PROCESS_ENDED);
        EXPECT_EQ(os_process_killed_by(left), SIGTERM);
        os_process_terminate(left, 1);  // when the check failed
        os_process_close(left);
    }
    expect_in_order(read(root / "err.txt"),
                    {"diag.exe left running on this cabinet (1) ended", "snow.exe left running on this cabinet (1) ended"});
    EXPECT_EQ(os_process_wait(other, 0), OS_PROCESS_TIMEOUT);
    os_process_terminate(other, 1);
    os_process_close(other);
}

// tolvar given a relative root: the game, started in its own folder, is on the same cabinet
// (its start-up event reaches tolvar; on another root it would end with 3 at once).
TEST_F(TolvarRun, ARelativeRootIsTheGamesCabinetToo)
{
    program(root / "Tavren Games/Snow/snow.exe", child() + " setevent GameInitEvent || exit\nexit 0\n");
    fs::create_directories(root / "Tavren Games/Exception Logs");
    fs::current_path(root.parent_path());
    pid_t pid = start_tolvar(root.filename(), root / "out.txt", root / "err.txt", {"--once"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 0) << read(root / "err.txt");
    expect_in_order(read(sane()), {"snow.exe initially started at:  ", "snow.exe NORMALLY exited  at:  "});
}

TEST_F(TolvarRun, ASecondTolvarEndsAtOnce)
{
    bool existed = true;
    os_handle_t first = os_mutex_create("TolvarExistsMutex", true, &existed);  // this test is the first
    ASSERT_FALSE(existed);
    fs::create_directories(root / "Tavren Games/Exception Logs");
    pid_t pid = start_tolvar(root, root / "out.txt", root / "err.txt", {"--once"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 0);
    EXPECT_EQ(read(root / "out.txt"), "");
    EXPECT_NE(read(root / "err.txt").find("another tolvar runs on this cabinet"), std::string::npos);
    EXPECT_FALSE(fs::exists(sane()));
    os_mutex_close(first);
}

fs::path TolvarRun::sample;

}  // namespace
