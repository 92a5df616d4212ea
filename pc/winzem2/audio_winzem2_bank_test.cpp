/*
 * Exercises bank loading and unloading on small banks assembled in memory, some written to files
 * first. Good banks are loaded, played and unloaded, with ids, handles and buffers compared to
 * show that they come back. Damaged banks must be refused, and several tests also check that
 * next_id and the buffer count stay as they were. The expected values rest on the global winzem2
 * state, whose first free sample id is 4 here.
 */
#include <testlib.h>

#include "audio_test_fixture.h"

namespace {

// Four calls: 0 and 2 play one sample each, 1 is empty, and 3 plays the first sample inside a loop
// of two rounds. Sample a is thus referenced by two scripts but must be loaded once.
mkbank_t two_sample_bank()
{
    mkbank_t bank;
    int a = mkbank_add_sample(&bank, AudioTest::pcm(20, 100));
    int b = mkbank_add_sample(&bank, AudioTest::pcm(10, 200));
    mkbank_one_shot(&bank, 0, a);
    bank.calls.resize(2);  // call 1 empty
    mkbank_one_shot(&bank, 2, b);
    mkbank_cmd(mkbank_call_at(&bank, 3), 0, {14, 2});
    mkbank_cmd_play(mkbank_call_at(&bank, 3), 0, 0, a, 3);
    mkbank_cmd(mkbank_call_at(&bank, 3), 2, {15});
    mkbank_cmd(mkbank_call_at(&bank, 3), 0, {0});
    return bank;
}

using BankTest = AudioTest;

TEST_F(BankTest, LoadTwiceKeepsOneAndUnloadFollowsTheStack)
{
    write("a.bnk", two_sample_bank());
    write("b.bnk", two_sample_bank());
    EXPECT_EQ(audio_thunk_LoadBank("A"), 0);
    EXPECT_EQ(audio_thunk_LoadBank("a.old"), 0);
    EXPECT_EQ(winzem2.bank_count, 1);
    // Two samples took ids 4 and 5. The second name led to the same bank, so it used up none.
    EXPECT_EQ(winzem2.next_id, 6);
    EXPECT_EQ(audio_thunk_LoadBank("b"), 0);
    EXPECT_EQ(winzem2.next_id, 8);
    // Bank b was loaded later and lies on top, so a is refused until b has gone.
    EXPECT_EQ(audio_thunk_UnloadBank("a"), 1);
    EXPECT_EQ(winzem2.bank_count, 2);
    EXPECT_EQ(audio_thunk_UnloadBank("b"), 0);
    EXPECT_EQ(audio_thunk_UnloadBank("a"), 0);
    EXPECT_EQ(winzem2.next_id, WZ_FIRST_SAMPLE_ID);
    EXPECT_FALSE(dsound_buffer_exists(4));
}

TEST_F(BankTest, MissingFileFails)
{
    CapturedOutput out;
    EXPECT_EQ(audio_thunk_LoadBank("nothere"), 1);
    EXPECT_NE(out.text().find("nothere.bnk"), std::string::npos);
    EXPECT_EQ(winzem2.bank_count, 0);
}

TEST_F(BankTest, UnloadStopsItsSoundsAndEmptyCallsAreRefused)
{
    ASSERT_TRUE(add("a.bnk", two_sample_bank()));
    EXPECT_EQ(audio_thunk_SoundCall("a", 1, 255, 127, 0), 1);
    ASSERT_EQ(audio_thunk_SoundCall("a", 3, 255, 127, 0), 0);
    // The sound call only sets up the voice; this tick runs the script as far as its play, which
    // takes the handle.
    tick_at(0);
    EXPECT_EQ(dsound_handles_in_use(), 1);
    EXPECT_EQ(audio_thunk_UnloadBank("a"), 0);
    EXPECT_FALSE(active(0));
    EXPECT_EQ(dsound_handles_in_use(), 0);
}

TEST_F(BankTest, SampleOnAnOddOffsetIsFoundAndPlays)
{
    mkbank_t bank;
    mkbank_pcm odd = pcm(1000);
    odd.odd = true;
    mkbank_one_shot(&bank, 0, mkbank_add_sample(&bank, odd));
    std::vector<uint8_t> bytes = mkbank_build(bank);
    // The end is moved back by one to leave out the string's terminating null, which the bank does
    // not hold after the tag.
    size_t riff = std::search(bytes.begin(), bytes.end(), std::begin("RIFF"), std::end("RIFF") - 1) - bytes.begin();
    // Makes sure the builder really gave an odd offset, without which the test would prove
    // nothing.
    ASSERT_EQ(riff % 2, 1u);
    ASSERT_TRUE(winzem2_bank_add("odd.bnk", bytes.data(), bytes.size()));
    ASSERT_EQ(audio_thunk_SoundCall("odd", 0, 255, 127, 0), 0);
    tick_at(0);
    EXPECT_TRUE(dsound_handle_playing(channel(0).handle));
}

TEST_F(BankTest, InvalidBanksAreRefusedWithoutTrace)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> command;
        const char *message;
    };
    std::vector<Case> cases = {
        {"opcode 6", {6}, "failure parsing playlists"},
        {"opcode 13", {13}, "failure parsing playlists"},
        {"opcode 21", {21}, "failure parsing playlists"},
    };
    int buffers = snd_buffers_in_use();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mkbank_t bank;
        mkbank_one_shot(&bank, 0, mkbank_add_sample(&bank, pcm()));
        // The bad command sits in a second script behind a good one, so the walk has to get
        // through the first to reach it.
        mkbank_cmd(mkbank_call_at(&bank, 1), 0, c.command);
        mkbank_cmd(mkbank_call_at(&bank, 1), 0, {0});
        CapturedOutput out;
        EXPECT_FALSE(add("bad.bnk", bank));
        EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
        EXPECT_EQ(winzem2.bank_count, 0);
        EXPECT_EQ(winzem2.next_id, WZ_FIRST_SAMPLE_ID);
        EXPECT_EQ(snd_buffers_in_use(), buffers);
    }
    // Loops nested deeper than the engine's stack.
    mkbank_t deep;
    // The <= makes one loop more than the stack holds. No loop ends are needed, since the walk
    // fails at the start that goes too deep.
    for (int i = 0; i <= WZ_LOOP_DEPTH; i++)
        mkbank_cmd(mkbank_call_at(&deep, 0), 0, {14, 1});
    mkbank_cmd(mkbank_call_at(&deep, 0), 0, {0});
    EXPECT_FALSE(add("deep.bnk", deep));
}

