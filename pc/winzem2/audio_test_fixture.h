// Test support: the library started on the null output with a virtual clock and manual
// ticks, and small banks made with the bank writer.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio_dsound.h"
#include "audio_thunk.h"
#include "audio_winzem2.h"
#include "mkbank.h"
#include "os/osclock.h"

struct AudioTest : ::testing::Test {
    std::filesystem::path folder;
    std::filesystem::path previous;

    void SetUp() override
    {
        os_clock_use_virtual(0);
        snd_choose_output("null");
        winzem2_use_manual_ticks(true);
        ASSERT_EQ(audio_thunk_Init(), 0);
        previous = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() /
                 ("audio_test_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }

    void TearDown() override
    {
        audio_thunk_Shutdown();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
        os_clock_use_real();
    }

    // A short constant sample: loud enough to measure, easy to tell from silence.
    static mkbank_pcm pcm(int frames = 64, int16_t value = 8000)
    {
        mkbank_pcm p;
        p.samples.assign(frames, value);
        return p;
    }

    static bool add(const char *name, const mkbank_t &bank)
    {
        std::vector<uint8_t> bytes = mkbank_build(bank);
        return winzem2_bank_add(name, bytes.data(), bytes.size());
    }

    static void write(const char *file, const mkbank_t &bank) { mkbank_write_file(file, mkbank_build(bank)); }

    // Moves the clock to ms since the start and runs one tick there.
    static void tick_at(double ms)
    {
        os_clock_advance_ms(ms - os_clock_now_ms());
        winzem2_tick();
    }

    static const wz_channel &channel(int n) { return winzem2.channels[n]; }
    static bool active(int n) { return winzem2.channels[n].flags & WZ_CHANNEL_ACTIVE; }
};
