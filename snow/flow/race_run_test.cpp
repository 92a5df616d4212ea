// Whole races of the game in one process, in step mode on the sample cabinet: the fast start on
// several tracks, and a field of twelve sleds from the grid through the first minute of racing,
// checked through the sled records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "iolib/vboard.h"
#include "mkgame.h"
#include "vemko/vemko.h"
#include "race_harness.h"
#include "sectorm.h"
#include "sntest.h"
#include "sncol.h"
#include "sngame.h"
#include "snai.h"
#include "snatomsb.h"
#include "snplayer.h"
#include "snpup.h"
#include "snphysic.h"
#include "snselect.h"
#include "snship.h"
#include "snsnd.h"
#include "snshipctl.h"
#include "sntimer.h"
#include "track.h"

namespace
{
constexpr int TO_RACE_FRAMES = 900; // power-on, the loading screen, the fly-in and the countdown

// What select leaves for the race: the track, the local player in row 0 and drones or nobody in
// the other rows, a middle difficulty.
void choose(int32_t track, int32_t others)
{
    snselect_set_race_difficulty(0.5f, 1.0f);
    sngame_set_track_index(track);
    snship_set_roster_entry(0, SNSHIP_LOCAL, 0, 0);
    for (int32_t e = 1; e < MAX_ENTITIES; e++)
        snship_set_roster_entry(e, others, e % SNSHIP_MODELS, e % SNSHIP_MODELS);
}

bool on_the_ground(const snow_ship_t *ship)
{
    return ship->ground.vert_state == SNPHYSIC_GROUND && std::fabs(ship->position.y - ship->ground.ground_point.y) < 1e-3f;
}

bool in_contact(const snow_ship_t *a, const snow_ship_t *b)
{
    float depth;
    return sncol_contact_test(&a->position, &a->forward, SNCOL_BASE_RADIUS, SNCOL_STRETCH, &b->position, &b->forward,
                              SNCOL_BASE_RADIUS, SNCOL_STRETCH, &depth) != 0;
}

int32_t drawn_vertices()
{
    int32_t vertices = 0;
    for (int e = 0; e < MAX_ENTITIES; e++) {
        const snow_ship_t *ship = snship_get_ship(e);
        auto *set = static_cast<const snship_model_set_t *>(ship->lod_table.entry[ship->lod].data);
        vertices += set->lod_data.num_verts;
    }
    return vertices;
}
// The values the sound layer gave one audio command since the log's entry `from`: the first
// number after the command's text, one a call.
std::vector<int> logged_values(size_t from, const char *command)
{
    std::vector<int> values;
    const std::vector<std::string> &log = sntest_log();
    const std::string prefix = command;
    for (size_t i = from; i < log.size(); i++)
        if (log[i].rfind(prefix, 0) == 0)
            values.push_back(std::stoi(log[i].substr(prefix.size())));
    return values;
}
} // namespace

// The fast start on the first, second and last tracks: every sector file read, the track's own
// lists in use, its ramp textures cycling, and the race running.
TEST(RaceRun, FastStartLoadsTheChosenTrack)
{
    for (int32_t track : {0, 1, 19}) {
        SCOPED_TRACE(track);
        RaceHarness game;
        choose(track, SNSHIP_NONE);
        game.set_env("GAME_FAST_START", "1");
        game.set_env("SELECT_SKIP", "1");
        game.set_env("SELECT_TRACK", std::to_string(track + 1).c_str()); // counted from 1
        game.start();
        ASSERT_TRUE(game.run_to(GS_RACE, TO_RACE_FRAMES));
        for (int32_t n = 1; n <= SECTORM_MAX_TRACKS; n++)
            EXPECT_GT(sectorm_get_track(n)->count, 0) << "sector file " << n;
        EXPECT_EQ(sngame_get_track_index(), track);
        EXPECT_TRUE(existp(TRACK_RAMP_CLASS, 0xFFFF));
        game.frames(60);
        EXPECT_EQ(sngame_get_raw_game_state(), GS_RACE);
    }
}

