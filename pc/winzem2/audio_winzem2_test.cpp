/*
 * Plays small scripted calls through the audio commands and compares the engine's channels with
 * volumes, pans and handles worked out by hand. A test first writes its calls into the fixture's
 * bank, then plays them, then ticks at chosen milliseconds and reads the state. The first play
 * loads the bank, so calls have to be complete before it. Call numbers follow the order in which
 * the scripts were made.
 */
#include "audio_test_fixture.h"

namespace {

struct EngineTest : AudioTest {
    mkbank_t bank;
    int sample = -1;

    void SetUp() override
    {
        AudioTest::SetUp();
        sample = mkbank_add_sample(&bank, pcm(4000));
    }
    // Call 0 plays the sample looping, then runs the given commands.
    mkbank_call *script()
    {
        // The present size is the next free number, so calls are numbered from 0. Making another
        // call can move the vector's storage, so finish one script before asking for the next.
        mkbank_call *call = mkbank_call_at(&bank, static_cast<uint32_t>(bank.calls.size()));
        mkbank_cmd_play(call, 0, 0, sample, 0);
        return call;
    }
    int play(uint32_t call, int channel = 0, int volume = 255, int pan = 127)
    {
        // Loaded once per test: later plays find the bank by name and use the scripts as they
        // stood at the first play.
        if (winzem2_find_bank("e.bnk") < 0) {
            EXPECT_TRUE(add("e.bnk", bank));
        }
        // 0x8000 names the channel and bits 7 to 9 hold it, so channel 2 gives 0x8100. The low
        // seven bits, the priority, stay 0.
        return audio_thunk_SoundCall("e", call, volume, pan, 0x8000 | channel << 7);
    }
};

TEST_F(EngineTest, TimingCountsFromTheCallsStart)
{
    mkbank_call *call = script();
    // Two ticks are 2 * 7.68 = 15.36 ms, so from a call at 3 ms the command falls due at 18.36 ms:
    // after the tick at 18, before the one at 19.
    mkbank_cmd(call, 2, {7, 0, 50});  // due 15.36 ms after the call
    mkbank_cmd(call, 0, {16, 0, 40});  // with no delay: the same tick
    mkbank_cmd(call, 0, {8, 0, 5});
    mkbank_cmd(call, MKBANK_HOLD, {0});
    tick_at(3);
    ASSERT_EQ(play(0), 0);  // call at 3 ms
    tick_at(10);
    EXPECT_GE(channel(0).handle, 0);
    EXPECT_EQ(channel(0).script_volume, 127);
    tick_at(18);  // 15 ms after the call: not yet
    EXPECT_EQ(channel(0).script_volume, 127);
    tick_at(19);
    // Volume operands count double: 50 sets 100, and the 5 of opcode 8 adds 10.
    EXPECT_EQ(channel(0).script_volume, 110);
    EXPECT_EQ(channel(0).script_pan, 40);
    // Pan applied as script pan + caller pan - 128.
    EXPECT_EQ(snd_buffer_pan(dsound_handle_buffer(channel(0).handle)), dsound_output_pan(39, 1));
}

TEST_F(EngineTest, VolumeRampHalfWayAndAtTheEnd)
{
    mkbank_call *call = script();
    mkbank_cmd(call, 0, {7, 0, 0});
    mkbank_cmd(call, 0, {10, 0, 100, 0, 10});  // to 200 over 10 ticks (76.8 ms)
    mkbank_cmd(call, MKBANK_HOLD, {0});
    ASSERT_EQ(play(0), 0);
    tick_at(0);
    EXPECT_EQ(channel(0).script_volume, 0);
    tick_at(38);  // 38 of 77 ms
    // 38 / 76.8 of the way to 200 is about 99; the tolerance absorbs rounding.
    EXPECT_NEAR(channel(0).script_volume, 100, 2);
    tick_at(77);
    EXPECT_EQ(channel(0).script_volume, 200);
    EXPECT_FALSE(channel(0).volume_ramp.running);
}

TEST_F(EngineTest, LoopsRunTheirCount)
{
    struct {
        uint8_t count;
        // From the starting 127, one pass gives 129 and three give 133. Count 0 loops without end,
        // and its volume stops at 255.
        int volume;
    } cases[] = {{1, 129}, {3, 133}, {0, 255}};
    for (const auto &c : cases) {
        mkbank_call *call = script();
        mkbank_cmd(call, 0, {14, c.count});
        mkbank_cmd(call, 1, {8, 0, 1});  // +2 a tick
        mkbank_cmd(call, 0, {15});
        mkbank_cmd(call, MKBANK_HOLD, {0});
    }
    for (uint32_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].count);
        ASSERT_EQ(play(i, static_cast<int>(i)), 0);
    }
    // 1200 ms is about 156 ticks, well past the 64 passes of +2 that take 127 to 255.
    for (int t = 0; t < 1200; t += 8)
        tick_at(t);
    for (uint32_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(channel(static_cast<int>(i)).script_volume, cases[i].volume) << int(cases[i].count);
    EXPECT_TRUE(active(2));
}

