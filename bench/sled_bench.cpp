// The three physics stages of 12 sleds on the sample track, one benchmark iteration a frame, and
// their collisions (66 pairs, 12 wall tests) a frame, and the drone AI of 11 drones with the path
// tracking of all 12 a frame (aim: under 0.15 ms), and the "control", "attack" and "lod" steps
// of 12 riders a frame (aim: under 0.1 ms), and the "pups" process of 127 power-ups with
// the power-up detection and the shield update of 12 sleds (aim: under 0.05 ms), and 16 atomic
// snowballs homing with their trails and 3 super attack rings a frame, without the effects they
// spawn (aim: under 0.05 ms), and the part poses of 12 sleds with the effects their callbacks
// feed (aim: under 0.1 ms). A race frame has about 4 ms for everything; the sleds' physics should
// take well under 0.3 ms, their collisions under 0.1 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "anim.h"
#include "drstate.h"
#include "mathlib.h"
#include "miff.h"
#include "mkpup.h"
#include "mkrider.h"
#include "mksled.h"
#include "mktrack.h"
#include "os/osfile.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "scene_fixture.h"
#include "scene_test_support.h"
#include "sectorm.h"
#include "sled_fixture.h"
#include "snai.h"
#include "snatomsb.h"
#include "sncol.h"
#include "sngame.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snpup.h"
#include "snsatk.h"
#include "snshield.h"
#include "snsheet.h"
#include "snshippose.h"
#include "sntrail.h"
#include "spew.h"
#include "headlight.h"
#include "hobj.h"
#include "mkfx.h"
#include "particle.h"
#include "snfx.h"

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

// Roster rows: the local sled in row 0, drones in the others, models and characters 0..5.
void race_roster()
{
    for (int e = 0; e < MAX_ENTITIES; e++)
        snship_set_roster_entry(e, e == 0 ? SNSHIP_LOCAL : SNSHIP_DRONE, e % 6, e % 6);
}

// The sleds on the grid, settled onto the ground from the grid's height.
void settle(snow_ship_t *(&ships)[MAX_ENTITIES])
{
    grid(ships);
    for (snow_ship_t *ship : ships)
        sled_fixture_frame(ship);
}

// The sleds settled on the grid in the race, all in sector 0 on the racing line, the local one
// the sectors' viewer.
void settle_in_sectors(snow_ship_t *(&ships)[MAX_ENTITIES])
{
    sectorm_system_init(0);
    sngame_set_game_state(GS_RACE);
    settle(ships);
    for (snow_ship_t *ship : ships) {
        ship->sector = 0;
        ship->path_index = Pathlib_FindNearestVertFromHint(-1, &ship->position);
    }
    sectorm_set_ship(ships[0]);
}

// True once a run's frames are done (the caller puts the sleds back on the grid).
bool run_over(int *frame)
{
    if (++*frame < FRAMES_PER_RUN)
        return false;
    *frame = 0;
    return true;
}

// The sample track in a folder of its own, and its racing line current; false when it did not load.
bool load_track(const std::filesystem::path &folder)
{
    std::filesystem::create_directories(folder);
    vemko_set_game_folder(folder.c_str());
    scene_fixture_init();
    fake_pexa_install();
    mkscene_bytes track = mktrack_build(0);
    if (!os_write_file((folder / "LVL1.MIF").c_str(), track.data(), track.size()) || Miff_LoadFile("LVL1.MIF") != 0)
        return false;
    Miff_ProcessChunks();
    Pathlib_SetCurrentPath(Pathlib_FindPath("lvl1pth"));
    return true;
}

// The sled models as power-on loads them, the scheduler in step mode.
void load_sled_kit()
{
    fake_pexa().textures.resize(1024);
    GameDrawState_Reset();
    vemko_reset();
    vemko_set_step_mode(true);
    snship_init_skeletons();
    snship_load();
    headlight_load(); // each sled makes its tail light
}

void unload_track(const std::filesystem::path &folder)
{
    Pathlib_ClearCurrentPath();
    Miff_FreeAll();
    std::filesystem::remove_all(folder);
}

void BM_SledPhysicsFrame(benchmark::State &state)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "sled_bench";
    if (!load_track(folder)) {
        state.SkipWithError("the sample track did not load");
        return;
    }
    sngame_set_game_state(GS_RACE_START);
    snow_ship_t *ships[MAX_ENTITIES];
    settle(ships);
    sngame_set_game_state(GS_RACE);
    int frame = 0;
    for (auto _ : state) {
        for (snow_ship_t *ship : ships) {
            sled_fixture_control(ship, 1.0f, 1.0f, (ship->entity % 3 - 1) * 0.3f);
            sled_fixture_frame(ship);
        }
        if (run_over(&frame)) {
            state.PauseTiming();
            grid(ships);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * MAX_ENTITIES);
    unload_track(folder);
}
BENCHMARK(BM_SledPhysicsFrame)->Unit(benchmark::kMicrosecond);

