/*
 * Steps the process system frame by frame against a fake text layer and a virtual switch board,
 * checking line positions, the order of text settings and the link countdown. The countdown runs
 * in its own process, which leaves its result in a shared variable; -1 there means it has not
 * returned yet. Setup resets processes, switches, text and line position so that tests do not
 * affect one another.
 */
#include <gtest/gtest.h>

#include <string>

#include "iolib/vboard.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "poweron.h"

namespace
{
// Switch 7 is bit 0x80 of the first switch word; switch 32 is bit 0x01 of the second.
constexpr int ABORT_PLAYER = 7, ABORT_COIN = 32; // player switch 7 and coin-door switch 0

int link_result = -1;
void link_test(intptr_t *args)
{
    link_result = poweron_link_test("TESTING...", 0xFFFFFFFF, static_cast<int>(args[0]));
    // Keeps the process alive and idle once the result is stored.
    for (;;)
        sleep_me(1);
}

struct PowerOn : testing::Test {
    void SetUp() override
    {
        vemko_reset();
        vboard_reset();
        vemko_set_step_mode(true);
        pexa_fake_install();
        poweron_reset_line();
        link_result = -1;
    }
    void TearDown() override
    {
        vemko_reset();
        vboard_reset();
    }
    std::string shown() const { return pexa_fake_strings()->text; }
};
} // namespace

TEST_F(PowerOn, LinesFallFromTheTopAndGapsAreShorter)
{
    for (int i = 0; i < 5; i++)
        poweron_print_line("LINE", 0xFFFFFFFF);
    // Five lines take 420 down to 305, 23 apiece; the gap takes 10.
    EXPECT_EQ(poweron_line_y, 305);
    poweron_skip_line();
    EXPECT_EQ(poweron_line_y, 295);
    poweron_clear();
    EXPECT_EQ(poweron_line_y, 420);
    EXPECT_EQ(pexa_fake_strings(), nullptr);
}

TEST_F(PowerOn, EachLineMakesItsSettingsInOrder)
{
    poweron_skip_line();
    poweron_print_line("VERSION 1.0", 0xFF00FF00);
    EXPECT_EQ(pexa_fake.calls,
              (std::vector<std::string>{"font 6", "justify 10", "mode 1", "bg FFFF00FF", "color FF00FF00", "id 3",
                                        "position 320 410 1.0", "print VERSION 1.0 at 320,410"}));
}

TEST_F(PowerOn, WaitCountsDownAndCompletes)
{
    // Two seconds are 120 frames. The first step prints the string, counts down to 119 and sleeps.
    qcreate("linktest", 1, link_test, 2, 0, 0, 0);
    vemko_step(1);
    EXPECT_EQ(pexa_fake.calls.back(), "change TESTING...1"); // 119 frames left
    vemko_step(119);
    EXPECT_EQ(shown(), "TESTING...0");
    EXPECT_EQ(link_result, -1);
    // The countdown text reached zero on the step before. This step leaves the loop and writes the
    // final text, and the next one lets the function return.
    vemko_step(1);
    EXPECT_EQ(shown(), "TESTING...Completed.");
    vemko_step(1);
    EXPECT_EQ(link_result, 1);
    // The opening text is printed a single time; later counts change that string.
    EXPECT_EQ(std::count_if(pexa_fake.calls.begin(), pexa_fake.calls.end(),
                            [](const std::string &c) { return c.rfind("print TESTING...2", 0) == 0; }),
              1);
}

TEST_F(PowerOn, BothSwitchesHeldForSixtyOneFramesAbort)
{
    qcreate("linktest", 1, link_test, 60, 0, 0, 0);
    vemko_step(10);
    vboard_press(ABORT_PLAYER);
    vboard_press(ABORT_COIN);
    // The limit is passed at 61, so 60 held frames still leave the countdown near 58 seconds.
    vemko_step(60); // 60 held frames: still waiting
    EXPECT_EQ(shown().rfind("TESTING...5", 0), 0u);
    vemko_step(1);
    EXPECT_EQ(shown(), "TESTING...FAILED - Linking may not work");
    vemko_step(1);
    EXPECT_EQ(link_result, 0);
}

TEST_F(PowerOn, LettingGoRestartsTheCount)
{
    qcreate("linktest", 1, link_test, 60, 0, 0, 0);
    vboard_press(ABORT_PLAYER);
    vboard_press(ABORT_COIN);
    vemko_step(50);
    vboard_release(ABORT_COIN);
    vemko_step(1);
    vboard_press(ABORT_COIN);
    // The one released frame discarded the first 50, so the count stands at 60 and not 110.
    vemko_step(60);
    EXPECT_EQ(link_result, -1);
    EXPECT_NE(shown().find("TESTING...5"), std::string::npos);
}
