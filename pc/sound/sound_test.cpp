/*
 * Checks the mixer and its outputs through the public sound interface. The mixer tests open the
 * null output, which pulls nothing by itself, then render a chosen number of frames and look at
 * single samples, so results do not depend on timing or hardware. The output tests open and close
 * their own output, one to measure the WAV file and one to count what a device probe prints. The
 * choice of output outlives a close, so each test states its own before opening.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

#include "sound/sound.h"

namespace {

// Closing after each test releases its buffers, so the tests need not do so themselves.
struct SoundTest : ::testing::Test {
    void SetUp() override
    {
        snd_choose_output("null");
        ASSERT_TRUE(snd_open());
    }
    void TearDown() override { snd_close(); }
};

// With one value throughout, a rendered sample shows the gain directly, and interpolation cannot
// alter it.
snd_buffer_t constant_buffer(int16_t value, int frames)
{
    std::vector<int16_t> pcm(frames, value);
    snd_format format{SND_RATE, 1, 16};
    return snd_buffer_create(&format, pcm.data(), frames * 2);
}

std::vector<int16_t> render(int frames)
{
    std::vector<int16_t> out(2 * frames);
    snd_render(out.data(), frames);
    return out;
}

TEST_F(SoundTest, VolumeAndPanScaleEachSide)
{
    snd_buffer_t b = constant_buffer(10000, 1000);
    snd_buffer_set_volume(b, -600);  // -6 dB: about half
    snd_buffer_set_pan(b, 2000);     // 20 dB off the left
    ASSERT_TRUE(snd_buffer_play(b, true));
    auto out = render(10);
    // Volume and pan add up in decibels: -600 - 2000 = -2600 leaves about 501 of 10000 on the
    // left, while the right keeps about 5012.
    EXPECT_NEAR(out[0], 10000 * std::pow(10.0, -2600 / 2000.0), 2);
    EXPECT_NEAR(out[1], 10000 * std::pow(10.0, -600 / 2000.0), 2);
    snd_buffer_set_volume(b, SND_VOLUME_SILENT);
    out = render(10);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

TEST_F(SoundTest, OncePlayStopsAndLoopEndsAreNotified)
{
    snd_buffer_t once = constant_buffer(1000, 100);
    snd_buffer_play(once, false);
    auto out = render(150);
    // The output is interleaved, so 2 * 99 is the left sample of the last frame that sounds.
    EXPECT_EQ(out[2 * 99], 1000);
    EXPECT_EQ(out[2 * 100], 0);
    EXPECT_FALSE(snd_buffer_playing(once));

    // Stops at the end of the third pass, as a counted play does.
    static int ends;
    // The counter is static because a lambda passed as a plain function pointer cannot capture; it
    // is reset here in case the test runs again in the same process.
    ends = 0;
    snd_buffer_t loop = constant_buffer(1000, 100);
    snd_buffer_set_end_notify(loop, [](void *) { return ++ends == 3; }, nullptr);
    snd_buffer_play(loop, true);
    // More frames than three passes of 100 are asked for, so the silence from frame 300 on comes
    // from the notify's answer.
    out = render(400);
    EXPECT_EQ(out[2 * 299], 1000);
    EXPECT_EQ(out[2 * 300], 0);
    EXPECT_EQ(ends, 3);
}

TEST_F(SoundTest, FrequencyChangesPlaybackSpeedAndDuplicatesShareSamples)
{
    snd_buffer_t b = constant_buffer(1000, 100);
    snd_buffer_t dup = snd_buffer_duplicate(b);
    snd_buffer_release(b);  // the duplicate keeps the samples
    // At twice the rate the 100 frames are used up after 50 frames of output.
    snd_buffer_set_frequency(dup, 2 * SND_RATE);
    snd_buffer_play(dup, false);
    auto out = render(100);
    EXPECT_EQ(out[2 * 49], 1000);
    EXPECT_EQ(out[2 * 50], 0);
    EXPECT_EQ(snd_buffer_frequency(dup), 2u * SND_RATE);
}

TEST(SoundOutput, WavFileHoldsPumpedFrames)
{
    // One file per process: the case alone and the whole program run side by side.
    const std::string name = testing::TempDir() + "sound_test_out_" + std::to_string(getpid()) + ".wav";
    const char *path = name.c_str();
    snd_choose_output((std::string("wav:") + path).c_str());
    ASSERT_TRUE(snd_open());
    EXPECT_EQ(snd_output(), SND_OUTPUT_WAV);
    snd_buffer_t b = constant_buffer(500, 1000);
    snd_buffer_play(b, true);
    // Not a multiple of the pump's piece size, so a shorter last piece is written as well.
    snd_pump(3000);
    snd_close();
    FILE *f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), 44 + 3000 * 4);
    std::fclose(f);
    std::remove(path);
    // Choosing accepts any text; the refusal comes when the output is opened.
    snd_choose_output("bogus");
    EXPECT_FALSE(snd_open());
}

// The device's probe: where there is none, libasound's lines stay unsaid and one line of ours
// tells it; a device found says nothing.
TEST(SoundOutput, TheDeviceProbeSaysAtMostOneLine)
{
    snd_choose_output("device");
    testing::internal::CaptureStderr();
    // Succeeds with or without a sound card, since a missing device falls back to the null output.
    ASSERT_TRUE(snd_open());
    snd_close();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("ALSA lib"), std::string::npos) << said;
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;
    snd_choose_output("null");
}

}  // namespace