// Twelve sleds created by the race set-up (so that all twelve count), put on the grid and
// settled; each frame the pair test of all 66 pairs and each sled's spheres and wall test.
void BM_SledCollisionFrame(benchmark::State &state)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "sled_bench_col";
    if (!load_track(folder) || !mksled_write_all(folder.string())) {
        state.SkipWithError("the sample track or the sled kit did not load");
        return;
    }
    load_sled_kit();
    race_roster();
    snship_init();
    sngame_set_game_state(GS_RACE_START);
    snow_ship_t *ships[MAX_ENTITIES];
    settle(ships);
    for (auto _ : state) {
        for (snow_ship_t *ship : ships)
            ship->flash_count = 0; // every pair tested every frame
        sncol_collide_ships();
        for (snow_ship_t *ship : ships) {
            sncol_update_spheres(ship);
            sncol_collide_walls(ship);
        }
    }
    state.SetItemsProcessed(state.iterations() * MAX_ENTITIES);
    snship_remove();
    vemko_reset();
    unload_track(folder);
}
BENCHMARK(BM_SledCollisionFrame)->Unit(benchmark::kMicrosecond);

// Control shaping of 12 sleds a frame (turn, drive speed, carve), the
// physics moving them between frames untimed.
void BM_ControlShapingFrame(benchmark::State &state)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "sled_bench_shaping";
    if (!load_track(folder)) {
        state.SkipWithError("the sample track did not load");
        return;
    }
    sngame_set_game_state(GS_RACE);
    snow_ship_t *ships[MAX_ENTITIES];
    grid(ships);
    int frame = 0;
    for (auto _ : state) {
        for (snow_ship_t *ship : ships) {
            sncntrl_compute_turn(ship);
            sncntrl_smooth_throttle(ship);
            sncntrl_throttle_push(ship);
        }
        state.PauseTiming();
        for (snow_ship_t *ship : ships) {
            sncntrl_controls_t &c = ship->controls;
            c.prev_throttle = c.throttle, c.prev_steering = c.steering;
            c.throttle = 1.0f, c.steering = (ship->entity % 3 - 1) * 0.3f;
            sled_fixture_frame(ship);
            ship->path_index = Pathlib_FindNearestVertFromHint(ship->path_index, &ship->position);
        }
        if (run_over(&frame))
            grid(ships);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MAX_ENTITIES);
    unload_track(folder);
}
BENCHMARK(BM_ControlShapingFrame)->Unit(benchmark::kMicrosecond);

// The AI of 11 drones and the path tracking of 12 sleds a frame, on the sample track's drone
// paths; the physics that moves them between frames is not timed.
void BM_DroneAiFrame(benchmark::State &state)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "sled_bench_ai";
    mkscene_bytes drones = mktrack_build_drones(0);
    if (!load_track(folder) || !os_write_file((folder / "AI_LVL1.MIF").c_str(), drones.data(), drones.size()) ||
        Miff_LoadFile("AI_LVL1.MIF") != 0) {
        state.SkipWithError("the sample track or its drone paths did not load");
        return;
    }
    Miff_ProcessChunks();
    vemko_reset();
    snai_init(0);
    sngame_set_game_state(GS_RACE_START);
    snow_ship_t *ships[MAX_ENTITIES];
    grid(ships);
    for (snow_ship_t *ship : ships) {
        snai_init_ship_ai(ship, 0);
        sled_fixture_frame(ship);
    }
    sngame_set_game_state(GS_RACE);
    int frame = 0;
    for (auto _ : state) {
        for (snow_ship_t *ship : ships) {
            snai_update_sled_paths(ship);
            if (ship->type == SNSHIP_DRONE)
                snai_drive_ship(ship);
        }
        state.PauseTiming();
        for (snow_ship_t *ship : ships) {
            ship->heading -= ship->type == SNSHIP_DRONE ? ship->ai->steering * 1.5f : 0.0f;
            sled_fixture_control(ship, 1.0f, 1.0f, 0.0f);
            sled_fixture_frame(ship);
            ship->track_progress = ship->path_index =
                Pathlib_FindNearestVertFromHint(ship->path_index, &ship->position);
        }
        if (run_over(&frame)) {
            grid(ships);
            for (snow_ship_t *ship : ships)
                snai_init_ship_ai(ship, 0);
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MAX_ENTITIES);
    snai_exit();
    vemko_reset();
    unload_track(folder);
}
BENCHMARK(BM_DroneAiFrame)->Unit(benchmark::kMicrosecond);

