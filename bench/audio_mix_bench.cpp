// One second of output with ten channels of looping sounds and the engine sound playing:
// the engine's ticks and the mixing into the primary format. An iteration is one second
// of sound, so its time in milliseconds divided by 10 is the share of a core in percent.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "audio_dsound.h"
#include "audio_thunk.h"
#include "audio_winzem2.h"
#include "mksound.h"
#include "os/osclock.h"

namespace {

void BM_MixOneSecond(benchmark::State &state)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "audio_mix_bench";
    fs::create_directories(dir);
    fs::current_path(dir);
    os_clock_use_virtual(0);
    snd_choose_output("null");
    winzem2_use_manual_ticks(true);
    audio_thunk_Init();

    mkbank_t bank;
    for (int c = 0; c < WZ_CHANNELS; c++)
        mkbank_looping(&bank, c, mkbank_add_sample(&bank, mksound_tone(200.0 + 50 * c, 0.5, 0.3)));
    mkbank_write_file("bench.bnk", mkbank_build(bank));
    const char *engine[] = {"englow1.WAV", "engmid1.WAV", "enghigh1.WAV"};
    for (int i = 0; i < 3; i++)
        mkbank_write_file(engine[i], mkbank_wave(mksound_engine(55.0 * (i + 1), 1.0)));
    audio_engine_samples names{"englow1", "engmid1", "enghigh1"};
    audio_thunk_LoadEngineSamples(&names);
    audio_thunk_LoadBank("bench");
    for (int c = 0; c < WZ_CHANNELS; c++)
        audio_thunk_SoundCall("bench", c, 200, 30 * c, 0x8000 | (c & 7) << 7);
    for (int c = 8; c < WZ_CHANNELS; c++)
        audio_thunk_SoundCall("bench", c, 200, 30 * c, 0);

    constexpr int TICKS = 130;  // 130 x 7.68 ms: one second
    std::vector<int16_t> out(2 * 240);
    int level = 0;
    for (auto _ : state) {
        for (int t = 0; t < TICKS; t++) {
            os_clock_advance_ms(WZ_TICK_MS);
            winzem2_lock();
            winzem2_step(winzem2_now_ms());
            winzem2_unlock();
            audio_thunk_SetStream(0, level = (level + 1) & 255, 100, 127);
            snd_render(out.data(), 240);
        }
        benchmark::DoNotOptimize(out.data());
    }
    audio_thunk_Shutdown();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    os_clock_use_real();
}
BENCHMARK(BM_MixOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