TEST_F(BankTest, BadOffsetsAreRefused)
{
    std::vector<uint8_t> good = mkbank_build(two_sample_bank());
    wz_bank_layout layout;
    const char *why = "";
    ASSERT_TRUE(winzem2_bank_check(good.data(), good.size(), &layout, &why)) << why;
    ASSERT_EQ(layout.samples.size(), 2u);

    std::vector<uint8_t> mid_script = good;
    // Byte 134 is the low byte of the first table entry, whose script starts at offset 0.
    mid_script[134] = 1;  // call 0 now starts inside its script
    EXPECT_FALSE(winzem2_bank_check(mid_script.data(), mid_script.size(), &layout, &why));
    EXPECT_STREQ(why, "call does not start a script");

    std::vector<uint8_t> stray_ref = good;
    uint32_t play = 134 + 4 * 4 + 2 + 4;  // call 0: kind, channels, then the play's reference
    // Changing the low byte moves the target by two. Call 3 still refers to the true place, so the
    // scripts now name three samples where the file has two, and the search for the third fails.
    stray_ref[play + 2] ^= 2;
    EXPECT_FALSE(winzem2_bank_check(stray_ref.data(), stray_ref.size(), &layout, &why));

    std::vector<uint8_t> huge = good;
    // The layout was refilled by the check just above, which records both samples before it fails.
    uint32_t riff = layout.samples[1].header;
    huge[riff + 40] = 0xFF;  // data size past the file
    huge[riff + 43] = 0x7F;
    EXPECT_FALSE(winzem2_bank_check(huge.data(), huge.size(), &layout, &why));
}

TEST_F(BankTest, TruncatedAnywhereFailsAndLeaksNothing)
{
    std::vector<uint8_t> good = mkbank_build(two_sample_bank());
    int buffers = snd_buffers_in_use();
    CapturedOutput quiet;
    // Covers cuts in the header, table, scripts and samples. Even one missing byte at the end
    // fails, as the last RIFF size then passes the end of the data.
    for (size_t size = 0; size < good.size(); size++) {
        EXPECT_FALSE(winzem2_bank_add("cut.bnk", good.data(), size)) << size;
        ASSERT_EQ(winzem2.next_id, WZ_FIRST_SAMPLE_ID);
        ASSERT_EQ(snd_buffers_in_use(), buffers);
    }
    // The same name loads in full afterwards, so none of the cut attempts left a bank behind.
    EXPECT_TRUE(winzem2_bank_add("cut.bnk", good.data(), good.size()));
}

TEST_F(BankTest, FailedBufferRollsTheIdsBack)
{
    // Id 5 taken behind the loader's back: the second sample cannot be created.
    snd_format format{31250, 1, 16};
    uint8_t data[4] = {};
    ASSERT_TRUE(dsound_create_buffer(5, &format, data, sizeof data));
    // Counted with the extra buffer in place, so the later comparison shows that just the loader's
    // own buffer was given back.
    int buffers = snd_buffers_in_use();
    CapturedOutput quiet;
    // The first sample gets id 4 before the second fails on 5, so there is something to roll back.
    EXPECT_FALSE(add("a.bnk", two_sample_bank()));
    EXPECT_EQ(winzem2.next_id, WZ_FIRST_SAMPLE_ID);
    EXPECT_FALSE(dsound_buffer_exists(4));
    EXPECT_EQ(snd_buffers_in_use(), buffers);
    dsound_release_buffer(5);
    // With id 5 free again the same bank loads, which shows that the failed attempt did not block
    // its ids or its name.
    EXPECT_TRUE(add("a.bnk", two_sample_bank()));
}

}  // namespace
