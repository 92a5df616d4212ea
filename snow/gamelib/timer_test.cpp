/*
 * Drives the timer from a virtual clock to check rounding, setting and large values exactly, then
 * checks the real clock loosely.
 */
#include <gtest/gtest.h>

#include "os/osclock.h"
#include "testlib.h"
#include "timer.h"

namespace
{
struct VirtualClock : testing::Test {
    void SetUp() override
    {
        // A large starting count shows that time runs from timer_init and not from the raw
        // counter.
        os_clock_use_virtual(123456789);
        timer_init();
    }
    void TearDown() override { os_clock_use_real(); }
};
} // namespace

TEST_F(VirtualClock, CountsWholeMillisecondsFromInit)
{
    EXPECT_EQ(timer_get_time(), 0u);
    // 16.5 ms reads as 16, but the half is kept in the counter, so another 0.5 gives 17.
    os_clock_advance_ms(16.5);
    EXPECT_EQ(timer_get_time(), 16u);
    os_clock_advance_ms(0.5);
    EXPECT_EQ(timer_get_time(), 17u);
}

TEST_F(VirtualClock, SetTimeThenGetGivesTheSameValue)
{
    // The last two values lie beyond the signed 32-bit range.
    for (uint32_t ms : {0u, 1u, 5000u, 2000000000u, 0x80000000u, 0xFFFF0000u}) {
        timer_set_time(ms);
        EXPECT_EQ(timer_get_time(), ms);
    }
}

TEST_F(VirtualClock, KeepsCountingPastTwoToThe31)
{
    timer_set_time(0x7FFFFFF0u);
    os_clock_advance_ms(32);
    // 0x7FFFFFF0 plus 32 is 0x80000010, across the sign bit.
    EXPECT_EQ(timer_get_time(), 0x80000010u);
    timer_set_time(0xFFFEFFFFu);
    os_clock_advance_ms(1);
    EXPECT_EQ(timer_get_time(), 0xFFFF0000u); // the uptime limit is reachable
}

TEST(Timer, MissingFrequencyIsFatal)
{
    os_clock_use_virtual(0, 0);
    try {
        timer_init();
        ADD_FAILURE() << "no assertion";
    } catch (const AssertionFailure &failure) {
        EXPECT_EQ(failure.message, "No frequency returned");
        EXPECT_EQ(failure.expression, "!counterFreq.QuadPart");
        EXPECT_EQ(failure.file, "timer");
    }
    // This test has no fixture to restore the clock for those that follow.
    os_clock_use_real();
}

TEST(Timer, RealClockAdvances)
{
    os_clock_use_real();
    timer_init();
    timer_set_time(5000);
    uint32_t t = timer_get_time();
    EXPECT_GE(t, 5000u);
    // Leaves up to a second for a slow machine between the two calls.
    EXPECT_LT(t, 6000u);
}
