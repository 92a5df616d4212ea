// The three physics stages of 12 sleds on the sample track, one benchmark iteration a frame.
// A race frame has about 4 ms for everything; the sleds' physics should take well under 0.3 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "miff.h"
#include "mktrack.h"
#include "os/osfile.h"
#include "pathlib.h"
#include "pc/vemko/vemko_host.h"
#include "scene_fixture.h"
#include "scene_test_support.h"
#include "sled_fixture.h"
#include "sngame.h"
#include "snphysic.h"

namespace
{

constexpr int FRAMES_PER_RUN = 240; // from the grid down the first straight, then back to the grid

void grid(snow_ship_t *ships[MAX_ENTITIES])
{
    for (int e = 0; e < MAX_ENTITIES; e++) {
        const float *place = snship_start_grid[e];
        Vector at = {place[0] + 0.5f * static_cast<float>(e / 6), place[1], place[2]};
        ships[e] = sled_fixture_ship(e, e == 0 ? SNSHIP_LOCAL : SNSHIP_DRONE, at, place[3]);
    }
}

void BM_SledPhysicsFrame(benchmark::State &state)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "sled_bench";
    std::filesystem::create_directories(folder);
    vemko_set_game_folder(folder.c_str());
    scene_fixture_init();
    fake_pexa_install();
    mkscene_bytes track = mktrack_build(0);
    if (!os_write_file((folder / "LVL1.MIF").c_str(), track.data(), track.size()) || Miff_LoadFile("LVL1.MIF") != 0) {
        state.SkipWithError("the sample track did not load");
        return;
    }
    Miff_ProcessChunks();
    Pathlib_SetCurrentPath(Pathlib_FindPath("lvl1pth"));
    sngame_set_game_state(GS_RACE_START);
    snow_ship_t *ships[MAX_ENTITIES];
    grid(ships);
    for (snow_ship_t *ship : ships) // settle onto the ground from the grid's height
        sled_fixture_frame(ship);
    sngame_set_game_state(GS_RACE);
    int frame = 0;
    for (auto _ : state) {
        for (snow_ship_t *ship : ships) {
            sled_fixture_control(ship, 1.0f, 1.0f, (ship->entity % 3 - 1) * 0.3f);
            sled_fixture_frame(ship);
        }
        if (++frame == FRAMES_PER_RUN) {
            state.PauseTiming();
            frame = 0;
            grid(ships);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * MAX_ENTITIES);
    Pathlib_ClearCurrentPath();
    Miff_FreeAll();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SledPhysicsFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
