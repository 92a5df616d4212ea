// The track drawing's two callbacks for the sample track seen from behind the start grid: every
// sector (the sector lists are not in yet), the ice sheet deferred. Built twice: on a null Glide
// (sndraw_null_bench: the drawing's own cost) and on the rasterizer (sndraw_bench). Then the
// lighting pass "LitePre" over the same track.
#include "camera.h"
#include "drstate.h"
#include "glide.h"
#include "light.h"
#include "miff.h"
#include "mktrack.h"
#include "objlib.h"
#include "pc/pexa/pexa.h"
#include "pc/vemko/vemko_host.h"
#include "sndraw.h"
#include "tracklib.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr uint32_t CONTEXT = 3;

#ifdef SNDRAW_NULL_GLIDE
// The texture calls the drawing makes, for the sample track's four textures.
pexa_texture_t s_textures[4];

pexa_texture_t *find_texture(const char *name, int)
{
    const char *names[] = {"snow_t0.vrk", "nramp_t0.vrk", "wall_t0.vrk", "ice_t0.vrk"};
    for (int i = 0; i < 4; i++)
        if (std::strcmp(names[i], name) == 0) {
            s_textures[i].handle = 1 + (uint32_t)i;
            s_textures[i].format = i == 3 ? GR_TEXFMT_ARGB_4444 : GR_TEXFMT_RGB_565;
            return &s_textures[i];
        }
    return nullptr;
}
pexa_texture_t *get_texture(uint32_t handle) { return handle >= 1 && handle <= 4 ? &s_textures[handle - 1] : nullptr; }
void select_texture(uint32_t) {}
PexaHandle add_draw_object(const char *, uint16_t, int, int, void *, pexa_draw_func_t) { return nullptr; }

void open_graphics()
{
    static PexaInterface table;
    table.find_texture = find_texture;
    table.get_texture = get_texture;
    table.select_texture = select_texture;
    table.add_draw_object = add_draw_object;
    pexa_interface = &table;
}
#else
void open_graphics()
{
    pexa_interface = pexa_load_library("pexa.dll", nullptr);
    pexa_host_options_t options{1, 0, 1};
    pexa_interface->open(&options);
}
#endif

// The sample track loaded with its textures and drawing cache; false when it cannot be written.
bool load_sample_track(const std::filesystem::path &folder)
{
    std::filesystem::create_directories(folder);
    if (!mktrack_write_all(folder.string()))
        return false;
    vemko_reset();
    vemko_set_step_mode(true);
    vemko_set_game_folder(folder.c_str());
    open_graphics();
    Miff_Init();
    Miff_InitHandlers();
    Miff_RegisterHandler(MIFF_TAG_TRACK, Tracklib_MiffHandler);
    Tracklib_Init();
    Miff_LoadFile("lvl1");
    Miff_ProcessChunks();
    Tracklib_LoadTextures(CONTEXT);
    Draw_InitTrackInfoCache();
    return true;
}

void free_sample_track(const std::filesystem::path &folder)
{
    Draw_FreeTrackInfoCache();
    Miff_FreeAll();
    Tracklib_FreeAll();
    std::filesystem::remove_all(folder);
}

std::filesystem::path bench_folder()
{
    return std::filesystem::temp_directory_path() / ("sndraw_bench_" + std::to_string(::getpid()));
}

