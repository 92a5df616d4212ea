/*
 * Drives real tolvar processes from the test process. Board commands go in through tolvar's
 * socket, and credits, lock state and inputs come back through the tvclient calls. One test hands
 * a whole run of kills and restarts to tolvar_powercut and checks its tallies; the other keeps one
 * tolvar alive and walks a client through the coin lock and a TEST press. The fixture holds what
 * the second test opens, so that TearDown can release it after a failed ASSERT.
 */
#include <filesystem>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "os/ossync.h"
#include "tolvar/tvclient.h"
#include "tvpowercut.h"
#include "tvtest.h"

namespace {

// A tolvar a test starts ends with the test, whatever failed before its last lines.
struct PowerCut : ServiceTest {
    pid_t pid = -1;
    int board = -1;
    os_handle_t kill_event = OS_NO_HANDLE;
    void TearDown() override
    {
        tvclient_detach();
        if (board >= 0)
            close(board);
        // A failed tolvar_start leaves -1 here, which kill(2) takes as every process it may
        // signal.
        if (pid > 0)
            tolvar_kill(pid);
        if (kill_event)
            os_event_close(kill_event);
        ServiceTest::TearDown();
    }
};

TEST_F(PowerCut, KilledAtRandomMomentsTolvarNeitherLosesNorDoublesACoin)
{
    os_clock_use_real();
    // tolvar is looked for in the directory of the running test binary, whatever the working
    // directory is.
    std::string tolvar = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tolvar").string();
    powercut_result_t result;
    ASSERT_TRUE(tolvar_powercut(tolvar.c_str(), root.c_str(), 6, 1234, &result));
    // With no coins dropped, the zero checks below would prove nothing.
    EXPECT_GT(result.coins, 0u);
    EXPECT_EQ(result.lost, 0u);
    EXPECT_EQ(result.doubled, 0u);
    EXPECT_EQ(result.credits_off, 0u);
}

// Polls the client's snapshot until `done` holds, in real time, within a few seconds.
template <typename F> bool until(F done)
{
    // 5000 tries with a 1 ms sleep each give at least five seconds before it gives up.
    for (int i = 0; i < 5000; i++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(PowerCut, AClientOfARunningTolvarTakesTheLockAndSeesTest)
{
    os_clock_use_real();
    std::string tolvar = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tolvar").string();
    bool existed;
    kill_event = os_event_create(TVIO_KILL_EVENT, &existed);
    pid = tolvar_start(tolvar.c_str(), root.c_str());
    board = tolvar_board_connect(root.c_str(), pid);
    ASSERT_GE(board, 0);
    ASSERT_TRUE(until([] { return tvclient_attach(); }));
    io_input_t inputs{};
    auto credits = [] { return tvclient_get_coin_credits()->credits; };
    // Locked: a coin waits, a subtraction is served.
    tvclient_request_coin_lock();
    ASSERT_TRUE(until([] { return tvclient_ack_coin_lock() != 0; }));
    ASSERT_TRUE(tolvar_board_command(board, "coin 0"));
    // That nothing happens cannot be polled for, so the coin gets a fixed time to show up wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(credits(), 0);
    tvclient_coin_unlock();
    ASSERT_TRUE(until([&] { return credits() == 1; }));
    tvclient_request_coin_lock();
    ASSERT_TRUE(until([] { return tvclient_ack_coin_lock() != 0; }));
    tvclient_subtract_credits(1);
    ASSERT_TRUE(until([&] { return credits() == 0; }));
    tvclient_coin_unlock();
    // TEST pressed and released while the client asks for inputs: the game is asked to end.
    ASSERT_TRUE(tolvar_board_command(board, "press dc7"));
    // The switch is active low: pressed clears bit 0x80. Seeing the press before sending the
    // release keeps the two from merging unseen.
    ASSERT_TRUE(until([&] { return tvclient_snapshot(&inputs, 0) && !(inputs.coin_sw & 0x80); }));
    ASSERT_TRUE(tolvar_board_command(board, "release dc7"));
    ASSERT_TRUE(until([&] { return tvclient_snapshot(&inputs, 0) && (inputs.coin_sw & 0x80); }));
    EXPECT_EQ(os_event_wait(kill_event, 5000), OS_WAIT_OBJECT_0);
}

}  // namespace