// The riders' processes of 12 riders a frame, run by the scheduler: "control", "attack", the one
// "lod" and, since the states wait for their channels' ends, "animate" (aim for the first three:
// under 0.1 ms). Riders lean by their sleds' steering, each presses attack once every 60 frames
// in turn (a swing, at a neighbour when one is near), the detail budget sheds from the farthest.
void BM_RidersFrame(benchmark::State &state)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "sled_bench_riders";
    if (!load_track(folder) || !mksled_write_all(folder.string()) || !mkrider_write_all(folder.string())) {
        state.SkipWithError("the sample track, the sled kit or the riders did not load");
        return;
    }
    load_sled_kit();
    anim_reset_lib_cache();
    snplayer_init_skeletons();
    snplayer_load();
    race_roster();
    snplayer_init();
    snship_init();
    killall(SNSHIP_PROCESS_CLASS, 0xFFFF); // only the riders' processes run
    snow_ship_t *ships[MAX_ENTITIES];
    settle_in_sectors(ships);
    player_object *riders[MAX_ENTITIES];
    for (int e = 0; e < MAX_ENTITIES; e++) {
        riders[e] = snplayer_get_player_object(e);
        ships[e]->camera_distance2 = 100.0f * static_cast<float>(e * e);
        ships[e]->controls.steering = static_cast<float>(e % 3 - 1) * 0.5f;
        ships[e]->controls.throttle = 1.0f;
    }
    int frame = 0;
    for (auto _ : state) {
        for (snow_ship_t *ship : ships) {
            sncntrl_controls_t &c = ship->controls;
            c.prev_buttons = c.buttons;
            c.buttons = (frame + 5 * ship->entity) % 60 == 0 ? AI_FIRE_BUTTON : 0;
        }
        vemko_step(1);
        frame = (frame + 1) % 60;
    }
    state.SetItemsProcessed(state.iterations() * MAX_ENTITIES);
    int32_t swings = 0;
    for (const player_object *p : riders)
        swings += p->swings;
    state.counters["swings"] = swings;
    snship_remove();
    snplayer_remove();
    snplayer_unload();
    vemko_reset();
    unload_track(folder);
}
BENCHMARK(BM_RidersFrame)->Unit(benchmark::kMicrosecond);

// 127 shields along the first track's path ahead of the grid, all of them in view.
void BM_PupsFrame(benchmark::State &state)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "sled_bench_pups";
    if (!load_track(folder) || !mksled_write_all(folder.string()) || !mkpup_write_all(folder.string())) {
        state.SkipWithError("the sample track, sleds or power-ups did not load");
        return;
    }
    std::vector<mkpup_locator> locators;
    for (int i = 0; i < MAX_PUPS - 1; i++)
        locators.push_back(
            {mktrack_point(0, static_cast<float>(i % 9 - 4) * 4.0f, 100.0f + 10.0f * static_cast<float>(i), 0.0f),
             {1.0f, 0.0f, 0.0f}});
    mkscene_bytes layout = mkscene_header();
    mkscene_add_chunk(&layout, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(mkpup_locator_geometry("pupl_sh", locators)));
    std::string sectors = mktrack_sector_text(0);
    if (!os_write_file((folder / "PUP_LVL1.MIF").c_str(), layout.data(), layout.size()) ||
        !sectorm_parse_sector_file(1, sectors.data(), sectors.size())) {
        state.SkipWithError("the power-up layout or sector list did not load");
        return;
    }
    load_sled_kit();
    snpup_load();
    sngame_set_game_state(GS_RACE_SETUP);
    snpup_track_create();
    snpup_init();
    snshield_init();
    race_roster();
    snship_init();
    snow_ship_t *ships[MAX_ENTITIES];
    settle_in_sectors(ships);
    for (auto _ : state) {
        snshield_new_frame();
        for (snow_ship_t *ship : ships)
            benchmark::DoNotOptimize(snpup_detect_collision(ship));
        snpup_step();
        for (snow_ship_t *ship : ships) {
            ship->shield_time = SNSHIELD_MAX_TIME;
            snshield_update(ship);
        }
    }
    state.SetItemsProcessed(state.iterations() * (MAX_PUPS - 1));
    state.counters["pups"] = snpup_get_count();
    snpup_exit();
    snshield_exit();
    snship_remove();
    snpup_unload();
    vemko_reset();
    unload_track(folder);
}
BENCHMARK(BM_PupsFrame)->Unit(benchmark::kMicrosecond);

