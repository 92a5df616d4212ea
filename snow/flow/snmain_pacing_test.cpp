#include <gtest/gtest.h>

#include <ctime>

#include "knobs.h"
#include "os/osclock.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "sntest.h"
#include "snmain.h"
#include "timer.h"

namespace
{
// Passes run as the real-time loop runs them, outside step mode (which would pull a moved clock
// back): the pacing wait itself moves the virtual clock.
struct Pacing : testing::Test {
    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(false);
        os_clock_use_virtual(0);
        timer_init();
        pexa_fake_install();
        sntest_reset();
        Knobs_Init();
        pre_proc_func(snmain_pre_process);
        post_proc_func(snmain_post_process);
    }
    void TearDown() override
    {
        snmain_set_frame_pacing(0);
        vemko_reset();
    }
    // Passes until one is drawn; gives how many were not.
    int undrawn_run(int limit = 200)
    {
        for (int n = 0; n < limit; n++) {
            vemko_run_pass();
            if (!pacing_skip_frame)
                return n;
        }
        return -1;
    }
    static uint32_t frequency()
    {
        uint32_t info[5];
        get_timing_info(info);
        return info[4];
    }
};

int hook_keys;
int count_key(int) { return ++hook_keys, 1; }
} // namespace

TEST_F(Pacing, SwitchingRestartsTheTimeBaseOnlyOnAChange)
{
    os_clock_advance_ms(500);
    snmain_set_frame_pacing(1);
    EXPECT_EQ(frequency(), 960u);
    EXPECT_EQ(pacing_start_time, 500u);
    EXPECT_EQ(pexa_fake.calls, (std::vector<std::string>{"run flag 1", "draw enable 1"}));
    for (int n = 0; n < 30; n++)
        vemko_run_pass();
    EXPECT_EQ(pacing_frames, 30u);
    // Frame n starts no earlier than a frame before it is due.
    EXPECT_GE(timer_get_time() - pacing_start_time, static_cast<uint32_t>(29 * PACING_FRAME_MS - PACING_FRAME_MS));

    pexa_fake.calls.clear();
    snmain_set_frame_pacing(1); // the value in force: nothing at all
    EXPECT_TRUE(pexa_fake.calls.empty());
    EXPECT_EQ(pacing_frames, 30u);
    EXPECT_EQ(pacing_start_time, 500u);

    snmain_set_frame_pacing(0);
    EXPECT_EQ(frequency(), 60u);
    uint32_t now = timer_get_time();
    vemko_run_pass(); // off: no wait, no count
    EXPECT_EQ(timer_get_time(), now);
    EXPECT_EQ(pacing_frames, 0u);
}

TEST_F(Pacing, StallsAreCaughtUpUndrawnOrResynchronised)
{
    snmain_set_frame_pacing(1);
    for (int n = 0; n < 10; n++)
        vemko_run_pass();
    EXPECT_EQ(pacing_skip_frame, 0);

    // A second's stall: the passes run undrawn, animation held, until the game is back on time.
    os_clock_advance_ms(1000);
    sntest_reset();
    pexa_fake.calls.clear();
    vemko_run_pass();
    EXPECT_EQ(pacing_skip_frame, 1);
    EXPECT_EQ(pexa_fake.calls.back(), "draw enable 0");
    int undrawn = 1 + undrawn_run();
    EXPECT_GE(undrawn, 58);
    EXPECT_LE(undrawn, 61);
    EXPECT_EQ(pexa_fake.calls.back(), "draw enable 1");

    // More than two seconds: the time base moves on and the frame is drawn at once.
    uint32_t start = pacing_start_time;
    os_clock_advance_ms(2500);
    vemko_run_pass();
    EXPECT_EQ(pacing_skip_frame, 0);
    EXPECT_GE(pacing_start_time - start, 2450u); // the stall less the frame the pass came early
    EXPECT_LE(pacing_start_time - start, 2520u);
    EXPECT_EQ(undrawn_run(), 0);
}

TEST_F(Pacing, AlwaysLateDrawsEverySixtySecondPass)
{
    snmain_set_frame_pacing(1);
    vemko_run_pass();
    std::vector<int> drawn;
    for (int n = 1; n <= 100; n++) { // below the resync, which comes at 120
        os_clock_advance_ms(2 * PACING_FRAME_MS); // every pass takes two frames
        vemko_run_pass();
        if (!pacing_skip_frame)
            drawn.push_back(n);
    }
    EXPECT_EQ(drawn, (std::vector<int>{62}));
}

TEST_F(Pacing, SteppedPassesOnTimeAreAllDrawn)
{
    // Turned on inside a pass, as the game does, at 7/60 s: between two whole ms.
    pre_proc_func([] {
        uint32_t info[5];
        get_timing_info(info);
        snmain_set_frame_pacing(info[0] >= 7);
    });
    vemko_step(7);
    int undrawn = 0;
    for (int n = 0; n < 120; n++) {
        vemko_step(1);
        undrawn += pacing_skip_frame;
    }
    EXPECT_EQ(undrawn, 0);
}

// On the real clock the wait sleeps out most of each frame instead of spinning on the clock,
// and no frame starts before it is due.
TEST_F(Pacing, TheRealClockWaitSleepsAndStartsNoFrameEarly)
{
    os_clock_use_real();
    timer_init();
    snmain_set_frame_pacing(1);
    const auto cpu_ms = [] {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    const double cpu_before = cpu_ms();
    for (int frame = 0; frame < 30; frame++) {
        vemko_run_pass();
        EXPECT_GE(pacing_elapsed, (frame - 1) * PACING_FRAME_MS) << "frame " << frame;
    }
    const double cpu = cpu_ms() - cpu_before;
    // Waiting out 29 frames (483 ms) spun would take about that much of the processor.
    EXPECT_LT(cpu, 29 * PACING_FRAME_MS / 3) << cpu << " ms of the processor over " << pacing_elapsed << " ms";
}

TEST_F(Pacing, KnobsGetTheirInputWithPacingOff)
{
    KnobHook hook = {"x", count_key, nullptr, nullptr};
    Knobs_AddHook(&hook);
    hook_keys = 0;
    pexa_fake.messages.push_back({PEXA_MSG_CHAR, 'x'});
    vemko_run_pass();
    EXPECT_EQ(hook_keys, 1);
    EXPECT_EQ(pacing_enabled, 0);
    Knobs_RemoveHook(&hook);
}