TEST_F(EngineTest, EndFreesTheVoiceAndHoldKeepsIt)
{
    mkbank_call *ends = script();
    mkbank_cmd(ends, 3, {0});
    mkbank_call *holds = script();
    mkbank_cmd(holds, MKBANK_HOLD, {0});
    ASSERT_EQ(play(0, 0), 0);
    ASSERT_EQ(play(1, 1), 0);
    tick_at(0);
    EXPECT_GE(channel(0).handle, 0);
    // The end is due after 3 * 7.68 = 23.04 ms, so the tick at 24 is past it.
    tick_at(24);
    EXPECT_FALSE(active(0));
    EXPECT_EQ(channel(0).handle, -1);
    EXPECT_TRUE(active(1));
    tick_at(2000);
    EXPECT_TRUE(active(1));
    int busy = 0;
    // Voice slots are searched because a slot's index need not equal its channel's.
    for (const wz_voice &v : winzem2.voices)
        busy += v.channels[0] != WZ_NO_CHANNEL;
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(dsound_handles_in_use(), 1);
}

TEST_F(EngineTest, StopRunsTheRestAtOnceAndEndsLoops)
{
    mkbank_call *call = script();
    mkbank_cmd(call, 0, {10, 0, 100, 0, 100});  // a long ramp, cut short by the stop
    mkbank_cmd(call, 0, {14, 0});              // for ever...
    mkbank_cmd(call, 5, {9, 0, 1});
    mkbank_cmd(call, 0, {15});
    mkbank_cmd(call, 0, {16, 0, 30});  // ...yet the stop reaches the pan after it
    mkbank_cmd(call, MKBANK_HOLD, {0});
    ASSERT_EQ(play(0), 0);
    tick_at(0);
    tick_at(100);
    EXPECT_TRUE(channel(0).volume_ramp.running);
    // The mask has one bit per channel, so 1 stops channel 0 alone.
    audio_thunk_StopChannels(1);
    EXPECT_FALSE(active(0));
    EXPECT_EQ(channel(0).script_volume, 198);  // ramp target 200, then one more pass of -2
    EXPECT_EQ(channel(0).script_pan, 30);
    EXPECT_EQ(dsound_handles_in_use(), 0);
    EXPECT_EQ(winzem2.stopped_mask & 1, 1u);
    for (const wz_voice &v : winzem2.voices)
        EXPECT_EQ(v.channels[0], WZ_NO_CHANNEL);
}

TEST_F(EngineTest, ZeroDelayLoopIsCutEachTickAndEmptyLoopEndIsHarmless)
{
    mkbank_call *spin = script();
    mkbank_cmd(spin, 0, {14, 0});
    mkbank_cmd(spin, 0, {8, 0, 0});
    mkbank_cmd(spin, 0, {15});
    mkbank_cmd(spin, MKBANK_HOLD, {0});
    mkbank_call *stray = script();
    mkbank_cmd(stray, 0, {15});
    mkbank_cmd(stray, 0, {7, 0, 20});
    mkbank_cmd(stray, MKBANK_HOLD, {0});
    ASSERT_EQ(play(0, 0), 0);
    ASSERT_EQ(play(1, 1), 0);
    // Without a limit on the commands run per step, this loop without delays would never let the
    // tick return.
    tick_at(0);  // returns: the spinning voice stops after its share of commands
    tick_at(8);
    EXPECT_TRUE(active(0));
    // The loop end with no open loop is passed over, so the volume command after it still runs: 20
    // gives 40.
    EXPECT_EQ(channel(1).script_volume, 40);
    audio_thunk_StopChannels(1);
    EXPECT_FALSE(active(0));
}

TEST_F(EngineTest, OpcodesReachOtherVoices)
{
    mkbank_call *quiet = script();
    mkbank_cmd(quiet, MKBANK_HOLD, {0});
    mkbank_call *duck = script();
    mkbank_cmd(duck, 0, {19, 20});  // others down by 40
    mkbank_cmd(duck, 1, {20, 30, 0, 10});  // then back up by 60 over 10 ticks
    mkbank_cmd(duck, MKBANK_HOLD, {0});
    ASSERT_EQ(play(0, 0), 0);
    ASSERT_EQ(play(0, 1), 0);
    ASSERT_EQ(play(1, 2), 0);
    tick_at(0);
    // 127 - 40 = 87 on both other channels, while the voice that issued the command keeps its 127.
    EXPECT_EQ(channel(0).script_volume, 87);
    EXPECT_EQ(channel(1).script_volume, 87);
    EXPECT_EQ(channel(2).script_volume, 127);
    tick_at(8);
    EXPECT_TRUE(channel(0).volume_ramp.running);
    // The ramp starts after one tick and lasts 76.8 ms, so by 100 ms it has reached 87 + 60 = 147.
    tick_at(100);
    EXPECT_EQ(channel(0).script_volume, 147);
    EXPECT_EQ(channel(1).script_volume, 147);
    EXPECT_EQ(channel(2).script_volume, 127);
}

}  // namespace
