// The race clock, the countdown and the checkpoints on the virtual clock: their values, their
// displays against the recording graphics library, and the checkpoints' rewards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adjust.h"
#include "flow_test_support.h"
#include "os/osclock.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "snmsg.h"
#include "snchkpnt.h"
#include "sncmos.h"
#include "sneas.h"
#include "sneaspp.h"
#include "snetime.h"
#include "sntest.h"
#include "sngame.h"
#include "snsnd.h"
#include "sntimer.h"
#include "testlib.h"
#include "timer.h"

namespace
{
struct ClockTest : testing::Test {
    FlowFolder folder;
    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(true);
        timer_init(); // on the virtual clock
        vemko_set_game_folder(folder.game.c_str());
        pexa_fake_install();
        sntest_reset();
        sngame_set_game_state(GS_RACE);
        sntimer_stop(); // a case before may have left them running
        snetime_stop();
    }
    void TearDown() override
    {
        sntimer_kill();
        snetime_kill();
        sneaspp_kill();
        sngame_set_game_state(GS_START_ATTRACT);
        vemko_reset();
    }
    static void cmos()
    {
        const cmos_setup_t setup = {nullptr,      nullptr,         nullptr, cmos_layout_block, adjust_definitions,
                                    ADJUST_COUNT, CMOS_GAME_AUDITS};
        ASSERT_EQ(setup_cmos(&setup), 0);
    }
    // The countdown's string: the only one the display keeps.
    static pexa_string_t *number()
    {
        pexa_string_t *s = pexa_fake_strings();
        return s && !s->next ? s : nullptr;
    }
    static int printed()
    {
        int n = 0;
        for (const std::string &c : pexa_fake.calls)
            n += c.rfind("print ", 0) == 0;
        return n;
    }
    static int ticks()
    {
        int n = 0;
        for (const std::string &c : sntest_log())
            n += c == "audio_thunk_SoundCall(standfxw, 97, 180, 127, 0x8100)";
        return n;
    }
};

// ---- Race clock ------------------------------------------------------------------------------

TEST_F(ClockTest, RaceClockBanksWhileStopped)
{
    snetime_init();
    os_clock_advance_ms(500);
    EXPECT_EQ(snetime_get_time(), 0); // stopped at init
    snetime_start();
    os_clock_advance_ms(1234);
    EXPECT_EQ(snetime_get_time(), 1234);
    snetime_stop();
    os_clock_advance_ms(5000);
    EXPECT_EQ(snetime_get_time(), 1234);
    snetime_stop(); // stopping again banks nothing more
    EXPECT_EQ(snetime_get_time(), 1234);
    snetime_start();
    os_clock_advance_ms(100);
    EXPECT_EQ(snetime_get_time(), 1334);
    snetime_init();
    EXPECT_EQ(snetime_get_time(), 0);
}

TEST_F(ClockTest, RaceClockFormat)
{
    struct Case {
        int32_t ms;
        const char *text;
    } cases[] = {{0, "00:00.00"},       {59999, "00:59.99"},    {60000, "01:00.00"},
                 {3599999, "59:59.99"}, {6000000, "100:00.00"}, {-1, "71582:47.29"}};
    for (const Case &c : cases) {
        char text[SNETIME_TEXT_SIZE];
        snetime_format(text, c.ms);
        EXPECT_STREQ(text, c.text) << c.ms;
    }
}

