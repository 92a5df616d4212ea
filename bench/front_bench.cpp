// One race frame of the race screen with twelve sleds: a process pass of the HUD (needle, health,
// blinks, map and radar), the race position and eleven remote locators, on the graphics library
// itself (headless) with mkdata's sample images; once without the frame's drawing, once with it
// (the sprites over a cleared screen, through the rasterizer).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "camera.h"
#include "drstate.h"
#include "geolib.h"
#include "mainlib.h"
#include "mkhud.h"
#include "os/osrand.h"
#include "pexa/pexa.h"
#include "pexa/pexa_fonts.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sndraw.h"
#include "sngame.h"
#include "snhud.h"
#include "snmsg.h"
#include "snplace.h"
#include "snremloc.h"
#include "snselect.h"
#include "snship.h"

PexaInterface *pexa_table();
void pexa_reset();

namespace
{
constexpr uint32_t CONTEXT = 1322;

struct player_object rider;

// The sleds spread ahead of the camera along -z, the local one first; drones and one linked player.
void place_sleds()
{
    for (auto &row : entity_roster)
        row = {SNSHIP_NONE, 0, 0};
    snship_init();
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        int32_t type = e == 0 ? SNSHIP_LOCAL : e == 1 ? SNSHIP_REMOTE : SNSHIP_DRONE;
        entity_roster[e] = {type, 0, 0};
        snow_ship_t *s = snship_get_ship(e);
        s->type = type;
        s->entity = e;
        s->position = {4.0f * static_cast<float>(e % 3) - 4.0f, 0.0f, -12.0f * static_cast<float>(e)};
        s->heading = 180.0f;
        s->velocity = {0.0f, 0.0f, -1.0f};
        s->track_progress = 60 - e;
    }
    rider = {};
    rider.health = 70.0f;
    rider.snowballs = 5;
    snship_get_ship(0)->player = &rider;
}

bool start(const std::string &game)
{
    if (!mkhud_write_all(game))
        return false;
    vemko_reset();
    vemko_set_step_mode(true);
    vemko_set_game_folder(game.c_str());
    pexa_reset();
    pexa_interface = pexa_table();
    pexa_host_options_t options{1, 0, 1};
    if (pexa_interface->open(&options) != 1)
        return false;
    for (auto [font, id] : {std::pair{&pexa_font_HT12, 4}, {&pexa_font_HT14, 5}, {&pexa_font_HT18, 6},
                            {&pexa_font_HT32, 7}})
        if (!pexa_load_font(font, id))
            return false;
    screen_width = 640;
    screen_height = 480;
    Geolib_SetTextureContextBase(CONTEXT);
    GameDrawState_Init();
    Draw_InitDrawStates();
    os_srand(1);
    sngame_set_track_index(0);
    sngame_set_game_state(GS_RACE);
    place_sleds();
    camera_reset();
    CameraInfo *c = camera_get_camera();
    c->position = {0, 3, 10};
    c->target = {0, 3, 0};
    c->distanceScale = 1.0f;
    camera_compute_camera_matrix();
    snhud_load_textures();
    snmsg2_load_textures();
    snremloc_load_textures();
    snmsg_init();
    snhud_start();
    snplace_start();
    snremloc_start();
    for (int32_t e = 1; e < MAX_ENTITIES; e++)
        snremloc_create(e, &snship_get_ship(e)->position, e == 1 ? 0 : 1, e);
    vemko_step(120); // past the locators' fade-in and the place's holds
    // What the pass is to do: the HUD running, twelve racers placed, every locator made and shown.
    int32_t shown = 0;
    for (int32_t e = 1; e < MAX_ENTITIES; e++) {
        const snremloc_t *l = snremloc_get(e);
        shown += l && l->sprite && !(l->sprite->flags & PEXA_SPRITE_HIDDEN);
    }
    return existp(SNHUD_CLASS, 0xFFFF) && snplace_get_racer_count() == MAX_ENTITIES && shown == MAX_ENTITIES - 1;
}

void stop()
{
    snremloc_stop();
    snplace_stop();
    snmsg_stop();
    snhud_stop();
    GameDrawState_Shutdown();
    pexa_reset();
    vemko_reset();
}

// `frame` runs one frame: a process pass, or a pass and the drawing of the frame.
template <void (*Frame)()>
void race_screen(benchmark::State &state)
{
    char dir[] = "/tmp/front_bench_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    if (!start(dir)) {
        state.SkipWithError("the race screen did not start");
    } else {
        int frame = 0;
        for (auto _ : state) {
            // The sleds move on, so the needle, the blips and the markers change every frame.
            for (int32_t e = 0; e < MAX_ENTITIES; e++)
                snship_get_ship(e)->position.z -= 0.5f + 0.01f * static_cast<float>((e + frame) % 7);
            Frame();
            frame++;
        }
    }
    stop();
    std::filesystem::remove_all(dir);
}

void pass() { vemko_step(1); }
void pass_and_draw() { pexa_interface->run_frames(1); }

void BM_RaceScreenPass(benchmark::State &state) { race_screen<pass>(state); }
void BM_RaceScreenFrameDrawn(benchmark::State &state) { race_screen<pass_and_draw>(state); }
BENCHMARK(BM_RaceScreenPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceScreenFrameDrawn)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
