#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio_test_fixture.h"

namespace {

TEST(AudioScales, VolumePanAndPitchAtTheirEdges)
{
    struct {
        int value;
        long volume, volume_master_0, pan, pan_swapped;
        uint32_t hz;
    } cases[] = {
        {0, -10000, -10000, -10000, 10000, 7812},
        {127, -1024, -10000, 0, 0, 15625},
        {254, 0 - 8, -10000, 6409, -10000 + 0, 31250},
        {255, 0, -10000, 10000, -10000, 31373},
    };
    // 254 sits one step (8) below full; its pan is minus entry 3 of the pan table.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(dsound_output_volume(c.value, 255), c.volume);
        EXPECT_EQ(dsound_output_volume(c.value, 0), c.volume_master_0);
        EXPECT_EQ(dsound_output_pan(c.value, 1), c.pan);
        EXPECT_EQ(dsound_output_pan(c.value, 0), 0);
        EXPECT_EQ(dsound_output_frequency(c.value), c.hz);
    }
    EXPECT_EQ(dsound_output_pan(254, 2), dsound_output_pan(1, 1));
    EXPECT_EQ(dsound_output_pan(0, 2), 10000);
    EXPECT_EQ(dsound_pan_table(0), -10000);
    EXPECT_EQ(dsound_pan_table(255), 0);
    EXPECT_EQ(dsound_pan_table(3), -6409);
    EXPECT_EQ(dsound_output_volume(128, 128), -2032);
    // The cross-fade curve: 14.7 dB (-1470) at a band's start, 14.37 dB at its end, at full level.
    EXPECT_EQ(dsound_fade_volume(0, 255), -1470);
    EXPECT_EQ(dsound_fade_volume(0, 252), -1437);
    EXPECT_EQ(dsound_fade_volume(0, 0), 0);
    EXPECT_EQ(dsound_fade_volume(-10000, 100), -10000);
}

// Reads the stereo frames of a WAV file the output wrote.
std::vector<int16_t> read_frames(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> frames((bytes.size() - 44) / 2);
    std::memcpy(frames.data(), bytes.data() + 44, frames.size() * 2);
    return frames;
}

double rms(const std::vector<int16_t> &s, size_t from, size_t to, int side)
{
    double sum = 0;
    for (size_t i = from; i < to; i++)
        sum += double(s[2 * i + side]) * s[2 * i + side];
    return std::sqrt(sum / (to - from));
}

TEST(AudioOutput, ScriptRenderedToWavHasItsEnvelopeAndBalance)
{
    std::string path = (std::filesystem::temp_directory_path() /
                        ("audio_output_test_" + std::to_string(::getpid()) + ".wav"))
                           .string(); // other runs of the program may be going on
    os_clock_use_virtual(0);
    snd_choose_output(("wav:" + path).c_str());
    winzem2_use_manual_ticks(true);
    ASSERT_EQ(audio_thunk_Init(), 0);

    // A tone that fades in over 40 ticks, then in a loop of three steps down, panned left.
    mkbank_t bank;
    int tone = mkbank_add_sample(&bank, AudioTest::pcm(1000, 12000));
    mkbank_call *call = mkbank_call_at(&bank, 0);
    mkbank_cmd(call, 0, {7, 0, 0});
    mkbank_cmd(call, 0, {16, 0, 30});
    mkbank_cmd_play(call, 0, 0, tone, 0);
    mkbank_cmd(call, 0, {10, 0, 127, 0, 40});
    mkbank_cmd(call, 40, {14, 3});
    mkbank_cmd(call, 20, {9, 0, 40});
    mkbank_cmd(call, 0, {15});
    mkbank_cmd(call, 20, {0});
    std::vector<uint8_t> bytes = mkbank_build(bank);
    ASSERT_TRUE(winzem2_bank_add("tone.bnk", bytes.data(), bytes.size()));
    ASSERT_EQ(audio_thunk_SoundCall("tone", 0, 255, 127, 0), 0);
    for (int tick = 0; tick < 150; tick++) {
        winzem2_tick();
        os_clock_advance_ms(WZ_TICK_MS);
    }
    audio_thunk_Shutdown();
    os_clock_use_real();

    std::vector<int16_t> s = read_frames(path);
    std::remove(path.c_str());
    ASSERT_EQ(s.size(), 2u * 150 * 240);
    auto at = [](int tick) { return static_cast<size_t>(tick) * 240; };
    double start = rms(s, at(1), at(5), 0), middle = rms(s, at(18), at(22), 0), full = rms(s, at(42), at(58), 0);
    EXPECT_LT(start, middle);
    EXPECT_LT(middle, full);
    // Half-way up the ramp the script volume is half: 127 steps of 0.08 dB below full.
    EXPECT_NEAR(middle / full, std::pow(10.0, -1016 / 2000.0), 0.05);
    // Three steps down, one every 20 ticks, then silence once the call has ended.
    double step1 = rms(s, at(62), at(78), 0), step2 = rms(s, at(82), at(98), 0), step3 = rms(s, at(102), at(118), 0);
    EXPECT_LT(step1, full);
    EXPECT_LT(step2, step1);
    EXPECT_LT(step3, step2);
    EXPECT_EQ(rms(s, at(125), at(150), 0), 0.0);
    // Panned left: the right side far below the left.
    EXPECT_LT(rms(s, at(42), at(58), 1), full / 10);
}

}  // namespace
