// One whole frame of the sample race (the race_view fixture: track 1 with its scripts, background,
// fog and mist, twelve drones, the race camera behind drone 0): the process pass and the draw
// list. Built twice: through the graphics-object library loaded by name and the rasterizer
// (race_bench), and on a null Glide under a graphics-object table with just the texture and
// draw-list calls the race makes (race_null_bench: the game's own cost).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <string>
#include <unistd.h>
#include <vector>

#include "drstate.h"
#include "glide.h"
#ifndef RACE_NULL_GLIDE
#include "glide/grhost.h"
#include "os/ospng.h"
#endif
#include "miff.h"
#include "os/osrand.h"
#include "pc/pexa/pexa.h"
#include "pc/vemko/vemko.h"
#include "pc/vemko/vemko_host.h"
#include "pexa_list.h"
#include "race_view.h"
#include "snfog.h"
#include "snfx.h"
#include "snship.h"
#include "snthrust.h"
#include "tracklib.h"

namespace
{

constexpr int32_t TRACK = 0;
constexpr int SETTLE_FRAMES = 120; // after the fly-in: the drones spread down the track
constexpr int32_t START_BOOST_LEVEL = 3;

#ifdef RACE_NULL_GLIDE
std::list<pexa_texture_t> s_textures;

pexa_texture_t *find_texture(const char *name, int)
{
    for (pexa_texture_t &t : s_textures)
        if (std::strcmp(t.name, name) == 0)
            return &t;
    return nullptr;
}

pexa_texture_t *load_texture(const char *name, int id, int tmu, int, int clamp_s, int clamp_t, int, int)
{
    if (pexa_texture_t *t = find_texture(name, id))
        return t;
    pexa_texture_t &t = s_textures.emplace_back();
    std::snprintf(t.name, sizeof t.name, "%s", name);
    t.id = static_cast<uint16_t>(id);
    t.handle = static_cast<uint32_t>(s_textures.size());
    t.format = GR_TEXFMT_RGB_565;
    t.tmu = tmu;
    t.width = t.height = 64;
    t.clamp_s = clamp_s;
    t.clamp_t = clamp_t;
    return &t;
}

pexa_texture_t *get_texture(uint32_t handle)
{
    for (pexa_texture_t &t : s_textures)
        if (t.handle == handle)
            return &t;
    return nullptr;
}

void open_graphics()
{
    static PexaInterface table;
    table.find_texture = find_texture;
    table.load_texture = load_texture;
    table.get_texture = get_texture;
    table.select_texture = [](uint32_t) {};
    table.delete_textures = [](int, int) {};
    table.delete_textures_by_id = [](int, int) {};
    table.add_draw_object = pexa_list_add;
    table.delete_draw_object = pexa_list_delete;
    table.delete_draw_object_by_id = [](int id) { pexa_list_delete_by_id(id, 0xFFFF); };
    table.delete_draw_objects_by_id = pexa_list_delete_by_id;
    table.get_list = pexa_list_get;
    table.set_background_color = [](uint32_t) {};
    table.set_clear_enable = [](int) {};
    table.set_draw_state = [](int, int) {};
    pexa_interface = &table;
}

// The process pass, then the draw list in order, as the library's frame runs them.
void frame()
{
    vemko_step(1);
    for (pexa_draw_object_t *e = static_cast<pexa_draw_object_t *>(pexa_list_get(PEXA_LIST_DRAW_OBJECTS)); e; e = e->next)
        if (!(e->word & PEXA_DRAW_HIDDEN))
            e->func(e->data);
}
#else
void open_graphics()
{
    pexa_interface = pexa_load_library("pexa.dll", nullptr);
    pexa_host_options_t options{1, 0, 1};
    pexa_interface->open(&options);
}

void frame() { pexa_interface->run_frames(1); }
#endif

// RACE_BENCH_SHOTS=DIR: the last measured frame as DIR/race.png and
// DIR/start_boosting_in_snow.png, to see what was measured.
void write_shot(const char *name)
{
#ifndef RACE_NULL_GLIDE
    const char *dir = std::getenv("RACE_BENCH_SHOTS");
    if (!dir)
        return;
    std::vector<uint8_t> rgb(GRHOST_WIDTH * GRHOST_HEIGHT * 3);
    grhost_front_rgb(rgb.data());
    os_png_write(std::string(dir) + "/" + name + ".png", rgb.data(), GRHOST_WIDTH, GRHOST_HEIGHT);
#else
    (void)name;
#endif
}

// The states the rasterizer drew one pixel at a time during the measured frames, per frame.
void report_slow_states(benchmark::State &state)
{
#ifndef RACE_NULL_GLIDE
    std::string states = grhost_take_slow_states();
    std::fprintf(stderr, "triangles drawn per pixel over %lld frames, by state:\n%s", (long long)state.iterations(),
                 states.empty() ? "(none)\n" : states.c_str());
#else
    (void)state;
#endif
}

// Every sled's thrusters, as race set-up starts them (the race view runs the weather).
void start_effects()
{
    snthrust_init();
    for (int32_t e = 0; e < MAX_ENTITIES; e++)
        if (snow_ship_t *ship = snship_get_ship(e))
            snthrust_create(ship);
}

void stop_effects() { snthrust_exit(); }

// Every sled at the start boost's level, its flames and smoke at full length.
void boost_all()
{
    for (int32_t e = 0; e < MAX_ENTITIES; e++)
        if (snow_ship_t *ship = snship_get_ship(e))
            snthrust_set_boost(ship, START_BOOST_LEVEL);
}

// The race from the end of the fly-in: settled down the track, or (with effects) at the start
// with every sled boosting in the snowfall.
void run_race(benchmark::State &state, bool effects)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("race_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    vemko_reset();
    vemko_set_step_mode(true);
    open_graphics();
    os_srand(1);
    if (!race_view_start(folder.string(), TRACK)) {
        state.SkipWithError("the sample kit could not be written");
        return;
    }
    if (effects)
        start_effects();
    race_view_fly_in(frame);
    for (int i = 0; !effects && i < SETTLE_FRAMES; i++)
        frame();
#ifndef RACE_NULL_GLIDE
    grhost_take_slow_states();
#endif
    for (auto _ : state) {
        if (effects)
            boost_all();
        frame();
    }
    report_slow_states(state);
    write_shot(effects ? "start_boosting_in_snow" : "race");
    if (effects)
        stop_effects();
    race_view_stop(TRACK);
    GameDrawState_Shutdown();
    Miff_FreeAll();
    Tracklib_FreeAll();
    vemko_reset();
    std::filesystem::remove_all(folder);
}

void BM_RaceFrame(benchmark::State &state) { run_race(state, false); }
BENCHMARK(BM_RaceFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_RaceStartBoostingInSnow(benchmark::State &state) { run_race(state, true); }
BENCHMARK(BM_RaceStartBoostingInSnow)->Unit(benchmark::kMillisecond)->Iterations(120);

} // namespace

BENCHMARK_MAIN();
