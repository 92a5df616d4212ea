// One scheduler pass over a few hundred processes that each sleep one pass: the cost of
// switching into and out of every process, as the game's frames pay it.
#include <benchmark/benchmark.h>

#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

namespace {

void sleeper(intptr_t *args)
{
    for (;;) {
        args[1]++;
        sleep_me(1);
    }
}

void BM_PassOfProcesses(benchmark::State &state)
{
    vemko_reset();
    vemko_set_step_mode(true);
    for (int i = 0; i < state.range(0); i++)
        qcreate("sleeper", static_cast<uint16_t>(2000 + i % 8), sleeper, 0, 0, 0, 0);
    for (auto _ : state)
        vemko_run_pass();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    vemko_reset();
}
BENCHMARK(BM_PassOfProcesses)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_SixHundredPassesOfThreeHundred(benchmark::State &state)
{
    for (auto _ : state) {
        vemko_reset();
        vemko_set_step_mode(true);
        for (int i = 0; i < 300; i++)
            qcreate("sleeper", 2000, sleeper, 0, 0, 0, 0);
        vemko_step(600);
    }
    vemko_reset();
}
BENCHMARK(BM_SixHundredPassesOfThreeHundred)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
