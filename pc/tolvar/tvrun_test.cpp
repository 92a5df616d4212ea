// tolvar as a real program: it starts real programs on a cabinet and hands over to the launcher.
// (The sample cabinet's game ended by TEST for the diagnostics is the diagnostics' run test.)
#include "os/ossync.h"
#include "tvrun_support.h"

namespace {

using namespace tvrun;
constexpr int EXIT_WAIT_MS = 120000;
constexpr int LINE_WAIT_MS = 60000;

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
    // The quotes keep a path with spaces as one shell word. Exit code 2 is what the log must show
    // as a Diagnostic Request.
    program(root / "Tavren Games/Snow/snow.exe", "'" + beside("os_child").string() + "' setevent GameInitEvent\nexit 2\n");
    // Exit code 1 from the diagnostics is the update exit, the case that leads on to the launcher.
    program(root / "Tavren Games/Diagnostics/diag.exe", "exit 1\n");
    fs::create_directories(root / "Tavren Games/Exception Logs");
    fs::create_symlink(beside("launcher"), root / "WINNT/launcher.exe");
    pid_t pid = start_tolvar(root, root / "out.txt", root / "err.txt", {"--once"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 0) << read(root / "err.txt");
    expect_in_order(read(sane()), {"Tolvar powered up at:  ", "snow.exe initially started at:  ",
                                   "snow.exe Exit due to Diagnostic Request:  ", "Diagnostics started at:  ",
                                   "Diagnostics Update Exit at:  "});
    // Waiting for the line's end keeps the read below from seeing half a line.
    ASSERT_TRUE(wait_for(root / "WINNT/launcher.log", "\r\n", LINE_WAIT_MS));  // the launcher outlives tolvar
    std::string launched = read(root / "WINNT/launcher.log");
    EXPECT_EQ(launched.rfind("launcher ran at:  ", 0), 0u) << launched;
    // 18 characters of label, 17 of time and date and 2 of line end make 37, so a second line or
    // an unpadded field fails.
    EXPECT_EQ(launched.size(), std::string("launcher ran at:  hh:mm:ss on MM/DD\r\n").size()) << launched;
}

TEST_F(TolvarRun, ASecondTolvarEndsAtOnce)
{
    // Starts as true, so the assertion fails unless the call itself clears it.
    bool existed = true;
    os_handle_t first = os_mutex_create("TolvarExistsMutex", true, &existed);  // this test is the first
    ASSERT_FALSE(existed);
    // With the folder in place, a missing sane.log means nothing was logged, not that it had
    // nowhere to go.
    fs::create_directories(root / "Tavren Games/Exception Logs");
    pid_t pid = start_tolvar(root, root / "out.txt", root / "err.txt", {"--once"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_code(pid, EXIT_WAIT_MS), 0);
    EXPECT_EQ(read(root / "out.txt"), "");
    EXPECT_NE(read(root / "err.txt").find("another tolvar runs on this cabinet"), std::string::npos);
    EXPECT_FALSE(fs::exists(sane()));
    // Held until the child has ended, since it must find the mutex taken.
    os_mutex_close(first);
}

}  // namespace