// What a race's records showed, frame by frame, of the riders, power-ups and attacks.
struct RaceTally {
    int32_t launches = 0, explosion_frames = 0;
    int32_t local_takes = 0, local_taking = 0, local_rewards = 0, drone_takes = 0;
    int32_t swings = 0, hits_given = 0, wipeouts = 0, recoveries = 0;
    int32_t reset_recoveries = 0; // back on a sled the reset put down again
    // Second frames running in which the riders' vertices passed the budget with detail left to
    // shed: the step runs once a frame, so a rider that shows or goes down after it waits a frame.
    int32_t lod_over = 0, over_run = 0;
    int32_t previous_life[SNATOMSB_SLOTS] = {};
    uint32_t taken[MAX_PUPS] = {};
    int32_t down[MAX_ENTITIES] = {};
};

// The local sled's rewards as the records hold them.
struct LocalRewards {
    int32_t power_boost, super_attacks, snowballs, shield_time;
    float boost_ms, health;
    explicit LocalRewards(const snow_ship_t *ship)
        : power_boost(ship->power_boost), super_attacks(ship->player->super_attacks),
          snowballs(ship->player->snowballs), shield_time(ship->shield_time), boost_ms(ship->physics.boost_ms), health(ship->player->health)
    {
    }
};

// Whether the power-up of `type` just taken shows in the rewards.
bool rewarded(int32_t type, const LocalRewards &before, const snow_ship_t *ship)
{
    const player_object *rider = ship->player;
    switch (type) {
    case PUP_POWER_BOOST: // boost time in reserve; the count of boosts starts again while none runs
        return (ship->physics.boost_ms > before.boost_ms || ship->physics.boost_ms == SNPHYSIC_BOOST_CAP_MS) &&
               (ship->power_boost == before.power_boost + 1 || ship->power_boost == 0);
    case PUP_SUPER_ATTACK:
        return rider->super_attacks == before.super_attacks + 1;
    case PUP_ATOMIC_SNOWBALL:
        return rider->snowballs == std::min(before.snowballs + 3, SNPLAYER_MAX_SNOWBALLS);
    case PUP_SHIELD:
        return ship->shield_time > before.shield_time;
    case PUP_HEALTH:
        return rider->health >= std::min(before.health + 67.0f, 100.0f) - 1.0f;
    default: // a trick award: the sled is given one to play
        return ship->trick >= 0 || ship->trick_state != 0;
    }
}

bool lod_exhausted(const player_object *p)
{
    return p->lod + 1 >= MAX_LODS || !p->hobj.lod_data[p->lod + 1];
}

// One frame of the records into the tally.
void tally_frame(RaceTally &t, const LocalRewards &before)
{
    for (int32_t n = 0; n < SNATOMSB_SLOTS; n++) {
        int32_t life = snatomsb_get_slot(n)->life;
        t.launches += life > t.previous_life[n];
        t.previous_life[n] = life;
    }
    t.explosion_frames += snatomsb_live_flares() > 0;
    for (int32_t n = 0; n < snpup_get_count(); n++) {
        const pup_record *pup = snpup_get_pup(n);
        uint32_t fresh = pup->taken_mask & ~t.taken[n];
        t.taken[n] = pup->taken_mask;
        if (fresh & 1u) {
            t.local_takes++;
            t.local_taking += pup->state == PUP_TAKING;
            t.local_rewards += rewarded(pup->type, before, snship_get_ship(0));
        }
        t.drone_takes += (fresh & ~1u) != 0;
    }
    int32_t vertices = 0;
    bool sheddable = false;
    int32_t swings = 0, given = 0, wipeouts = 0, recoveries = 0;
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        const player_object *p = snplayer_get_player_object(e);
        swings += p->swings;
        given += p->hits_given;
        wipeouts += p->wipeouts;
        recoveries += p->recoveries;
        if (p->state == SNPLAYER_STATE_DOWN)
            t.down[e] = 1;
        else if (t.down[e] && p->state == SNPLAYER_STATE_RIDING) {
            t.down[e] = 0;
            t.reset_recoveries += p->sled->recovery_timer > 0;
        }
        if (p->sled->hobj.flags & HOBJ_FLAG_ENABLED && !p->sled->rider_hide) {
            vertices += p->hobj.lod_data[p->lod] ? p->hobj.lod_data[p->lod]->num_verts : 0;
            sheddable = sheddable || (!lod_exhausted(p) && !p->forced_lod && p->type != SNSHIP_LOCAL);
        }
    }
    t.swings = swings;
    t.hits_given = given;
    t.wipeouts = wipeouts;
    t.recoveries = recoveries;
    t.over_run = vertices > SNPLAYER_LOD_BUDGET && sheddable ? t.over_run + 1 : 0;
    t.lod_over += t.over_run > 1;
}