// The digits change in place while the text keeps its shape; a longer text is printed anew.
TEST_F(ClockTest, RaceClockDisplay)
{
    snetime_init();
    ASSERT_TRUE(existp(SNETIME_CLASS, 0xFFFF));
    pexa_string_t *s = pexa_fake_strings();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->text, "00:00.00");
    EXPECT_EQ(s->x, 350.0f);
    EXPECT_EQ(s->y, 413.0f);
    EXPECT_EQ(s->color, 0xFFE1E1E1u);
    EXPECT_EQ(pexa_fake.text.font_id, 2);
    snetime_start();
    pexa_fake.calls.clear();
    vemko_step(60);
    EXPECT_EQ(pexa_fake_strings(), s);
    EXPECT_STREQ(s->text, "00:01.00");
    EXPECT_EQ(printed(), 0);
    os_clock_advance_ms(6000000 - 1000 - 30); // the next pass goes on from there
    vemko_step(1);
    EXPECT_STREQ(s->text, "99:59.97");
    EXPECT_EQ(printed(), 0);
    vemko_step(2);
    ASSERT_NE(pexa_fake_strings(), nullptr);
    EXPECT_STREQ(pexa_fake_strings()->text, "100:00.00");
    EXPECT_EQ(printed(), 1);
    EXPECT_EQ(pexa_fake_strings()->next, nullptr); // the old string went
    snetime_stop();
    snetime_kill();
    EXPECT_EQ(pexa_fake_strings(), nullptr);
    EXPECT_FALSE(existp(SNETIME_CLASS, 0xFFFF));
    EXPECT_EQ(snetime_get_time(), 6000003); // the time stays readable
}

// ---- Countdown -------------------------------------------------------------------------------

TEST_F(ClockTest, CountdownRunsFromTheLastChange)
{
    sntimer_init();
    EXPECT_EQ(sntimer_get_remaining(), 55999);
    os_clock_advance_ms(700);
    EXPECT_EQ(sntimer_get_remaining(), 55999); // stopped
    sntimer_start();
    os_clock_advance_ms(999);
    EXPECT_EQ(sntimer_get_remaining(), 55000);
    sntimer_set_remaining(2000); // while running: counts on from now
    os_clock_advance_ms(500);
    EXPECT_EQ(sntimer_get_remaining(), 1500);
    sntimer_stop();
    os_clock_advance_ms(5000);
    EXPECT_EQ(sntimer_get_remaining(), 1500);
    sntimer_start();
    os_clock_advance_ms(1600);
    EXPECT_EQ(sntimer_get_remaining(), 0); // never below 0
    sntimer_stop();
    EXPECT_EQ(sntimer_get_remaining(), 0);
}

TEST_F(ClockTest, LevelTimeFromTheAdjustmentOrTheTrack)
{
    struct Case {
        bool cmos;
        int32_t seconds; // adjustment 54
        int32_t track;
        int32_t remaining;
        const char *message; // or empty
    } cases[] = {
        {true, 30, 0, 30000, ""},
        {true, 55, 2, 55000, ""},
        {true, 1001, 0, 55000, "sntimer_set_level_time(): Error setup time(1001000) out of range\n"},
        {true, -5, 0, 55000, "sntimer_set_level_time(): Error setup time(-5000) out of range\n"},
        // A damaged word must not wrap round into a plausible limit.
        {true, 4295000, 0, 55000, "sntimer_set_level_time(): Error setup time(4295000000) out of range\n"},
        {false, 0, 0, 55000, ""},
        {false, 0, 2, 900000, ""},
        {false, 0, 7, 55000, ""},
        {false, 0, 19, 900000, ""},
        {false, 0, 20, 55000, ""}, // no such track
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " track " + std::to_string(c.track));
        vemko_reset();
        if (c.cmos) {
            cmos();
            ASSERT_EQ(set_adjustment(SNTIMER_ADJ_START_TIME, c.seconds), 0);
        }
        CapturedOutput out;
        sntimer_set_level_time(c.track);
        EXPECT_EQ(sntimer_get_remaining(), c.remaining);
        EXPECT_EQ(out.text(), c.message);
    }
}

// Whole seconds, two digits below 100; in the last ten seconds the number shows for the upper
// half of each half second, and at 0 always.
TEST_F(ClockTest, CountdownNumberAndItsPlace)
{
    struct Case {
        int32_t remaining;
        const char *text;
        float y;
    } cases[] = {{100000, "100", 445}, {99999, "99", 445}, {12000, "12", 445}, {9700, "09", 515},
                 {9300, "09", 445},    {9250, "09", 445},  {9249, "09", 515},  {0, "00", 445}};
    sntimer_init();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remaining);
        sntimer_set_remaining(c.remaining);
        vemko_step(1);
        ASSERT_NE(number(), nullptr);
        EXPECT_STREQ(number()->text, c.text);
        EXPECT_EQ(number()->x, 350.0f);
        EXPECT_EQ(number()->y, c.y);
    }
}

