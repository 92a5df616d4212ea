// The track drawing's two callbacks for the sample track seen from behind the start grid: every
// sector (no sector list narrows them), the ice sheet deferred; the kit's 12 sleds as
// hierarchical objects, matrices and draws. Built twice: on a null Glide (sndraw_null_bench: the
// drawing's own cost) and on the rasterizer (sndraw_bench). Then the lighting pass "LitePre" over
// the same track.
#include "camera.h"
#include "drstate.h"
#include "geolib.h"
#include "glide.h"
#include "hobj.h"
#include "light.h"
#include "mathlib.h"
#include "miff.h"
#include "mksled.h"
#include "mktrack.h"
#include "objlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko_host.h"
#include "sndraw.h"
#include "snphysic.h"
#include "snship.h"
#include "tracklib.h"
#ifdef SNDRAW_NULL_GLIDE
#include "null_pexa.h"
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr uint32_t CONTEXT = 3;

#ifdef SNDRAW_NULL_GLIDE
// The sample track's ice is its one translucent texture; the null table loads none from files.
void open_graphics() { null_pexa_open(); }
void set_texture_formats()
{
    if (pexa_texture_t *ice = pexa_find_texture("ice_t0.vrk", CONTEXT))
        ice->format = GR_TEXFMT_ARGB_4444;
}
#else
void open_graphics()
{
    pexa_interface = pexa_load_library("pexa.dll", nullptr);
    pexa_host_options_t options{1, 0, 1};
    pexa_interface->open(&options);
}
void set_texture_formats() {}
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
    Miff_RegisterHandler(MIFF_TAG_GEOMETRY, Geolib_MiffHandler);
    Tracklib_Init();
    Geolib_Init();
    Miff_LoadFile("lvl1");
    Miff_ProcessChunks();
    Tracklib_LoadTextures(CONTEXT);
    set_texture_formats();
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

// The kit's 12 sleds on the start grid, the camera chasing the local sled, as a race frame has
// them: each at the level of detail its distance picks (posed on its joints at level 0, rigid
// above it, as the drone step keeps them), one pass of their matrix processes, then each drawn.
// Aim: under 0.3 ms.
void BM_TwelveSleds(benchmark::State &state)
{
    std::filesystem::path folder = bench_folder();
    if (!load_sample_track(folder) || !mksled_write_all(folder.string())) {
        state.SkipWithError("no sample track or sled kit");
        return;
    }
    GameDrawState_Reset();
    Draw_InitDrawStates();
    hobj_free_skin_sets();
    snship_init_skeletons();
    snship_load();
    GameDrawState body, windshield;
    snship_setup_draw_states(&body, &windshield);

    const float *local = snship_start_grid[0];
    camera_reset();
    camera_get_camera()->position = {local[0], 2.5f, local[2] + 6.0f};
    camera_get_camera()->target = {local[0], 1.0f, local[2] - 10.0f};
    camera_compute_camera_matrix();
    int at_lod[SNSHIP_FILE_LODS] = {};
    for (int e = 0; e < MAX_ENTITIES; e++) {
        snship_setup(e, e == 0 ? SNSHIP_LOCAL : SNSHIP_DRONE, e % SNSHIP_LOADED_MODELS);
        snow_ship_t *ship = snship_get_ship(e);
        const float *place = snship_start_grid[e];
        ship->matrix = math_identity_matrix;
        ship->position = {place[0] - 0.5f * static_cast<float>(e / 9), 0.0f, place[2]}; // 9..11 share places
        math_matrix_set_translation(&ship->matrix, &ship->position);
        ship->heading = place[3];
        snphysic_face_heading(ship);
        snship_assign_draw_states_to_ship_hobj(&ship->hobj, &body, &windshield);
        ship->camera_distance2 = math_vector_distance2(&camera_get_camera()->position, &ship->position);
        snship_set_lod(ship, lod_select_by_distance2(&ship->lod_table, ship->camera_distance2));
        if (ship->lod == 0)
            hobj_copy_joint_trans_to_hobj(&ship->hobj);
        else
            ship->hobj.flags |= HOBJ_FLAG_RIGID;
        at_lod[ship->lod]++;
        hobj_enable(&ship->hobj);
    }
    for (auto _ : state) {
#ifndef SNDRAW_NULL_GLIDE
        grBufferClear(0xFF8098C0, 0, GR_WDEPTHVALUE_FARTHEST);
#endif
        vemko_step(1);
        for (int e = 0; e < MAX_ENTITIES; e++)
            hobj_draw(&snship_get_ship(e)->hobj);
    }
    state.SetItemsProcessed(state.iterations() * MAX_ENTITIES);
    for (int lod = 0; lod < SNSHIP_FILE_LODS; lod++)
        state.counters["lod" + std::to_string(lod)] = at_lod[lod];
    int on_screen = 0;
    for (int e = 0; e < MAX_ENTITIES; e++) {
        hobj_t *hobj = &snship_get_ship(e)->hobj;
        on_screen += !(hobj->flags & HOBJ_FLAG_OFFSCREEN);
        hobj_remove_hobj(hobj);
    }
    state.counters["on_screen"] = on_screen;
    vemko_reset();
    hobj_free_skin_sets();
    free_sample_track(folder);
}
BENCHMARK(BM_TwelveSleds)->Unit(benchmark::kMicrosecond);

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
