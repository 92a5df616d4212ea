// A busy frame of the effects library. Built twice: on a null Glide (sfx_bench: the library's
// own cost, update pass and draw, and twelve sleds' own effects on the sample track) and on the
// rasterizer (sfx_raster_bench: particles and flakes of race sizes as the screen gets them, a
// depth-and-colour clear measured on its own).
#include "blizzard.h"
#include "camera.h"
#include "drstate.h"
#include "explod3d.h"
#include "glide.h"
#include "mkfx.h"
#include "os/osrand.h"
#include "particle.h"
#include "pexa/pexa.h"
#include "vemko/vemko_host.h"
#include "sheet.h"
#include "sndraw.h"
#include "trail.h"
#ifdef SFX_NULL_GLIDE
#include "geolib.h"
#include "gridlib.h"
#include "headlight.h"
#include "mathlib.h"
#include "miff.h"
#include "mksled.h"
#include "mktrack.h"
#include "null_pexa.h"
#include "objlib.h"
#include "pathlib.h"
#include "scene_fixture.h"
#include "sectorm.h"
#include "mkscript.h"
#include "vemko/vemko.h"
#include "sneas.h"
#include "sneaspp.h"
#include "snfx.h"
#include "snshadow.h"
#include "snship.h"
#include "snthrust.h"
#include "spew.h"
#include "tracklib.h"
#endif

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{

constexpr int CONTEXT = 3;

#ifdef SFX_NULL_GLIDE
void open_graphics(const std::filesystem::path &) { null_pexa_open(); }
void clear() {}
#else
void open_graphics(const std::filesystem::path &folder)
{
    mkfx_write_all(folder.string());
    vemko_set_game_folder(folder.c_str());
    pexa_interface = pexa_load_library("pexa.dll", nullptr);
    pexa_host_options_t options{1, 0, 1};
    pexa_interface->open(&options);
}
void clear() { grBufferClear(0xFF203048, 0, GR_WDEPTHVALUE_FARTHEST); }
#endif

// The set-up every benchmark shares: step mode, the graphics table, draw states, a camera at
// race height over the field of effects.
struct Scene {
    std::filesystem::path folder;
    Scene()
    {
        folder = std::filesystem::temp_directory_path() / ("sfx_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        vemko_reset();
        vemko_set_step_mode(true);
        open_graphics(folder);
        GameDrawState_Reset();
        Draw_InitDrawStates();
        camera_reset();
        camera_get_camera()->position = {0, 6, 12};
        camera_get_camera()->target = {0, 2, -30};
        camera_compute_camera_matrix();
        os_srand(3);
    }
    ~Scene()
    {
        vemko_reset();
        std::filesystem::remove_all(folder);
    }
};

particle_texture_t s_particleTextures[5] = {
    {"snow1.vrk", 0}, {"snow2.vrk", 0}, {"smoke1.vrk", 0}, {"spark1.vrk", 0}, {nullptr, 0}};

// Spray-like motion: drift, grow, fade; the life never runs out while the benchmark runs.
void spray_update(particle_t *p)
{
    p->position.x += p->velocity.x;
    p->position.y += p->velocity.y;
    p->position.z += p->velocity.z;
    p->velocity.y -= 0.001f;
    p->scale.x = p->scale.y = p->scale.z = p->scale.x * p->scale_rate;
    p->alpha *= p->alpha_rate;
    p->spin += p->spin_rate;
    p->life += 1;
}

// count particles in a spray field ahead of the camera, half-sizes from 0.1 to `size`.
void make_particles(int count, float size)
{
    particle_load_textures(s_particleTextures, CONTEXT);
    particle_start();
    for (int i = 0; i < count; i++) {
        Vector at = {(float)(os_rand() % 200 - 100) / 10, (float)(os_rand() % 60) / 10, -(float)(os_rand() % 300) / 10};
        Vector velocity = {0.0001f * (os_rand() % 21 - 10), 0, 0};
        particle_t *p = particle_create(nullptr, spray_update, nullptr, &s_particleTextures[i % 4], 0, &at, &velocity,
                                        nullptr);
        p->life = 100;
        p->scale.x = p->scale.y = p->scale.z = 0.1f + size * (os_rand() % 100) / 100;
        p->scale_rate = 1.0f;
        p->alpha_rate = 1.0f;
        p->spin_rate = (float)(i % 3);
        p->no_spin = i % 2;
        p->additive = i % 7 == 0;
    }
}

blizzard_texture_t s_flakes[5] = {
    {"flake1.vrk", 0, 1}, {"flake2.vrk", 0, 3}, {"flake3.vrk", 0, 4}, {"flake4.vrk", 0, 6}, {nullptr, 0, 0}};

void make_blizzard(float density)
{
    blizzard_load_textures(s_flakes, CONTEXT);
    blizzard_init(1500);
    const float box[6] = {-15, -2, -40, 15, 12, 2};
    blizzard_set_box(box);
    const Vector centre = {0, 0, 0};
    blizzard_set_center(&centre);
    blizzard_set_floor(-5.0f);
    blizzard_set_density(density);
    vemko_step(1);
}

void BM_Particles(benchmark::State &state)
{
    Scene scene;
    const int count = (int)state.range(0);
    make_particles(count, count == 1000 ? 0.3f : 0.6f);
    for (auto _ : state) {
        clear();
        vemko_step(1);
        particle_draw(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * count);
    particle_stop();
}

void BM_Blizzard(benchmark::State &state)
{
    Scene scene;
    make_blizzard((float)state.range(0) / 1500);
    for (auto _ : state) {
        clear();
        vemko_step(1);
        blizzard_draw(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * blizzard_get_active_count());
    blizzard_stop();
}

#ifdef SFX_NULL_GLIDE
// 256 pieces in flight: the motion and matrix of each (their drawing is the object drawing's).
void BM_ExplosionPieces(benchmark::State &state)
{
    Scene scene;
    static GeolibObject object;
    explod3d_setup_t setup{};
    setup.scale = 1.0f;
    setup.scale_decay = 0.98f;
    setup.position_spread = 2.0f;
    setup.velocity_spread = 0.3f;
    setup.spin_spread = 0.1f;
    setup.ground = 0.0f;
    setup.bounce = 0.5f;
    setup.gravity = 0.02f;
    setup.drag = 0.99f;
    setup.name = "bench";
    explod3d_start();
    int passes = 0;
    for (auto _ : state) {
        if (passes++ % 400 == 0) {
            state.PauseTiming();
            explod3d_stop();
            explod3d_start();
            setup.min_life = setup.max_life = 512;
            for (int i = 0; i < EXPLOD3D_MAX_PIECES; i++)
                explod3d_create(&setup, &object, nullptr);
            state.ResumeTiming();
        }
        vemko_step(1);
    }
    state.SetItemsProcessed(state.iterations() * EXPLOD3D_MAX_PIECES);
    explod3d_stop();
}
BENCHMARK(BM_ExplosionPieces)->Unit(benchmark::kMicrosecond);

// Two sheets for each of 12 sleds and one ski trail each, every slot live.
void BM_SheetsAndTrails(benchmark::State &state)
{
    Scene scene;
    static sheet_t sheets[24];
    static trail_ribbon_t trails[12];
    static Vector parents[12];
    for (int s = 0; s < 12; s++) {
        parents[s] = {(float)(s - 6), 0, -10 - (float)s * 2};
        trail_create(&trails[s], 300, 1);
        for (int q = 0; q < TRAIL_QUADS; q++) {
            trail_quad_t quad{};
            quad.life = 1000000;
            for (int c = 0; c < 4; c++)
                quad.corner[c] = {parents[s].x + (c < 2 ? -0.3f : 0.3f), 0, parents[s].z - q * 0.25f - (c % 3 ? 0.25f : 0)};
            quad.alpha = 1.0f;
            trail_add_quad(&trails[s], &quad);
        }
    }
    for (int s = 0; s < 24; s++) {
        sheet_create(&sheets[s], 505, 1);
        for (int k = 0; k < SHEET_SEGMENTS; k++) {
            sheet_segment_t seg{};
            seg.life = 1000000;
            seg.axis_u = {0.5f, 0, 0};
            seg.axis_v = {0, 0.3f, 0.1f};
            seg.parent = &parents[s / 2];
            seg.scale_u = seg.scale_v = 1.0f;
            seg.alpha = 0.8f;
            seg.color = 0xFFFFFF;
            sheet_add_segment(&sheets[s], &seg);
        }
    }
    for (auto _ : state) {
        vemko_step(1);
        for (sheet_t &s : sheets)
            sheet_draw(&s);
        for (trail_ribbon_t &t : trails)
            trail_draw(&t);
    }
    sheet_stop();
    trail_stop();
}
BENCHMARK(BM_SheetsAndTrails)->Unit(benchmark::kMicrosecond);

// The sled effects of 12 sleds driving up the sample track side by side, a frame each: the
// updates the sled code makes (shadow, two side and three trail spews, ski trail, two sheets,
// tail light), the effects' processes, and the draws (shadow, spews, trail, sheets, headlight
// wash), at race distances with every headlight on. Aim: under 0.2 ms.
struct SledEffects {
    static constexpr float START = 100.0f, STEP = 0.6f;
    static constexpr int LAP = 300; // frames before the field goes back to the start
    snow_ship_t ships[MAX_ENTITIES]{};
    // Where each sled stands and what lies a unit ahead of it, each frame of a lap, and the
    // camera's place and aim: worked out before the timing.
    Vector at[LAP][MAX_ENTITIES], ahead[LAP][MAX_ENTITIES], eye[LAP], aim[LAP];
    int32_t sector[LAP][MAX_ENTITIES];
    Vector tread[MAX_ENTITIES][2];
    Vector sheet_velocity = {0, 0.05f, 0.04f}, sheet_u = {0.35f, 0, 0}, sheet_v = {0, 0.3f, 0};
    ObjlibObject body;

    explicit SledEffects(const std::filesystem::path &folder)
    {
        mktrack_write_all(folder.string());
        mksled_write_all(folder.string());
        mkfx_write_all(folder.string());
        vemko_set_game_folder(folder.c_str());
        scene_fixture_init();
        Geolib_SetTextureContext(CONTEXT);
        Miff_LoadFile("lvl1");
        Miff_ProcessChunks();
        Pathlib_SetCurrentPath(Pathlib_FindPath("lvl1pth"));
        const std::string sectors = mktrack_sector_text(0);
        sectorm_parse_sector_file(1, sectors.data(), sectors.size());
        sectorm_system_init(0);
        for (int m = 0; snship_model_files[m]; m++)
            if (m % (SNSHIP_FILE_LODS + 1) == SNSHIP_FILE_LODS) { // the shadows
                Miff_LoadFile(snship_model_files[m]);
                Miff_ProcessChunks();
            }
        Geolib_LoadTexturesList(CONTEXT);
        headlight_load();
        Spew_LoadTextures();
        sntrail_load();
        snsheet_load();
        headlight_start();
        Spew_Init();
        Objlib_InitObject(&body);
        for (int e = 0; e < MAX_ENTITIES; e++) {
            snow_ship_t &ship = ships[e];
            ship.entity = e;
            snshadow_create(snship_model_files[(e % SNSHIP_LOADED_MODELS) * (SNSHIP_FILE_LODS + 1) + SNSHIP_FILE_LODS],
                            &ship);
            Spew_SideSpewCreate(&ship.side_spew[0]);
            Spew_SideSpewCreate(&ship.side_spew[1]);
            Spew_TrailSpewCreate(&ship.trail_spew, 32, 1.0f, 0);
            Spew_TrailSpewCreate(&ship.tread_spew[0], 24, 1.5f, 1);
            Spew_TrailSpewCreate(&ship.tread_spew[1], 24, 1.5f, 1);
            sntrail_create(&ship.trail, 0.25f, 0.0134f, 60, 1.0f, 1.0f);
            for (snsheet_t &sheet : ship.sheet)
                snsheet_create(&sheet, 0.25f, 0.05f, 0.075f, 0.035f, 0.05f, 10, 255.0f, 255.0f);
            headlight_create(&ship, "", 0);
            ship.headlight.intensity = 1.0f;
            ship.sector_list = 1;
        }
        sectorm_set_ship(&ships[0]);
        for (int f = 0; f < LAP; f++) {
            float along = START + STEP * static_cast<float>(f);
            eye[f] = mktrack_point(0, 0.0f, along - 10.0f, 4.0f);
            aim[f] = mktrack_point(0, 0.0f, along + 10.0f, 0.0f);
            for (int e = 0; e < MAX_ENTITIES; e++) {
                float across = -16.5f + 3.0f * static_cast<float>(e), d = along + static_cast<float>(e % 3);
                at[f][e] = mktrack_point(0, across, d, 0.0f);
                ahead[f][e] = mktrack_point(0, across, d + 1.0f, 0.0f);
                sector[f][e] = Pathlib_GetNearestSector(&at[f][e]);
            }
        }
    }
    ~SledEffects()
    {
        snshadow_remove();
        for (snow_ship_t &ship : ships)
            headlight_remove(&ship);
        sheet_stop();
        trail_stop();
        Spew_Exit();
        Pathlib_ClearCurrentPath();
        Miff_FreeAll();
        Tracklib_FreeAll();
        Gridlib_FreeAll();
    }

    // The camera and the sleds at frame f of the lap: in their lanes on the snow, facing along
    // the track.
    void place(int f)
    {
        CameraInfo *cam = camera_get_camera();
        cam->position = eye[f];
        cam->target = aim[f];
        camera_compute_camera_matrix();
        for (int e = 0; e < MAX_ENTITIES; e++) {
            snow_ship_t &s = ships[e];
            const Vector &p = at[f][e];
            s.prev_position = s.position;
            s.prev_forward = s.forward;
            s.position = s.ground_hit = s.ground.ground_point = p;
            s.up = s.ground.normal = {0, 1, 0};
            Vector w = {ahead[f][e].x - p.x, 0, ahead[f][e].z - p.z};
            math_vector_normalize(&w);
            s.forward = w;
            s.side = {w.z, 0, -w.x};
            s.matrix = {{s.side.x, 0, w.x, p.x, 0, 1, 0, p.y, s.side.z, 0, w.z, p.z, 0, 0, 0, 1}};
            s.sector = sector[f][e];
            s.camera_distance2 = math_vector_distance2(&eye[f], &p);
        }
    }

    Vector on_sled(const snow_ship_t &s, float x, float y, float z) const
    {
        return {s.position.x + s.side.x * x + s.forward.x * z, s.position.y + y,
                s.position.z + s.side.z * x + s.forward.z * z};
    }

    void update(int e, float distance)
    {
        snow_ship_t &s = ships[e];
        snshadow_update(&s);
        sntrail_update(&s.trail, &s.ground_hit, &s.side, 0.8f, 0.0f, distance * 0.05f, 1);
        for (int k = 0; k < 2; k++) {
            float side = k ? 1.0f : -1.0f;
            Vector a = on_sled(s, 0.55f * side, 0.05f, 0.7f), b = on_sled(s, 1.1f * side, 0.45f, 0.7f);
            Spew_SideSpewUpdate(&s.side_spew[k], 0, 0xF0F4FF, &a, &b, 0.8f, 0.8f, side);
            Vector ka = on_sled(s, 0.6f * side - 0.12f, 0.03f, 0.3f), kb = on_sled(s, 0.6f * side + 0.12f, 0.03f, 0.3f);
            Spew_TrailSpewUpdate(&s.tread_spew[k], 0, 0xFFFFFF, &ka, &kb, distance, 1);
            tread[e][k] = on_sled(s, 0.2f * side, 0.15f, -1.3f);
            snsheet_update(&s.sheet[k], &tread[e][k], &sheet_velocity, &sheet_u, &sheet_v, 0, 0.7f, 0.0f, 0.05f,
                           0xFFFFFF);
        }
        Vector ta = on_sled(s, -0.4f, 0.04f, -1.2f), tb = on_sled(s, 0.4f, 0.04f, -1.2f);
        Spew_TrailSpewUpdate(&s.trail_spew, 0, 0xFFFFFF, &ta, &tb, distance, 1);
        body.ownMatrix = s.matrix;
        headlight_update(&s, &body);
    }

    void draw()
    {
        Draw_IncFrameCounter();
        for (snow_ship_t &s : ships) {
            Draw_ObjectCallback(&s.shadow.object);
            Spew_TrailSpewDraw(&s.tread_spew[0]);
            Spew_TrailSpewDraw(&s.tread_spew[1]);
            Spew_TrailSpewDraw(&s.trail_spew);
            headlight_draw_track(&s);
            trail_draw(&s.trail.ribbon);
            sheet_draw(&s.sheet[0].effect);
            sheet_draw(&s.sheet[1].effect);
            Spew_SideSpewDraw(&s.side_spew[0]);
            Spew_SideSpewDraw(&s.side_spew[1]);
        }
    }
};

void BM_SledEffects(benchmark::State &state)
{
    Scene scene;
    auto fx = std::make_unique<SledEffects>(scene.folder); // too big for the stack
    int frame = 0;
    for (auto _ : state) {
        int f = frame % SledEffects::LAP;
        fx->place(f);
        for (int e = 0; e < MAX_ENTITIES; e++)
            fx->update(e, f ? SledEffects::STEP : 0.0f);
        vemko_step(1);
        fx->draw();
        frame++;
    }
}
BENCHMARK(BM_SledEffects)->Unit(benchmark::kMicrosecond);

// The weather process over the sample's weather points, the watched sled driving down the whole
// path, and the thrusters of 12 sleds of the kit's models with the smoke and sparks they emit,
// every sled changing level as a local one does and boosting again every 120 frames (ignite and
// burn, or burst and die down). Only these processes run: the particles and flakes they feed
// are the library's cost, measured above. Aim: under 0.05 ms.
void BM_WeatherAndThrusters(benchmark::State &state)
{
    Scene scene;
    auto fx = std::make_unique<SledEffects>(scene.folder);
    snship_init_skeletons();
    snship_load(); // the flame pieces
    snthrust_init();
    snfx_load_particle_textures();
    snfx_load_blizzard_textures();
    snfx_start();
    killall(BLIZZARD_PROCESS_CLASS, 0xFFFF);
    killall(PARTICLE_PROCESS_CLASS, 0xFFFF);
    sneaspp_init();
    for (const mkscript_weather_t &w : mkscript_weather) {
        EASScriptBlock block{};
        const float *v = w.values;
        block.pathpoint = {SNFX_WEATHER_GROUP, w.point, {}, {v[0], v[1], v[2], v[3], v[4]}};
        sneaspp_kind(SNEAS_KIND_OPEN, nullptr);
        sneaspp_kind(SNEAS_KIND_CLOSE, &block);
    }
    sneaspp_patch_EASPathpoint();
    fx->place(0);
    for (int e = 0; e < MAX_ENTITIES; e++) {
        snow_ship_t &s = fx->ships[e];
        s.type = SNSHIP_LOCAL;
        s.model = e % 6; // the models with flames
        s.boost_time = 2000.0f;
        snthrust_create(&s);
    }
    snow_ship_t *watched = snship_get_ship(snship_get_local_ship());
    int frame = 0;
    for (auto _ : state) {
        const int f = frame % SledEffects::LAP;
        state.PauseTiming();
        fx->place(f);
        const snow_ship_t &lead = fx->ships[0];
        watched->prev_position = watched->position;
        watched->position = lead.position;
        watched->velocity = {0.0f, 0.0f, -SledEffects::STEP};
        watched->ground_valid = 1;
        watched->ground_hit = lead.position;
        watched->track_progress = frame % MKTRACK_PATH_VERTS;
        if (frame % 120 == 0)
            for (int e = 0; e < MAX_ENTITIES; e++)
                snthrust_set_boost(&fx->ships[e], e % 2 ? 3 : 0);
        state.ResumeTiming();
        vemko_step(1);
        frame++;
    }
    vemko_reset();
    snfx_stop();
    sneaspp_kill();
    snthrust_exit();
}
BENCHMARK(BM_WeatherAndThrusters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Particles)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Blizzard)->Arg(1500)->Unit(benchmark::kMicrosecond);
#else
void BM_ClearOnly(benchmark::State &state)
{
    Scene scene;
    for (auto _ : state)
        clear();
}
BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Particles)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Blizzard)->Arg(750)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK_MAIN();