void BM_TrackFromTheGrid(benchmark::State &state)
{
    std::filesystem::path folder = bench_folder();
    if (!load_sample_track(folder)) {
        state.SkipWithError("no sample track");
        return;
    }
    GameDrawState_Reset();
    Draw_InitDrawStates();
    ObjlibObject track, trackd;
    Objlib_InitObject(&track);
    track.drawState = draw_state_track;
    Objlib_InitObject(&trackd);
    trackd.drawState = draw_state_track_deferred;

    camera_reset();
    camera_get_camera()->position = {0, 8, 10};
    camera_get_camera()->target = {0, 2, -60};
    camera_compute_camera_matrix();
    for (auto _ : state) {
#ifndef SNDRAW_NULL_GLIDE
        grBufferClear(0xFF8098C0, 0, GR_WDEPTHVALUE_FARTHEST); // else the depth test turns most pixels away
#endif
        Draw_AllSectorsCallback(&track);
        Draw_TrackDeferredCallback(&trackd);
    }
    state.SetItemsProcessed(state.iterations() * Tracklib_GetNumPolys());
    free_sample_track(folder);
}
BENCHMARK(BM_TrackFromTheGrid)->Unit(benchmark::kMicrosecond);

LightingGroup *falloff(Vector at, Vector color, float inner, float outer)
{
    LightingGroup *g = Light_CreateSphericalWithLinearFalloff(&at, &color, inner, outer);
    Light_ActivateLightingGroup(g);
    return g;
}

// "LitePre" over the sample race's script lights on track 1: three lamps, the two lanterns of
// the flags and the two grid pools, every one given its colour and strength each frame as the
// script lights do, one pulsing.
void BM_LitePreSampleLights(benchmark::State &state)
{
    std::filesystem::path folder = bench_folder();
    if (!load_sample_track(folder)) {
        state.SkipWithError("no sample track");
        return;
    }
    Light_SetupTrack();
    const float side = MKTRACK_HALF_WIDTH + 4, inside = MKTRACK_HALF_WIDTH - 4;
    std::vector<LightingGroup *> lights;
    for (float along : {300.0f, 900.0f, 1500.0f})
        lights.push_back(falloff(mktrack_point(0, along == 900.0f ? -side : side, along, 6), {255, 200, 120}, 12, 30));
    for (float across : {-inside, inside})
        lights.push_back(falloff(mktrack_point(0, across, 60, 0), {255, 64, 32}, 6, 10));
    lights.push_back(falloff(mktrack_point(0, -10, 30, 3), {40, 90, 255}, 5, 14));
    lights.push_back(falloff(mktrack_point(0, 10, 30, 3), {255, 60, 200}, 5, 14));
    int frame = 0;
    for (auto _ : state) {
        for (LightingGroup *g : lights) {
            Light_SetLightingGroupColor(g, &g->color);
            Light_SetLightingGroupStrength(g, g == lights.back() ? 0.3f + 0.7f * (frame % 30) / 30.0f : 1.0f);
        }
        Light_RunLightGroups(nullptr);
        frame++;
    }
    Light_Exit();
    free_sample_track(folder);
}
BENCHMARK(BM_LitePreSampleLights)->Unit(benchmark::kMicrosecond);

// "LitePre" with 20 active falloff lights of radius 30 spread along the track, two of them
// moving a metre every frame (their vertices found again each frame).
void BM_LitePreTwentyLights(benchmark::State &state)
{
    std::filesystem::path folder = bench_folder();
    if (!load_sample_track(folder)) {
        state.SkipWithError("no sample track");
        return;
    }
    Light_SetupTrack();
    std::vector<LightingGroup *> lights;
    float step = mktrack_length(0) / 20;
    for (int i = 0; i < 20; i++)
        lights.push_back(falloff(mktrack_point(0, i % 2 ? -8.0f : 8.0f, step * (i + 0.5f), 3),
                                 {float(40 * (i % 6)), 120, float(255 - 10 * i)}, 10, 30));
    float along = 0;
    for (auto _ : state) {
        along = along >= step ? 0 : along + 1;
        for (int k : {0, 1}) {
            Vector at = mktrack_point(0, 0, step * k + along, 3);
            Light_SetLightingGroupLocation(lights[k], &at);
        }
        Light_RunLightGroups(nullptr);
    }
    Light_Exit();
    free_sample_track(folder);
}
BENCHMARK(BM_LitePreTwentyLights)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