// The balls thrown from the grid's back row at the sleds ahead; a ball that ends is thrown again,
// and the rings of three sleds start again when they have run out. Only the balls' and rings'
// processes run.
void BM_SnowballsFrame(benchmark::State &state)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "sled_bench_snowballs";
    std::string sectors = mktrack_sector_text(0);
    if (!load_track(folder) || !mksled_write_all(folder.string()) || !mkpup_write_all(folder.string()) ||
        !sectorm_parse_sector_file(1, sectors.data(), sectors.size())) {
        state.SkipWithError("the sample track, sleds or power-up geometry did not load");
        return;
    }
    load_sled_kit();
    snpup_load();
    race_roster();
    snship_init();
    killall(SNSHIP_PROCESS_CLASS, 0xFFFF);
    snow_ship_t *ships[MAX_ENTITIES];
    settle_in_sectors(ships);
    snatomsb_init();
    snsatk_init();
    pexa_interface->set_brightness = [](float, float) {}; // the flash of a ring near the local sled
    snow_ship_t *thrower = ships[MAX_ENTITIES - 1];
    thrower->path_index = 0;
    for (auto _ : state) {
        for (int i = 0; i < SNATOMSB_SLOTS; i++)
            if (!snatomsb_get_slot(i)->life) {
                Vector from = thrower->position;
                from.y += 1.0f;
                snatomsb_launch(&from, &thrower->forward, 0.5f, thrower->entity);
            }
        if (!existp(SNSATK_PROCESS_CLASS, 0xFFFF))
            for (int e = 0; e < 3; e++)
                snsatk_start(ships[e]);
        vemko_step(1);
    }
    state.SetItemsProcessed(state.iterations() * SNATOMSB_SLOTS);
    snatomsb_exit();
    snsatk_exit();
    snship_remove();
    vemko_reset();
    unload_track(folder);
}
BENCHMARK(BM_SnowballsFrame)->Unit(benchmark::kMicrosecond);

// The 36 pose steps of 12 sleds a frame and their matrices, whose part callbacks feed the
// sprays, trails, sheets and tread snow of sleds racing on snow near the camera (aim: under
// 0.1 ms). The particle pool is not run: once full, creators give up at once.
void BM_SledPoseFrame(benchmark::State &state)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "sled_bench_pose";
    if (!load_track(folder) || !mksled_write_all(folder.string()) || !mkfx_write_all(folder.string())) {
        state.SkipWithError("the sample track, the sled kit or the effects did not load");
        return;
    }
    load_sled_kit();
    snfx_load_particle_textures();
    particle_start();
    Spew_LoadTextures();
    Spew_Init();
    sntrail_load();
    snsheet_load();
    race_roster();
    snship_init();
    snow_ship_t *ships[MAX_ENTITIES];
    snship_skis_state_t skis[MAX_ENTITIES];
    snship_body_state_t body[MAX_ENTITIES];
    snship_tread_state_t tread[MAX_ENTITIES];
    for (int e = 0; e < MAX_ENTITIES; e++) {
        snow_ship_t *ship = ships[e] = snship_get_ship(e); // as created, on the grid
        math_matrix_set_translation(&ship->matrix, &ship->position);
        snship_skis_begin(ship, &skis[e]);
        snship_body_begin(ship, &body[e]);
        snship_tread_begin(ship, &tread[e]);
        ship->speed = 0.8f * ship->physics.top_speed;
        ship->camera_distance2 = 1000.0f;
        ship->controls.throttle = 1.0f;
        ship->controls.steering = static_cast<float>(e % 3 - 1) * 0.5f;
    }
    for (auto _ : state) {
        for (int e = 0; e < MAX_ENTITIES; e++) {
            snow_ship_t *ship = ships[e];
            ship->prev_position = ship->position;
            ship->position.z += 0.5f;
            math_matrix_set_translation(&ship->matrix, &ship->position);
            snship_skis_step(ship, &skis[e]);
            snship_body_step(ship, &body[e]);
            snship_tread_step(ship, &tread[e]);
            hobj_generate_matricies(&ship->hobj, ship->skeleton.part[SNSHIP_PART_ROOT], &ship->matrix);
        }
    }
    state.SetItemsProcessed(state.iterations() * MAX_ENTITIES);
    particle_stop();
    snship_remove();
    snsheet_exit();
    sntrail_exit();
    Spew_Exit();
    Spew_UnloadTextures();
    vemko_reset();
    unload_track(folder);
}
BENCHMARK(BM_SledPoseFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
