/*
 * Feeds samples and switches into the virtual board and checks what the control functions make of
 * them. vemko runs in step mode, so a new input is seen only after a vemko_step, and each test
 * steps before it reads.
 */
#include <gtest/gtest.h>

#include "control.h"
#include "iolib/vboard.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

namespace
{
struct Controls : testing::Test {
    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(true);
        vboard_reset();
        vboard_set_wheel(nullptr);
        control_init();
    }
    void TearDown() override { vemko_reset(); }
    void set(int channel, uint32_t sample)
    {
        ASSERT_TRUE(vboard_set_analog(channel, sample));
        vemko_step(1);
    }
};
} // namespace

TEST_F(Controls, AnalogScaling)
{
    // The expected values follow from sample >> 2: 26 * 4 + 3 = 107 gives 26, and 26 / 255 =
    // 0.101961. Channel 2 is neither steering nor throttle and gives 0.
    struct Case {
        int channel;
        uint32_t sample;
        float expected;
    } cases[] = {
        {0, 0, -1.0f},
        {0, 1020, 1.0f},
        {0, 1023, 1.0f}, // reading 255 either way
        {0, 127 * 4, -0.0039216f},
        {0, 128 * 4, 0.0039216f},
        {1, 0, 0.0f},
        {1, 25 * 4, 0.098039f},
        {1, 26 * 4 + 3, 0.101961f},
        {1, 1020, 1.0f},
        {2, 1000, 0.0f},
    };
    for (const Case &c : cases) {
        set(c.channel, c.sample);
        EXPECT_NEAR(control_get_analog(c.channel), c.expected, 1e-5) << c.channel << " " << c.sample;
    }
    set(0, 1023);
    EXPECT_EQ(control_get_raw_steering(), 255);
}

TEST_F(Controls, SwitchWordsByWhich)
{
    // Inputs 7 and 39 are both bit 7, 0x80, but in different words.
    vboard_press(7);      // attack
    vboard_press(32 + 7); // coin-door TEST
    vemko_step(1);
    EXPECT_EQ(control_get_switches(0), 0x80u);
    EXPECT_EQ(control_get_switches(1), 0x80u);
    vboard_release(7);
    vemko_step(1);
    EXPECT_EQ(control_get_switches(0), 0u);
}
