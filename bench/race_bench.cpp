// One whole frame of the sample race (the race_view fixture: track 1 with its scripts, background,
// fog and mist, twelve drones, the race camera behind drone 0): the process pass and the draw
// list. Built twice: through the graphics-object library loaded by name and the rasterizer
// (race_bench), and on a null Glide under a graphics-object table with just the texture and
// draw-list calls the race makes (race_null_bench: the game's own cost). Besides the plain race:
// the start with every sled boosting in the densest snow, every sled's effects with the lights
// on, and an explosion in view in every frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <string>
#include <unistd.h>
#include <vector>

#include "blizzard.h"
#include "camera.h"
#include "drstate.h"
#include "glide.h"
#ifndef RACE_NULL_GLIDE
#include "glide/grhost.h"
#include "os/ospng.h"
#endif
#include "headlight.h"
#include "mathlib.h"
#include "miff.h"
#include "mkpup.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_list.h"
#include "race_view.h"
#include "snatomsb.h"
#include "sneaspp.h"
#include "snfog.h"
#include "snfx.h"
#include "snpup.h"
#include "snship.h"
#include "snthrust.h"
#include "tracklib.h"

namespace
{

constexpr int32_t TRACK = 0;
constexpr int SETTLE_FRAMES = 120; // after the fly-in: the drones spread down the track
constexpr int32_t START_BOOST_LEVEL = 3;
constexpr float BALL_RUN_UP = 3.0f; // behind its target: the ball strikes in its first steps
constexpr float EXPLOSION_REACH = 60.0f; // ahead of the camera
constexpr float MID_VIEW = 0.5f;          // across per unit ahead: well inside the screen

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

// RACE_BENCH_SHOTS=DIR: the last measured frame of each benchmark as DIR/<scene>.png, to see what
// was measured.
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

// Every path point of the group with its first value at 1: the weather's density, the
// headlights' intensity, all along the track.
void raise_pathpoints(int32_t group)
{
    const PathInfo *path = Pathlib_GetCurrentPath();
    for (int32_t v = 0; path && v < path->numVerts; v++)
        if (EASPathpoint *p = sneas_find_EASPathpoint(v, group))
            p->floats[0] = 1.0f;
}

// Every sled's thrusters, as race set-up starts them (the race view runs the weather).
bool start_thrusters(const std::string &)
{
    snthrust_init();
    for (int32_t e = 0; e < MAX_ENTITIES; e++)
        if (snow_ship_t *ship = snship_get_ship(e))
            snthrust_create(ship);
    return true;
}

bool start_boosting_in_snow(const std::string &folder)
{
    raise_pathpoints(SNFX_WEATHER_GROUP);
    return start_thrusters(folder);
}

// Every sled at the start boost's level, its flames and smoke at full length.
void boost_all()
{
    for (int32_t e = 0; e < MAX_ENTITIES; e++)
        if (snow_ship_t *ship = snship_get_ship(e))
            snthrust_set_boost(ship, START_BOOST_LEVEL);
}

// Every light path point at intensity 1, so the lights forced on at creation stay on, besides
// the shadows, sprays, ski trails and sheets the sleds make, and their thrusters.
bool start_sled_effects(const std::string &folder)
{
    raise_pathpoints(HEADLIGHT_PATHPOINT_KIND);
    return start_thrusters(folder);
}

Vector s_blast; // where the last ball was thrown
bool s_blast_live;
int32_t s_balls; // thrown in the measured frames

// The power-up geometry (the balls and their pieces) as the game loads it for the whole run.
bool start_snowballs(const std::string &folder)
{
    if (!mkpup_write_all(folder))
        return false;
    snpup_load();
    snatomsb_init();
    s_blast_live = false;
    s_balls = 0;
    return snatomsb_get_slot(0)->object.geometry != nullptr;
}

// The point's distance in front of the camera and across its view.
float ahead_of_camera(const Vector &p)
{
    Vector d;
    math_vector_subtract(&d, &p, camera_get_eye_position());
    return -math_dot(&d, camera_get_view_vector());
}

float aside_of_camera(const Vector &p)
{
    Vector d;
    math_vector_subtract(&d, &p, camera_get_eye_position());
    return std::fabs(math_dot(&d, camera_get_right_vector()));
}

// The farthest sled within reach in the middle of the view that a ball can strike: the camera,
// as fast as the sleds, comes up to the explosion over its life.
snow_ship_t *sled_in_view()
{
    snow_ship_t *best = nullptr;
    float best_ahead = 0.0f;
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        snow_ship_t *ship = snship_get_ship(e);
        if (!ship || ship->type == SNSHIP_NONE || ship->flash_count != 0)
            continue;
        const float ahead = ahead_of_camera(ship->position);
        if (ahead > best_ahead && ahead < EXPLOSION_REACH && aside_of_camera(ship->position) < MID_VIEW * ahead) {
            best = ship;
            best_ahead = ahead;
        }
    }
    return best;
}

