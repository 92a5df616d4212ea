// The race's performance monitor a frame: the update of its two elements and the stacked graph
// of 80 x 37 rendered and written into the rasterizer's back buffer (no allocation while drawing).
#include <benchmark/benchmark.h>

#include <cmath>

#include "glide.h"
#include "snperf.h"

namespace
{
void sample(PerfElement *elem, int32_t count)
{
    static float t;
    Perf_ShiftElementValues(elem, count);
    elem->values[0] = 8.0f + 7.0f * std::sin(t += 0.1f);
}

void BM_PerfMonitorFrame(benchmark::State &state)
{
    grGlideInit();
    grSstOrigin(GR_ORIGIN_LOWER_LEFT);
    PerfGroup *group = Perf_NewGroup("PerfMon");
    group->x = 20, group->y = 400, group->h = 37, group->w = 80;
    Perf_AddElementToGroup(group, "Process", sample);
    Perf_AddElementToGroup(group, "Draw", sample);
    for (auto _ : state) {
        Perf_UpdateGroup(group);
        Perf_DrawGroup(group);
    }
    Perf_FreeGroup(group);
}
BENCHMARK(BM_PerfMonitorFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