// Twelve sleds from the grid of the first track, the local one driving itself (cycle mode) and
// the board pressing attack every 90 frames from GO (the cabinet's "attack.txt"): on the ground,
// the ones created on one spot apart a frame later, none touching when the race starts, within
// the vertex budget. By frame 1500 of the run the riders have swung and hit, the local sled has
// taken power-ups and been rewarded, and snowballs have flown and exploded (no super attack ring:
// cycle mode clears the local sled's buttons, and drones never take that power-up). Through a
// minute of racing the riders have wiped out and been put back on their reset sleds within their
// vertex budget, drones have taken power-ups, every drone follows its lines onward, none stays
// stuck past the physics' reset, and drone 6 keeps to its schedule.
TEST(RaceRun, TwelveSledsFromTheGridThroughAMinuteOfRacing)
{
    RaceHarness game;
    choose(0, SNSHIP_DRONE);
    game.set_env("GAME_FAST_START", "1");
    game.set_env("SELECT_SKIP", "1");
    game.set_env("SELECT_TRACK", "1"); // the first track, counted from 1
    game.set_env("GAME_CYCLE_MODE", "1");
    game.set_env("GAME_END", "0"); // the clock runs out before the minute does
    game.on_state = [](int32_t state) { // the whole grid, past the eight rows select fills
        if (state == GS_RACE_SETUP)
            choose(0, SNSHIP_DRONE);
    };
    ASSERT_TRUE(vboard_load_script_file((game.folder.game / MKGAME_ATTACK_SCRIPT).c_str()));
    game.start();
    int frame = 0; // of the run, as the host counts them
    auto step = [&] {
        game.frames(1);
        frame++;
    };
    while (frame < TO_RACE_FRAMES && snship_get_ship(MAX_ENTITIES - 1)->type != SNSHIP_DRONE)
        step(); // the race's set-up creates the sleds
    ASSERT_EQ(snship_get_ship(MAX_ENTITIES - 1)->type, SNSHIP_DRONE);
    step();
    const int coincident[][2] = {{6, 9}, {7, 10}, {7, 11}}; // one spot on the grid each
    for (const auto &p : coincident) {
        const Vector &a = snship_get_ship(p[0])->position, &b = snship_get_ship(p[1])->position;
        EXPECT_FALSE(a.x == b.x && a.z == b.z) << p[0] << " and " << p[1];
    }

    while (frame < TO_RACE_FRAMES && sngame_get_raw_game_state() != GS_RACE)
        step();
    ASSERT_EQ(sngame_get_raw_game_state(), GS_RACE);
    for (int i = 0; i < MAX_ENTITIES; i++) {
        const snow_ship_t *a = snship_get_ship(i);
        SCOPED_TRACE(i);
        EXPECT_TRUE(on_the_ground(a)) << a->position.y << " over " << a->ground.ground_point.y;
        ASSERT_NE(snplayer_get_player_object(i), nullptr);
        for (int j = i + 1; j < MAX_ENTITIES; j++)
            EXPECT_FALSE(in_contact(a, snship_get_ship(j))) << "with " << j;
    }
    int32_t vertices = drawn_vertices();
    EXPECT_LT(vertices, SNSHIP_VERTEX_BUDGET + 1);

    constexpr int RACING_FRAMES = 3600, RESET_FRAMES = 240, RUN_FRAMES = 1500;
    int32_t vertex_at_600[MAX_ENTITIES] = {}, stuck_run[MAX_ENTITIES] = {}, longest_stuck = 0;
    float pace_lo = 1e9f, pace_hi = -1e9f;
    RaceTally tally, run; // the whole minute; to the end of the run
    for (int racing = 1; racing <= RACING_FRAMES; racing++) {
        LocalRewards before(snship_get_ship(0));
        step();
        ASSERT_EQ(sngame_get_raw_game_state(), GS_RACE) << racing;
        tally_frame(tally, before);
        if (frame == RUN_FRAMES)
            run = tally;
        for (int e = 1; e < MAX_ENTITIES; e++) {
            snow_ship_t *ship = snship_get_ship(e);
            const ai_record *ai = ship->ai;
            ASSERT_NE(ai, nullptr);
            stuck_run[e] = ai->stuck ? stuck_run[e] + 1 : 0;
            longest_stuck = std::max(longest_stuck, stuck_run[e]);
            ASSERT_GE(ai->current_path, 0) << e;
            ASSERT_LT(ai->current_path, 3) << e;
            int32_t vertex = ai->paths[ai->current_path]->vertex;
            if (racing == 600)
                vertex_at_600[e] = vertex;
            if (racing == RACING_FRAMES) {
                EXPECT_GT(vertex, vertex_at_600[e]) << e;
            }
            if (e == 6 && racing >= 1800) {
                ai_think_context c;
                snai_build_context(ship, &c);
                pace_lo = std::min(pace_lo, c.pace_error);
                pace_hi = std::max(pace_hi, c.pace_error);
            }
        }
    }
    std::printf("drawn vertices at the start %d; longest stuck %d frames; drone 6 pace error from frame 1800: "
                "%.4f .. %.4f\n",
                vertices, longest_stuck, static_cast<double>(pace_lo), static_cast<double>(pace_hi));
    auto print = [](const char *when, const RaceTally &t) {
        std::printf("%s: %d launches, %d frames with a flare; the local sled took %d power-ups (%d shrinking into it, %d rewarded), "
                    "drones %d; %d swings, %d hits, %d wipeouts, %d recoveries (%d on a reset sled), %d second "
                    "frames over the riders' budget\n",
                    when, t.launches, t.explosion_frames, t.local_takes, t.local_taking, t.local_rewards, t.drone_takes, t.swings,
                    t.hits_given, t.wipeouts, t.recoveries, t.reset_recoveries, t.lod_over);
    };
    print("to frame 1500 of the run", run);
    print("the minute", tally);
    EXPECT_GT(run.launches, 0);
    EXPECT_GT(run.explosion_frames, 0);
    EXPECT_GT(run.local_takes, 0);
    EXPECT_EQ(run.local_taking, run.local_takes);
    EXPECT_EQ(run.local_rewards, run.local_takes);
    EXPECT_GT(run.swings, 0);
    EXPECT_GT(run.hits_given, 0);
    EXPECT_GT(tally.wipeouts, 0);
    EXPECT_GT(tally.reset_recoveries, 0);
    EXPECT_GT(tally.drone_takes, 0);
    EXPECT_EQ(tally.lod_over, 0);
    EXPECT_LE(longest_stuck, RESET_FRAMES);
    EXPECT_GT(pace_lo, -0.1f);
    EXPECT_LT(pace_hi, 0.1f);
}