// One tick a second from 9 down to 0, each in the frame whose seconds dropped; digits change in
// place and the blink only moves the string.
TEST_F(ClockTest, CountdownTicksTheLastTenSeconds)
{
    sntimer_init();
    sntimer_set_remaining(12000);
    sntimer_start();
    pexa_fake.calls.clear();
    std::vector<int> tick_frames;
    for (int frame = 1; frame <= 13 * 60; frame++) {
        int before = ticks();
        vemko_step(1);
        if (ticks() > before)
            tick_frames.push_back(frame);
    }
    ASSERT_EQ(tick_frames.size(), 10u);
    for (size_t i = 1; i < tick_frames.size(); i++)
        EXPECT_EQ(tick_frames[i] - tick_frames[i - 1], 60) << i;
    EXPECT_EQ(tick_frames.front(), 121); // 12000 - 121 x 16.67 < 10000
    EXPECT_STREQ(number()->text, "00");
    EXPECT_EQ(number()->y, 445.0f);
    EXPECT_EQ(printed(), 0);
}

// The reward's shrink: the given scale down to 1 over the frames in its colour, then the rest
// colour; the flash colours the next frames only.
TEST_F(ClockTest, CountdownShrinksAndFlashes)
{
    sntimer_init();
    sntimer_set_remaining(30000);
    vemko_step(1);
    sntimer_set_display(2.0f, 4, 0xFF00FF00);
    std::vector<float> scales;
    std::vector<uint32_t> colours;
    for (int frame = 0; frame < 6; frame++) {
        vemko_step(1);
        scales.push_back(number()->h_scale);
        colours.push_back(number()->color);
    }
    EXPECT_EQ(scales, (std::vector<float>{1.75f, 1.5f, 1.25f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(colours, (std::vector<uint32_t>{0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, SNTIMER_REST_COLOUR,
                                              SNTIMER_REST_COLOUR}));

    sntimer_set_flash(2, 0xFFFF0000);
    colours.clear();
    for (int frame = 0; frame < 3; frame++) {
        vemko_step(1);
        colours.push_back(number()->color);
    }
    EXPECT_EQ(colours, (std::vector<uint32_t>{0xFFFF0000, 0xFFFF0000, SNTIMER_REST_COLOUR}));
}

// No frames to shrink over: the colour is taken and the number stays at rest (x / 0 would
// leave the scale NaN, or infinite below 1, for good).
TEST_F(ClockTest, CountdownDisplayWithoutFrames)
{
    sntimer_init();
    sntimer_set_remaining(30000);
    for (float scale : {1.0f, 0.5f, 1.5f})
        for (int32_t frames : {0, -3}) {
            SCOPED_TRACE(std::to_string(scale) + " " + std::to_string(frames));
            sntimer_set_display(scale, frames, 0xFF0000FF);
            vemko_step(2);
            EXPECT_EQ(number()->h_scale, 1.0f);
            EXPECT_EQ(number()->color, 0xFF0000FFu);
            EXPECT_EQ(number()->y, 445.0f);
        }
}

// At the race end the number slides off, 1, 2, 3, 4 and then 5 pixels a frame for 30 frames.
TEST_F(ClockTest, CountdownSlidesOffAtTheRaceEnd)
{
    sntimer_init();
    sntimer_set_remaining(20000);
    vemko_step(1);
    sngame_set_game_state(GS_RACE_OVER);
    std::vector<float> ys;
    for (int frame = 0; frame < 31; frame++) {
        vemko_step(1);
        ys.push_back(number()->y);
    }
    EXPECT_EQ(ys[0], 446.0f);
    EXPECT_EQ(ys[3], 455.0f);
    EXPECT_EQ(ys[4], 460.0f);
    EXPECT_EQ(ys[29], 585.0f); // 445 + 1 + 2 + 3 + 4 + 26 x 5
    EXPECT_EQ(ys[30], 585.0f);
    EXPECT_FALSE(existp(SNTIMER_CLASS, 0xFFFF));
    sntimer_kill();
    EXPECT_EQ(pexa_fake_strings(), nullptr);
}

// ---- Checkpoints -----------------------------------------------------------------------------

struct CheckpointTest : ClockTest {
    void SetUp() override
    {
        ClockTest::SetUp();
        sneaspp_init();
    }
    static void point(int32_t group, int32_t id, int32_t seconds)
    {
        EASScriptBlock block{};
        block.pathpoint = {group, id, {seconds}, {}};
        sneaspp_kind(SNEAS_KIND_OPEN, nullptr);
        sneaspp_kind(SNEAS_KIND_CLOSE, &block);
    }
};

TEST_F(CheckpointTest, EachPaysOnceARace)
{
    point(SNCHKPNT_GROUP, 100, 20);
    point(1, 200, 30); // a fog point
    for (int32_t id = 0; id < SNCHKPNT_MAX + 1; id++)
        point(SNCHKPNT_GROUP, id, 1);
    sneaspp_patch_EASPathpoint();
    snchkpnt_clear();
    sntimer_set_remaining(5000);
    snchkpnt_pass_checkpoint(100, 0);
    EXPECT_EQ(sntimer_get_remaining(), 25000);
    snchkpnt_pass_checkpoint(100, 0);
    EXPECT_EQ(sntimer_get_remaining(), 25000);
    snchkpnt_pass_checkpoint(200, 0); // not a checkpoint
    snchkpnt_pass_checkpoint(7777, 0);
    EXPECT_EQ(sntimer_get_remaining(), 25000);
    for (int32_t id = 0; id < SNCHKPNT_MAX; id++)
        snchkpnt_pass_checkpoint(id, 0);
    EXPECT_EQ(sntimer_get_remaining(), 25000 + (SNCHKPNT_MAX - 1) * 1000); // the list is full
    snchkpnt_pass_checkpoint(SNCHKPNT_MAX, 0);
    EXPECT_EQ(sntimer_get_remaining(), 25000 + (SNCHKPNT_MAX - 1) * 1000);
    EXPECT_TRUE(sntest_log().empty()); // nothing shown

    snchkpnt_clear(); // a new race
    snchkpnt_pass_checkpoint(100, 0);
    EXPECT_EQ(sntimer_get_remaining(), 45000 + (SNCHKPNT_MAX - 1) * 1000);
}

// The local player's checkpoint: the chime, the speech and the banner.
TEST_F(CheckpointTest, ShownWithSoundSpeechAndBanner)
{
    qcreate(
        "root", 1, [](intptr_t *) { snsnd_init_sound(); }, 0, 0, 0, 0);
    vemko_step(60);
    point(SNCHKPNT_GROUP, 12, 25);
    sneaspp_patch_EASPathpoint();
    snchkpnt_clear();
    sntest_reset();
    sntimer_set_remaining(1000);
    snchkpnt_pass_checkpoint(12, 1);
    vemko_step(1);
    EXPECT_EQ(sntimer_get_remaining(), 26000);
    EXPECT_EQ(sntest_log(), (std::vector<std::string>{"audio_thunk_SoundCall(standfxw, 62, 255, 127, 0x8180)",
                                               "audio_thunk_SoundCall(speechw, 1035, 255, 127, 0x8300)"}));
    EXPECT_STREQ(snmsg_get_slot(SNMSG_RACE_SLOT)->text, "CHECKPOINT!"); // no banner loaded: the text
    EXPECT_EQ(snmsg_is_active(SNMSG_RACE_SLOT), 1);
    snmsg_clear(SNMSG_RACE_SLOT);
}

// Bonus seconds come from a script: a huge or negative one keeps the countdown in range.
TEST_F(CheckpointTest, ScriptBonusStaysInRange)
{
    point(SNCHKPNT_GROUP, 1, INT32_MAX);
    point(SNCHKPNT_GROUP, 2, -3000000);
    sneaspp_patch_EASPathpoint();
    snchkpnt_clear();
    sntimer_set_remaining(1000);
    snchkpnt_pass_checkpoint(1, 0);
    EXPECT_EQ(sntimer_get_remaining(), INT32_MAX);
    snchkpnt_pass_checkpoint(2, 0);
    EXPECT_EQ(sntimer_get_remaining(), 0);
}

} // namespace