// Once the last explosion's light is out or the camera has passed it, and no ball flies, a ball
// (no thrower) from just behind the sled in view: it strikes that sled in its first steps.
void explode_in_view()
{
    if (s_blast_live && snatomsb_live_flares() > 0 && ahead_of_camera(s_blast) > 0.0f)
        return;
    for (int32_t i = 0; i < SNATOMSB_SLOTS; i++)
        if (snatomsb_get_slot(i)->life)
            return;
    snow_ship_t *target = sled_in_view();
    if (!target)
        return;
    Vector run_up;
    math_vector_scale_copy(&run_up, &target->forward, BALL_RUN_UP);
    math_vector_subtract(&s_blast, &target->position, &run_up);
    s_blast_live = snatomsb_launch(&s_blast, &target->forward, 0.0f, -1) != 0;
    s_balls += s_blast_live;
}

void stop_effects()
{
    snatomsb_exit();
    snthrust_exit();
}

// What a benchmark adds to the race view: the headlights forced on when the sleds are made, its
// start after set-up (false: skipped), whether the drones first race down the track, and its
// step before every measured frame.
struct race_scene_t {
    const char *shot;
    bool headlights;
    bool (*start)(const std::string &folder);
    bool settle;
    void (*step)();
};

const race_scene_t PLAIN_RACE = {"race", false, nullptr, true, nullptr};
const race_scene_t BOOSTING_IN_SNOW = {"start_boosting_in_snow", false, start_boosting_in_snow, false, boost_all};
const race_scene_t ALL_SLED_EFFECTS = {"all_sled_effects", true, start_sled_effects, true, nullptr};
const race_scene_t EXPLOSION = {"explosion", false, start_snowballs, true, explode_in_view};

void run_race(benchmark::State &state, const race_scene_t &scene)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("race_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    vemko_reset();
    vemko_set_step_mode(true);
    open_graphics();
    os_srand(1);
    if (scene.headlights)
        ::setenv("GAME_FORCE_HEADLIGHT_ON", "1", 1);
    const bool started = race_view_start(folder.string(), TRACK);
    if (scene.headlights)
        ::unsetenv("GAME_FORCE_HEADLIGHT_ON");
    if (!started) {
        state.SkipWithError("the sample kit could not be written");
        return;
    }
    if (scene.start && !scene.start(folder.string()))
        state.SkipWithError("the scene's data could not be loaded");
#ifndef RACE_NULL_GLIDE
    grhost_draw_threads((int)state.range(0));
#endif
    race_view_fly_in(frame);
    for (int i = 0; scene.settle && i < SETTLE_FRAMES; i++)
        frame();
#ifndef RACE_NULL_GLIDE
    grhost_take_slow_states();
#endif
    for (auto _ : state) {
        if (scene.step)
            scene.step();
        frame();
    }
    report_slow_states(state);
    state.counters["flakes"] = blizzard_get_active_count();
    if (scene.step == explode_in_view)
        state.counters["balls"] = s_balls;
    write_shot(scene.shot);
    stop_effects();
    race_view_stop(TRACK);
    GameDrawState_Shutdown();
    Miff_FreeAll();
    Tracklib_FreeAll();
    vemko_reset();
    std::filesystem::remove_all(folder);
}

// Through the rasterizer at 1, 2 and 4 drawing threads (the null Glide has none).
#ifdef RACE_NULL_GLIDE
#define RACE_BENCHMARK(f, frames) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(frames)
#else
#define RACE_BENCHMARK(f, frames) \
    BENCHMARK(f)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(frames)
#endif

void BM_RaceFrame(benchmark::State &state) { run_race(state, PLAIN_RACE); }
RACE_BENCHMARK(BM_RaceFrame, 600);

// Every sled's thrusters at the start boost's level in snow of density 1.
void BM_RaceStartBoostingInSnow(benchmark::State &state) { run_race(state, BOOSTING_IN_SNOW); }
RACE_BENCHMARK(BM_RaceStartBoostingInSnow, 120);

void BM_RaceFrameAllSledEffects(benchmark::State &state) { run_race(state, ALL_SLED_EFFECTS); }
RACE_BENCHMARK(BM_RaceFrameAllSledEffects, 120);

void BM_RaceExplosionFrame(benchmark::State &state) { run_race(state, EXPLOSION); }
RACE_BENCHMARK(BM_RaceExplosionFrame, 120);

} // namespace

BENCHMARK_MAIN();
