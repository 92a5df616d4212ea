/*
 * Exercises the audio commands from the caller's side and then reads the engine's channels and the
 * output's buffers to see what they did. The fixture starts the library on the null output with
 * manual ticks, so a sample start that waits for a tick happens when a test runs one. Channel
 * tests play a looping sample that holds its channel until it is stopped or cut, which lets them
 * set up exact patterns of busy and free channels. Stream tests put three wave files in the
 * temporary folder, load them and compare volumes and pitches at the borders of the level bands.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "audio_test_fixture.h"

namespace {

TEST(AudioNames, NormalisedLowerCaseCutAtLastDotOfTheFileName)
{
    // The extension is replaced from the last dot of the file name on, so "a.b.c" keeps "a.b".
    // Folders keep their case and dots with either kind of slash, and the given extension keeps
    // its own case.
    struct {
        const char *name, *ext, *want;
    } cases[] = {
        {"STANDFXW", ".bnk", "standfxw.bnk"},  {"standfxw", ".bnk", "standfxw.bnk"},
        {"standfxw.old", ".bnk", "standfxw.bnk"}, {"englow1.snd", ".WAV", "englow1.WAV"},
        {"a.b.c", ".bnk", "a.b.bnk"},
        {"/tmp/My.Cab/Tavren Games/Snow/TTESTW", ".bnk", "/tmp/My.Cab/Tavren Games/Snow/ttestw.bnk"},
        {"C:\\Tavren Games\\Snow\\TTest.w", ".bnk", "C:\\Tavren Games\\Snow\\ttest.bnk"},
    };
    for (const auto &c : cases) {
        char out[256];
        ASSERT_TRUE(audio_normalise_name(c.name, c.ext, out)) << c.name;
        EXPECT_STREQ(out, c.want) << c.name;
    }
    char out[256];
    // 251 characters plus the 4 of ".bnk" make 255, the longest name that fits with its
    // terminator; one more is refused.
    EXPECT_TRUE(audio_normalise_name(std::string(251, 'a').c_str(), ".bnk", out));
    EXPECT_EQ(std::strlen(out), 255u);
    EXPECT_FALSE(audio_normalise_name(std::string(252, 'a').c_str(), ".bnk", out));
    EXPECT_FALSE(audio_normalise_name(std::string(1000, 'a').c_str(), ".bnk", out));
}

// Adds a bank "fx" whose call 0 loops one sample. The flags used here hold the priority in the low
// 7 bits and the channel number from bit 7 up, which counts when 0x8000 is set.
struct ChannelTest : AudioTest {
    void SetUp() override
    {
        AudioTest::SetUp();
        mkbank_t bank;
        mkbank_looping(&bank, 0, mkbank_add_sample(&bank, pcm()));
        ASSERT_TRUE(add("fx.bnk", bank));
    }
    // Plays the holding call on channel n at a priority.
    static void hold(int n, int priority) { ASSERT_EQ(audio_thunk_SoundCall("fx", 0, 255, 127, 0x8000 | n << 7 | priority), 0); }
    // The channel the newest claim went to.
    static int newest()
    {
        // Compares the sequence numbers of the claims; on a tie the lower channel stays.
        int best = -1;
        for (int n = 0; n < WZ_CHANNELS; n++)
            if (best < 0 || winzem2.channels[n].sequence > winzem2.channels[best].sequence)
                best = n;
        return best;
    }
};

// Builds a pattern of priorities for each case, makes one more call and checks which channel it
// took, or that a refused call left the channels as they were.
TEST_F(ChannelTest, AllocationRules)
{
    struct Case {
        const char *what;
        uint32_t reserved;
        int priorities[WZ_CHANNELS];  // -1: free; channels are claimed 0 upwards, so lower is older
        uint32_t flags;
        int want;  // channel, or -1 refused
    };
    // For example, 0xC000 | 3 << 7 | 5 asks for channel 3 at priority 5 with bit 14 set: it is
    // refused while a priority 9 sound holds the channel, but cuts one of priority 4.
    const Case cases[] = {
        {"free channel, lowest first", 0, {5, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 5, 1},
        {"reserved channels skipped", 63, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 5, 6},
        {"oldest lower priority stolen", 0, {9, 3, 3, 9, 9, 9, 9, 9, 9, 9}, 5, 1},
        {"equal priority stolen without bit 13", 0, {9, 5, 9, 9, 9, 9, 9, 9, 9, 9}, 5, 1},
        {"equal priority kept with bit 13", 0, {9, 5, 9, 9, 9, 9, 9, 9, 9, 9}, 0x2000 | 5, -1},
        {"bit 13 passes over an older equal one", 0, {5, 3, 9, 9, 9, 9, 9, 9, 9, 9}, 0x2000 | 5, 1},
        {"stronger sounds refuse the call", 0, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, 5, -1},
        {"never a reserved channel", 63, {1, 1, 1, 1, 1, 1, 9, 9, 9, 9}, 5, -1},
        {"named channel cut whatever plays", 0, {9, 9, 9, 127, 9, 9, 9, 9, 9, 9}, 0x8000 | 3 << 7, 3},
        {"named reserved channel reached", 63, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 0x8000 | 2 << 7, 2},
        {"bit 14: held stronger", 0, {-1, -1, -1, 9, -1, -1, -1, -1, -1, -1}, 0xC000 | 3 << 7 | 5, -1},
        {"bit 14: weaker cut", 0, {-1, -1, -1, 4, -1, -1, -1, -1, -1, -1}, 0xC000 | 3 << 7 | 5, 3},
        {"bit 14 and 13: equal kept", 0, {-1, -1, -1, 5, -1, -1, -1, -1, -1, -1}, 0xE000 | 3 << 7 | 5, -1},
        {"bit 14: free channel taken", 0, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 0xC000 | 3 << 7 | 127, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        audio_thunk_StopAll();
        // No channel may be reserved during the filling, or the engine would skip it and the
        // priorities would land on the wrong channels. The case's own mask is set afterwards.
        audio_thunk_SetChannelMask(0);
        // Filled 0 upwards by the engine's own choice, then the free ones stopped.
        for (int n = 0; n < WZ_CHANNELS; n++)
            ASSERT_EQ(audio_thunk_SoundCall("fx", 0, 255, 127, std::max(c.priorities[n], 0)), 0);
        // Stopping waits until all channels are filled; a channel freed earlier would be taken by
        // the next call of the filling.
        for (int n = 0; n < WZ_CHANNELS; n++)
            if (c.priorities[n] < 0)
                audio_thunk_StopChannels(1u << n);
        audio_thunk_SetChannelMask(c.reserved);
        // A claim changes a channel's sequence number, so equal numbers later show that a refused
        // call did not restart anything.
        int before[WZ_CHANNELS];
        for (int n = 0; n < WZ_CHANNELS; n++)
            before[n] = channel(n).sequence;
        // Volume 200 differs from the 255 used for filling, so the volume check below can tell the
        // new sound from the old one.
        int result = audio_thunk_SoundCall("fx", 0, 200, 127, c.flags);
        if (c.want < 0) {
            EXPECT_EQ(result, 1);
            for (int n = 0; n < WZ_CHANNELS; n++) {
                EXPECT_EQ(channel(n).sequence, before[n]) << n;
                EXPECT_EQ(active(n), c.priorities[n] >= 0) << n;
            }
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(newest(), c.want);
        EXPECT_TRUE(active(c.want));
        EXPECT_EQ(channel(c.want).priority, static_cast<int>(c.flags & 127));
        EXPECT_GE(channel(c.want).voice, 0);
        EXPECT_EQ(channel(c.want).volume, 200);
    }
}

TEST_F(ChannelTest, RefusalsChangeNothing)
{
    // The calls below name channel 3 without bit 14, which would cut whatever plays there. That
    // the sound survives shows a bad bank, call or name is refused before the channel is touched.
    hold(3, 9);
    EXPECT_EQ(audio_thunk_SoundCall("nosuch", 0, 255, 127, 0x8000 | 3 << 7), 1);
    EXPECT_EQ(audio_thunk_SoundCall("fx", 1, 255, 127, 0x8000 | 3 << 7), 1);  // call out of range
    EXPECT_EQ(audio_thunk_SoundCall(std::string(300, 'f').c_str(), 0, 255, 127, 0x8000 | 3 << 7), 1);
    EXPECT_TRUE(active(3));
    EXPECT_EQ(channel(3).priority, 9);
}

TEST_F(ChannelTest, VolumeAndPanClampInsteadOfWrapping)
{
    // Kept in a byte, 256 would wrap to 0 and 300 to 44; below, -5 would become 251 and -1 would
    // become 255.
    ASSERT_EQ(audio_thunk_SoundCall("fx", 0, 256, 300, 0x8000), 0);
    EXPECT_EQ(channel(0).volume, 255);
    EXPECT_EQ(channel(0).pan, 255);
    ASSERT_EQ(audio_thunk_SoundCall("fx", 0, -5, -1, 0x8000), 0);
    EXPECT_EQ(channel(0).volume, 0);
    EXPECT_EQ(channel(0).pan, 0);
}

TEST_F(ChannelTest, EveryChannelBusyStillGivesTheNamedCallAVoice)
{
    for (int n = 0; n < WZ_CHANNELS; n++)
        ASSERT_EQ(audio_thunk_SoundCall("fx", 0, 255, 127, 0), 0);
    ASSERT_EQ(audio_thunk_SoundCall("fx", 0, 255, 127, 0x8000 | 3 << 7), 0);
    int voice = channel(3).voice;
    // Has to hold before the next line, which uses the voice as an index.
    ASSERT_GE(voice, 0);
    EXPECT_EQ(winzem2.voices[voice].channels[0], 3);
}

TEST_F(ChannelTest, MasksIgnoreHighBitsAndVolumeReachesTheOutput)
{
    hold(0, 1);
    hold(1, 1);
    audio_thunk_StopChannels(0xFFFFFC00);  // no channel bits
    EXPECT_TRUE(active(0));
    // 0x400 is the bit just past the last channel and must have no effect; 0x2 is channel 1.
    audio_thunk_SetChannelsVolume(0x2 | 0x400, 255);
    tick_at(10);  // the sample starts at the first tick
    snd_buffer_t b = dsound_handle_buffer(channel(1).handle);
    // (127 * 255) >> 8 is 126, which the output turns into 8 * 126 - 2040 = -1032.
    EXPECT_EQ(snd_buffer_volume(b), dsound_output_volume((127 * 255) >> 8, 255));
    audio_thunk_SetMasterVolume(0);
    // No tick has run since the master changed, so the new volume must have reached the sounding
    // buffer directly.
    EXPECT_EQ(snd_buffer_volume(b), DSOUND_SILENT);
    audio_thunk_SetMasterVolume(400);  // clamped to 255
    EXPECT_EQ(dsound_get_master_volume(), 255);
    EXPECT_EQ(snd_buffer_volume(b), dsound_output_volume(126, 255));
    audio_thunk_StopChannels(0x3);
    EXPECT_FALSE(active(0));
    EXPECT_FALSE(active(1));
    // Stopping a channel must also give back its play handle, or the handles would run out.
    EXPECT_EQ(dsound_handles_in_use(), 0);
}

struct StreamTest : AudioTest {
    void SetUp() override
    {
        AudioTest::SetUp();
        mkbank_pcm p = pcm(200);
        p.rate = 15625;
        for (const char *name : {"englow1.WAV", "engmid1.WAV", "enghigh1.WAV"})
            mkbank_write_file(name, mkbank_wave(p));
        // The files end in .WAV while these names end in .snd; loading works because the extension
        // is replaced.
        audio_engine_samples names{"englow1.snd", "engmid1.snd", "enghigh1.snd"};
        ASSERT_EQ(audio_thunk_LoadEngineSamples(&names), 0);
    }
    // Reads the value set on the output buffer itself, not what was asked for.
    static long volume(int id) { return snd_buffer_volume(dsound_id_buffer(id)); }
    static uint32_t pitch(int id) { return snd_buffer_frequency(dsound_id_buffer(id)); }
};

TEST_F(StreamTest, LevelsCrossFadeTheThreeSamples)
{
    EXPECT_TRUE(snd_buffer_playing(dsound_id_buffer(0)));
    EXPECT_FALSE(dsound_buffer_exists(3));  // id 3 stays unused
    // Level 62: only the low sample, pitch 124.
    audio_thunk_SetStream(0, 62, 200, 127);
    EXPECT_EQ(volume(0), 0);  // volume 200 doubles past 255: full
    EXPECT_EQ(volume(1), DSOUND_SILENT);
    EXPECT_EQ(volume(2), DSOUND_SILENT);
    EXPECT_EQ(pitch(0), dsound_output_frequency(124));
    // Level 63: the middle one enters 14.7 dB below the low one.
    audio_thunk_SetStream(0, 63, 200, 127);
    EXPECT_EQ(volume(0), 0);
    EXPECT_EQ(volume(1), -1470);
    EXPECT_EQ(pitch(0), dsound_output_frequency(127));
    EXPECT_EQ(pitch(1), dsound_output_frequency(0));
    // Level 126: the band's end, 14.37 dB the other way.
    audio_thunk_SetStream(0, 126, 200, 127);
    EXPECT_EQ(volume(0), -1437);
    // At level 126 d is 4 * 63 = 252, so the entering sample stands at index 255 - 252 = 3 of the
    // curve, almost full.
    EXPECT_EQ(volume(1), dsound_fade_volume(0, 3));
    EXPECT_EQ(volume(2), DSOUND_SILENT);
    // Level 127: middle and high.
    audio_thunk_SetStream(0, 127, 200, 127);
    EXPECT_EQ(volume(0), DSOUND_SILENT);
    EXPECT_EQ(volume(1), 0);
    EXPECT_EQ(volume(2), -1470);
    EXPECT_EQ(pitch(1), dsound_output_frequency(127));
    audio_thunk_SetStream(0, 190, 200, 127);
    EXPECT_EQ(volume(1), -1437);
    // The high sample's pitch is 2 * (190 - 127) = 126 here and 2 * 191 - 255 = 127 one level on,
    // so crossing the border makes no jump.
    EXPECT_EQ(pitch(2), dsound_output_frequency(126));
    // Level 191 and above: only the high one.
    audio_thunk_SetStream(0, 191, 200, 127);
    EXPECT_EQ(volume(0), DSOUND_SILENT);
    EXPECT_EQ(volume(1), DSOUND_SILENT);
    EXPECT_EQ(volume(2), 0);
    EXPECT_EQ(pitch(2), dsound_output_frequency(127));
    // Types 1 and 2 have no samples; stopping silences stream 0.
    EXPECT_NE(audio_thunk_SetStream(1, 100, 100, 127), 0);
    audio_thunk_StopStream(0);
    EXPECT_EQ(volume(0), DSOUND_SILENT);
    EXPECT_EQ(volume(1), DSOUND_SILENT);
    EXPECT_EQ(volume(2), DSOUND_SILENT);
}

TEST_F(AudioTest, EngineSamplesMissingFailAndLeaveNothing)
{
    // The fixture's folder is new and holds no wave files, so the first load already fails and id
    // 0 must stay empty.
    audio_engine_samples names{"englow1", "engmid1", "enghigh1"};
    EXPECT_EQ(audio_thunk_LoadEngineSamples(&names), 1);
    EXPECT_FALSE(dsound_buffer_exists(0));
    EXPECT_EQ(audio_thunk_GetStatus(), 0xDC2E);
}

}  // namespace