// The race's sound: the tune fades in on its channel from 0 to 170 over 120 frames, and the
// engine's stream climbs while the throttle is open and falls back once it closes.
TEST(RaceRun, TheTuneFadesInAndTheEngineFollowsTheThrottle)
{
    RaceHarness game;
    choose(0, SNSHIP_NONE);
    game.set_env("GAME_FAST_START", "1");
    game.set_env("SELECT_SKIP", "1");
    game.start();
    ASSERT_TRUE(game.run_to(GS_RACE_START, TO_RACE_FRAMES));
    size_t from = sntest_log().size();
    ASSERT_TRUE(game.run_to(GS_RACE, TO_RACE_FRAMES));
    game.frames(120);
    std::vector<int> tune = logged_values(from, "audio_thunk_SetChannelsVolume(32, ");
    ASSERT_GE(tune.size(), 121u);
    EXPECT_EQ(tune.front(), 0);
    EXPECT_TRUE(std::is_sorted(tune.begin(), tune.begin() + 121));
    EXPECT_EQ(tune[120], 170);

    auto engine_level = [&](int frames) {
        size_t mark = sntest_log().size();
        game.frames(frames);
        std::vector<int> levels = logged_values(mark, "audio_thunk_SetStream(0, ");
        EXPECT_EQ(levels.size(), static_cast<size_t>(frames)); // one a frame
        return levels.empty() ? -1 : levels.back();
    };
    int idle = engine_level(60);
    vboard_set_analog(1, 1020);
    int open = engine_level(240);
    vboard_set_analog(1, 0);
    int closed = engine_level(240);
    std::printf("engine level idle %d, throttle open 4 s %d, closed 4 s %d\n", idle, open, closed);
    EXPECT_GT(open, idle + 50);
    EXPECT_LT(closed, open - 50);
}
