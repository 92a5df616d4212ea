// Cost of the render modules themselves: Glide is a null device here, so the numbers are the
// accept, batch, clip and state-shadow work per call.
#include "drstate.h"
#include "glide.h"
#include "triangle.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

// A full batch of on-screen triangles.
void BM_BatchOnScreen(benchmark::State &state)
{
    std::vector<TriVertex> v(3 * 1365);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = {(float)(i % 600), (float)(i % 400), 0.5f, 0, 0, 0xFFFFFFFF};
    for (auto _ : state) {
        Triangle_StartBatch();
        for (size_t i = 0; i < v.size(); i += 3)
            Triangle_DrawClipped(&v[i], &v[i + 1], &v[i + 2]);
        Triangle_EndBatch();
    }
    state.SetItemsProcessed(state.iterations() * 1365);
}
BENCHMARK(BM_BatchOnScreen);

// Triangles that cross a screen corner and the near limit: clipped by four planes.
void BM_ClipCornerAndNear(benchmark::State &state)
{
    TriVertex a = {560, 400, 20, 0, 0, 0xFF102030}, b = {700, 400, 0.5f, 1, 0, 0xFF405060},
              c = {560, 540, 0.5f, 0, 1, 0xFF708090};
    GameDrawState s = g_sDefaultDrawState;
    s.words[GDS_CULL_MODE] = 0;
    GameDrawState_ForceAll();
    GameDrawState_Set(&s);
    for (auto _ : state)
        Triangle_DrawClipped(&a, &b, &c);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClipCornerAndNear);

// Switching between two states that differ in three groups.
void BM_StateSwitch(benchmark::State &state)
{
    GameDrawState x = g_sDefaultDrawState, y = g_sDefaultDrawState;
    y.words[GDS_BLEND_RGB_SRC] = GR_BLEND_SRC_ALPHA;
    y.words[GDS_DEPTH_MASK] = 0;
    y.words[GDS_VERTEX_FORMAT] = 2;
    for (auto _ : state) {
        GameDrawState_Set(&x);
        GameDrawState_Set(&y);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_StateSwitch);

} // namespace

BENCHMARK_MAIN();
