/*
 * Runs the performance metrics, their log, the debug messages and the list printers against a
 * faked graphics library. The fixture puts the game clock in virtual mode at 0 and the process
 * scheduler in step mode, so time moves only when a test or a stepped process advances it and the
 * expected figures are exact. Tests call the hooks that the fake collected, or draw a fake frame,
 * then compare the message, the log file or the captured output as whole text. A refused call
 * shows up as an AssertionFailure exception, whose details are read back from the test library.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "misc.h"
#include "miscperf.h"
#include "os/osclock.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "testlib.h"
#include "timer.h"

namespace
{
// Set by a test before it steps the scheduler; `timed` reads it afresh on each pass.
double advance_in_process_ms;

// A process that never returns: it uses up a set amount of virtual time while it runs, then
// sleeps, so the scheduler gets control back after one pass of the loop.
void timed(intptr_t *)
{
    for (;;) {
        os_clock_advance_ms(advance_in_process_ms);
        sleep_me(1);
    }
}

std::string read_log()
{
    // If the file does not exist the result is an empty string, so a log that was never written
    // fails the comparison rather than the read.
    std::ifstream in("perflog.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The log goes to perflog.txt in the current folder: each test works in a folder of its own, so
// that test processes running side by side do not share (or delete) one another's log.
struct Perf : testing::Test {
    std::filesystem::path home, folder;

    void SetUp() override
    {
        // Saved before anything here can fail, because TearDown runs even when SetUp stops at the
        // assertion below.
        home = std::filesystem::current_path();
        std::string name = (std::filesystem::temp_directory_path() / "miscperf_XXXXXX").string();
        // mkdtemp replaces the X's in place, so `name` holds the real folder only after this call.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder = name;
        std::filesystem::current_path(folder);
        vemko_reset();
        os_clock_use_virtual(0);
        vemko_set_step_mode(true);
        timer_init();
        pexa_fake_install();
        misc_init_perf();
    }
    void TearDown() override
    {
        misc_set_perf_log(0);
        vemko_reset();
        os_clock_use_real();
        // The process has to leave the folder before it is deleted, or the next SetUp could not
        // ask for its current path.
        std::filesystem::current_path(home);
        std::filesystem::remove_all(folder);
    }
};
} // namespace

TEST_F(Perf, ProcessTimeInWholeMillisecondsAndDebugMessages)
{
    qcreate("longname12", 1, timed, 0, 0, 0, 0);
    // Every third pass of step mode starts on a whole millisecond (3/60 s is 50 ms): a run of
    // 0.4 ms that begins there stays inside that millisecond.
    struct Case {
        double ms;
        uint32_t proc_time;
    } cases[] = {{0.4, 0}, {3.0, 3}, {0.0, 0}};
    // The 0 expected after the 3 ms case shows that a measured time is replaced, not added to.
    for (const Case &c : cases) {
        advance_in_process_ms = c.ms;
        vemko_step(3);
        misc_update_perf_proc();
        EXPECT_EQ(misc_perf_proc_time, c.proc_time) << c.ms;
    }
    EXPECT_STREQ(misc_get_debug_message(), "post-proc");
}

// The message keeps eight characters of the object's name: "hudbanner" has nine, so its final r is
// lost.
TEST_F(Perf, HooksNameWhatRunsInTheDebugMessage)
{
    pexa_draw_object_t object{};
    std::snprintf(object.name, sizeof object.name, "%s", "hudbanner");
    pexa_fake.draw_hook(0, &object);
    EXPECT_STREQ(misc_get_debug_message(), "draw: hudbanne");
    pexa_fake.draw_hook(1, nullptr);
    EXPECT_STREQ(misc_get_debug_message(), "post-draw");
}

TEST_F(Perf, LogHasOneHeaderAndOneLinePerFrame)
{
    float speed = 1.5f;
    misc_add_peformance_metric(&speed, mpt_Float, "speed", "Speed");
    misc_set_perf_log(1);
    misc_set_perf_log(1); // already on: no second header
    // The clock moves 10 ms before each frame and not during it, so Draw Start reads 10, 20, 30
    // while Draw Time stays 0.
    for (int frame = 0; frame < 3; frame++) {
        os_clock_advance_ms(10);
        pexa_fake_draw_frame("track");
    }
    misc_set_perf_log(0);
    EXPECT_EQ(read_log(), "\n\n\"Proc Time\",\"Draw Time\",\"Proc Start\",\"Draw Start\",\"Speed\"\n"
                          "0,0,0,10,1.500000\n"
                          "0,0,0,20,1.500000\n"
                          "0,0,0,30,1.500000\n");
    // The metric was registered by the address of a local variable, so it comes off the list
    // before that variable goes away.
    misc_remove_peformance_metric(&speed);
}

TEST_F(Perf, BadMetricsAreRefusedAndTheListKeptWhole)
{
    int32_t value = 7;
    EXPECT_THROW(misc_add_peformance_metric(&value, mpt_None, "x", nullptr), AssertionFailure);
    EXPECT_THROW(misc_add_peformance_metric(&value, mpt_Bad, "x", nullptr), AssertionFailure);
    EXPECT_EQ(testlib_last_assert().line, 699);
    // Both adds above threw, so the value never got on the list and there is nothing to remove.
    EXPECT_THROW(misc_remove_peformance_metric(&value), AssertionFailure);
    EXPECT_EQ(testlib_last_assert().message, "misc_remove_peformance_metric(): Metric not on list");

    misc_add_peformance_metric(&value, mpt_Int, "value", nullptr);
    // Takes out a built-in metric from between two others; the header below must close the gap and
    // keep the order of the rest.
    misc_remove_peformance_metric(&misc_perf_draw_time);
    misc_set_perf_log(1);
    misc_update_perf_proc();
    misc_set_perf_log(0);
    EXPECT_EQ(read_log(), "\n\n\"Proc Time\",\"Proc Start\",\"Draw Start\",\"value\"\n0,0,0,7\n");
}

TEST_F(Perf, PoolFullIsOutOfMemory)
{
    // Static because these metrics are still registered when the test body ends and TearDown runs.
    static int32_t values[MISC_MAX_PERF_METRICS];
    // Starts at 4 because misc_init_perf has already registered four metrics, the ones heading the
    // log above.
    for (int i = 4; i < MISC_MAX_PERF_METRICS; i++)
        misc_add_peformance_metric(&values[i], mpt_Int, "v", nullptr);
    // values[0] was not used in the loop, so this is a new metric and only the full pool can
    // refuse it.
    EXPECT_THROW(misc_add_peformance_metric(&values[0], mpt_Int, "v", nullptr), AssertionFailure);
    EXPECT_EQ(testlib_last_assert().expression, "!obj");
}

TEST_F(Perf, ListPrinters)
{
    pexa_print_string("HELLO");
    // Process IDs are printed in hexadecimal: 0x10 appears as 10 below.
    qcreate("main", 0x10, timed, 0, 0, 0, 0);
    CapturedOutput out;
    misc_show_string_list();
    misc_show_sprite_list();
    misc_show_process_list();
    misc_show_heap_available();
    EXPECT_EQ(out.text(), "STRING LIST\n"
                          "#    ID    name            \n"
                          "---  ----  ----------------\n"
                          "000  0000  HELLO           \n"
                          "SPRITE LIST\n"
                          "#    name      pointer\n"
                          "---  --------  --------\n"
                          "sprite list empty\n"
                          "PROCESS LIST\n"
                          "#    name     ID   sleep time\n"
                          "---  -------- ---- ----------\n"
                          "000  main     10      000\n"
                          "misc_show_heap_available(): not implemented for Win32\n");
}
