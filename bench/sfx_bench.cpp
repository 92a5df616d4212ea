// A busy frame of the effects library. Built twice: on a null Glide (sfx_bench: the library's
// own cost, update pass and draw) and on the rasterizer (sfx_raster_bench: particles and flakes
// of race sizes as the screen gets them, a depth-and-colour clear measured on its own).
#include "blizzard.h"
#include "camera.h"
#include "drstate.h"
#include "explod3d.h"
#include "glide.h"
#include "mkfx.h"
#include "os/osrand.h"
#include "particle.h"
#include "pc/pexa/pexa.h"
#include "pc/vemko/vemko_host.h"
#include "sheet.h"
#include "sndraw.h"
#include "trail.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

constexpr int CONTEXT = 3;

#ifdef SFX_NULL_GLIDE
std::deque<pexa_texture_t> s_textures;

pexa_texture_t *load_texture(const char *name, int, int, int, int, int, int, int)
{
    for (pexa_texture_t &t : s_textures)
        if (std::strcmp(t.name, name) == 0)
            return &t;
    pexa_texture_t &t = s_textures.emplace_back();
    std::strncpy(t.name, name, sizeof t.name - 1);
    t.handle = (uint32_t)s_textures.size();
    return &t;
}
pexa_texture_t *get_texture(uint32_t handle)
{
    return handle >= 1 && handle <= s_textures.size() ? &s_textures[handle - 1] : nullptr;
}
PexaHandle add_draw_object(const char *, uint16_t, int, int, void *, pexa_draw_func_t) { return nullptr; }

void open_graphics(const std::filesystem::path &)
{
    static PexaInterface table;
    table.load_texture = load_texture;
    table.get_texture = get_texture;
    table.select_texture = [](uint32_t) {};
    table.add_draw_object = add_draw_object;
    table.delete_draw_object = [](PexaHandle) {};
    table.delete_draw_object_by_id = [](int) {};
    table.delete_draw_objects_by_id = [](int, int) {};
    table.get_list = [](int) -> void * { return nullptr; };
    pexa_interface = &table;
}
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
