// Drone AI on the physics course with three drone paths (x 1, 5 and 9): difficulty, level and
// sled set-up, the drive step, the behaviour states against a scripted human, and drones racing
// round the sample track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>

#include "mktrack.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "scene_fixture.h"
#include "sectorm.h"
#include "sled_race.h"
#include "snai.h"
#include "sncntrl.h"
#include "sntest.h"
#include "snselect.h"
#include "sngame.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snpup.h"
#include "snshipctl.h"
#include "testlib.h"
#include "timer.h"
#include "track.h"

namespace
{
const uint32_t LAYOUT[CMOS_LAYOUT_WORDS] = {0, 0x8000, 64, 64, 100, 100, 0};
const adjustment_def_t DEFS[] = {{48, 0, 5, 2}, {-1, 0, 0, 0}};
void no_audits(FILE *) {}
int no_adjustments(FILE *) { return 0; }
void no_reset() {}
const cmos_setup_t SETUP = {no_audits, no_adjustments, no_reset, LAYOUT, DEFS, 1, 0};
constexpr int UNREADABLE = -1;

class AiTest : public SledRaceTest
{
  protected:
    void SetUp() override
    {
        SledRaceTest::SetUp();
        answers();
    }
    void TearDown() override
    {
        snai_exit();
        unsetenv("GAME_AI_DIFFICULTY");
        unsetenv("GAME_DRAW_AI_PATHS");
        sngame_history = {};
        SledRaceTest::TearDown();
    }
    static void answers(double difficulty = 0.5)
    {
        snselect_set_race_difficulty(difficulty, 1.0f);
    }
    // Drone paths "drone_p<n>" at these x along the course, a vertex every 2 from d 1.
    void drone_paths(const std::vector<float> &xs = {1.0f, 5.0f, 9.0f}, int first = 0)
    {
        std::vector<std::pair<uint32_t, mkscene_bytes>> chunks;
        for (size_t n = 0; n < xs.size(); n++)
            chunks.push_back({MIFF_TAG_PATH, sled_fixture_path("drone_p" + std::to_string(first + n), xs[n], 0.0f,
                                                               1.0f, 2.0f, 300)});
        ASSERT_EQ(load("ai_lvl1.mif", chunks), 0);
    }
    // The level with the drone paths (when given), then the sleds.
    void level(const std::vector<int32_t> &types, bool paths = true)
    {
        if (paths)
            drone_paths();
        snai_init(0);
        race(types);
        answers();
    }
    // A sled at (x, d) whose track progress is its path point, tracked on every drone path.
    snow_ship_t *at(int32_t entity, float x, float d)
    {
        snow_ship_t *ship = put(entity, x, d, 180.0f);
        for (int k = 0; k < AI_MAX_PATHS; k++)
            ai_follow[entity][k].vertex = -1;
        snai_update_sled_paths(ship);
        return ship;
    }
    static ai_think_context think(snow_ship_t *ship)
    {
        ai_think_context c;
        snai_build_context(ship, &c);
        snai_think(&c);
        return c;
    }
};

TEST_F(AiTest, DifficultyFromTheAdjustmentAndTheStreak)
{
    struct Row {
        int adjustment, streak;
        float stored, difficulty, pace;
    } rows[] = {
        {2, 1, 0.0f, 0.4f + 0.6f * 0.3333f, 0.96f}, // 0.19998 added
        {UNREADABLE, 0, 0.0f, 0.5f, 1.0f},
        {2, 2, 0.0f, 1.0f, 0.9f},
        {1, 3, 0.1f, 1.0f, 0.8f},
        {3, 0, -0.7f, 0.0f, 1.0f},
        {9, 0, 0.0f, 1.0f, 1.0f}, // 1.8 held to 1
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.adjustment * 10 + r.streak);
        vemko_reset();
        if (r.adjustment != UNREADABLE) {
            ASSERT_EQ(setup_cmos(&SETUP), 0);
            ASSERT_EQ(set_adjustment(48, r.adjustment), 0);
        }
        sngame_history.wins_in_row = r.streak;
        sngame_history.difficulty = r.stored;
        CapturedOutput out;
        float difficulty = -1.0f, pace = -1.0f;
        snai_compute_difficulty_from_history(&difficulty, &pace);
        EXPECT_FLOAT_EQ(difficulty, r.difficulty);
        EXPECT_FLOAT_EQ(pace, r.pace);
        bool warned = out.text().find("snai_compute_difficulty_from_history(): Unable to retrieve difficulty "
                                      "adjust\n") != std::string::npos;
        EXPECT_EQ(warned, r.adjustment == UNREADABLE);
    }
}

// The level's difficulty: the select pair with the track's bias, or the setting held to 1..99;
// the pace less 0.06 of the difficulty, and 0.92 of that when linked.
TEST_F(AiTest, LevelStartSetsDifficultyAndPace)
{
    struct Row {
        const char *setting;
        int linked;
        float difficulty, pace;
    } rows[] = {
        {nullptr, 0, 0.55f, 0.97f},
        {nullptr, 1, 0.55f, 0.97f * 0.92f},
        {"150", 0, 0.99f, 0.97f},
        {"-5", 0, 0.01f, 0.97f},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.setting ? r.setting : "none");
        if (r.setting)
            setenv("GAME_AI_DIFFICULTY", r.setting, 1);
        else
            unsetenv("GAME_AI_DIFFICULTY");
        snselect_set_test_race(r.linked, 0, 0);
        snai_init(0);
        EXPECT_FLOAT_EQ(ai_difficulty, r.difficulty);
        EXPECT_FLOAT_EQ(ai_pace_factor, r.pace);
        EXPECT_EQ(ai_catchup_enable, 1);
        EXPECT_EQ(ai_pup_index_enable, 1);
        snai_exit();
    }
}

// Paths are looked up by name for k = 0..7 only, appended in order; drawn when asked; gone
// with the level.
TEST_F(AiTest, DronePathsOfTheLevel)
{
    drone_paths({1, 2, 3, 4, 5, 6, 7, 8, 9});
    setenv("GAME_DRAW_AI_PATHS", "1", 1);
    snai_init(0);
    EXPECT_EQ(ai_drone_path_count, AI_MAX_PATHS);
    EXPECT_STREQ(snai_get_path(7)->name, "drone_p7");
    EXPECT_EQ(snai_get_path(8), nullptr);
    EXPECT_EQ(snai_get_path(-1), nullptr);
    int drawn = 0;
    for (const FakeDrawObject &o : fake_pexa().draw_objects)
        drawn += o.name == "path" && o.id == AI_DRAW_ID && o.order == AI_DRAW_ORDER;
    EXPECT_EQ(drawn, AI_MAX_PATHS + 1); // and the track's path
    snai_exit();
    EXPECT_EQ(snai_get_path(0), nullptr); // the file may be freed now
    for (const FakeDrawObject &o : fake_pexa().draw_objects)
        EXPECT_TRUE(o.name.empty());

    Miff_FreeFile("ai_lvl1.mif");
    drone_paths({1, 9}, 2); // "drone_p2", "drone_p3"
    snai_init(0);
    EXPECT_EQ(ai_drone_path_count, 2);
    EXPECT_STREQ(snai_get_path(0)->name, "drone_p2");
}

TEST_F(AiTest, LoadAndUnloadTheTracksFile)
{
    sngame_set_track_index(2);
    CapturedOutput out;
    snai_load();
    EXPECT_NE(out.text().find("snai_load(): file ai_lvl3 failed to load\n"), std::string::npos);
    write("AI_LVL3.MIF", mktrack_build_drones(2));
    snai_load();
    snai_init(2);
    EXPECT_EQ(ai_drone_path_count, MKTRACK_DRONE_PATHS);
    int files = Miff_GetFileCount();
    snai_unload();
    EXPECT_EQ(Miff_GetFileCount(), files - 1);
    EXPECT_EQ(snai_get_path(0), nullptr);
}

// Templates by sled number; the starting boost in ms, above the cap that added boost keeps.
TEST_F(AiTest, DroneRecordsFromTheTemplates)
{
    level(std::vector<int32_t>(MAX_ENTITIES, SNSHIP_DRONE));
    const float boost[] = {11000, 20000, 10000, 17500, 7500, 0};
    const int kinds[] = {2, 2, 2, 2, 1, 2, 0, 0, 1, 0, 0, 0};
    for (int e = 0; e < MAX_ENTITIES; e++) {
        SCOPED_TRACE(e);
        const snow_ship_t *ship = snship_get_ship(e);
        const ai_record *ai = ship->ai;
        ASSERT_NE(ai, nullptr);
        EXPECT_EQ(ai->kind, kinds[e]);
        EXPECT_GE(ai->current_path, 0);
        EXPECT_LT(ai->current_path, 3);
        EXPECT_GE(ai->refill_count, 900);
        EXPECT_LT(ai->refill_count, 1050);
        EXPECT_EQ(ai->paths[1], &ai_follow[e][1]);
        if (e < 6) {
            EXPECT_EQ(ship->physics.boost_ms, boost[e]);
            EXPECT_EQ(ship->physics.boost_target, e == 5 ? 1.0f : 1.3f);
        }
    }
    EXPECT_FLOAT_EQ(snship_get_ship(9)->ai->time_scale, 1.55f);
    EXPECT_FLOAT_EQ(snship_get_ship(2)->ai->pity_throttle, 0.3f);

    race({SNSHIP_LOCAL});
    EXPECT_EQ(snship_get_ship(0)->ai->kind, 0);
    EXPECT_EQ(snship_get_ship(0)->ai->time_scale, 0.0f);
    EXPECT_EQ(snship_get_ship(0)->physics.boost_ms, 0.0f);
}

// Without drone paths every drone has no current path, runs no schedule and still steers along
// the track, attacks and finishes by its progress.
TEST_F(AiTest, WithoutDronePathsDronesFollowTheTrack)
{
    level({SNSHIP_DRONE, SNSHIP_DRONE}, false);
    snow_ship_t *a = at(0, 9.0f, 20.0f), *b = at(1, 10.0f, 20.5f);
    ai_record *ai = a->ai;
    EXPECT_EQ(ai->current_path, -1);
    sled_race_clock(200000);
    ai->melee_count = 1;
    os_srand(3);
    bool fired = false;
    for (int i = 0; i < 200 && !fired; i++) {
        ai->melee_count = 1;
        sncntrl_drone_controls(a);
        fired = ai->buttons & AI_FIRE_BUTTON;
    }
    EXPECT_TRUE(fired);
    // The rider sees the press: fire now, not in the previous frame's copy; a frame later the
    // copy holds it.
    EXPECT_EQ(a->controls.buttons & AI_FIRE_BUTTON, AI_FIRE_BUTTON);
    EXPECT_EQ(a->controls.prev_buttons & AI_FIRE_BUTTON, 0u);
    EXPECT_EQ(snplayer_button_pressed(a->controls.buttons, a->controls.prev_buttons), 1);
    ai->melee_count = 60;
    sncntrl_drone_controls(a);
    EXPECT_EQ(a->controls.prev_buttons & AI_FIRE_BUTTON, AI_FIRE_BUTTON);
    EXPECT_EQ(ai->state, AI_STATE_DRIVING);
    EXPECT_LT(ai->steering, 0.0f); // back toward the track's line at x 5
    ai_think_context c;
    snai_build_context(a, &c);
    EXPECT_EQ(c.pace_error, 0.0f);
    EXPECT_FLOAT_EQ(c.ahead.x, 5.0f);
    a->track_progress = track_get_end_path_point(0);
    sncntrl_drone_controls(a);
    EXPECT_EQ(ai->state, AI_STATE_DONE);
    EXPECT_EQ(a->controls.throttle, 0.0f);
    (void)b;
}

TEST_F(AiTest, BadCallsAreReported)
{
    level({SNSHIP_DRONE});
    snow_ship_t *ship = snship_get_ship(0);
    ai_think_context c;
    snai_build_context(ship, &c);
    struct Row {
        std::function<void()> call;
        const char *message;
    } rows[] = {
        {[] { snai_init(20); }, "snai_init(): Bad track #"},
        {[] { snai_init(-1); }, "snai_init(): Bad track #"},
        {[] { snai_set_difficulty(1.5f, 1.0f); }, "snai_set_difficulty(): Bad difficulty setting"},
        {[ship] { snai_init_ship_ai(ship, 20); }, "snai_init_ship_ai(): Bad track #"},
        {[&c] {
             c.ai->state = AI_STATES;
             snai_think(&c);
         },
         "snai_think(): Bad state"},
        {[&c] {
             int32_t path;
             c.ai->current_path = -1;
             snai_find_ai_pup(&c, 0, 15, 150, &path);
         },
         "snai_find_ai_pup(): Bad current path"},
    };
    for (const Row &r : rows) {
        try {
            r.call();
            ADD_FAILURE() << r.message;
        } catch (const AssertionFailure &f) {
            EXPECT_EQ(f.message, r.message);
        }
    }
}

// Stuck after more than 1000 ms without 0.25 of movement while the throttle asks for more than
// half; the clock's wrap does not make a sled stuck.
TEST_F(AiTest, StuckFlag)
{
    timer_init();
    level({SNSHIP_DRONE});
    snow_ship_t *ship = at(0, 5.0f, 20.0f);
    ai_record *ai = ship->ai;
    struct Step {
        uint32_t ms;
        float move, throttle;
        int stuck;
    } steps[] = {
        {0xFFFFFE00u, 1.0f, 1.0f, 0}, // moved
        {0xFFFFFF00u, 0.2f, 1.0f, 0},
        {0x00000100u, 0.0f, 1.0f, 0}, // 768 ms on, across the wrap
        {0x000001E9u, 0.0f, 1.0f, 1}, // 1001 ms
        {0x00000300u, 0.3f, 1.0f, 0},
        {0x00000800u, 0.0f, 0.5f, 0}, // not trying
        {0x00000A00u, 0.0f, 0.6f, 0},
        {0x00000800u + 1001u, 0.0f, 0.6f, 1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.ms);
        timer_set_time(s.ms);
        ASSERT_EQ(timer_get_time(), s.ms);
        ship->position.x += s.move;
        ship->controls.throttle = s.throttle;
        snai_drive_ship(ship);
        EXPECT_EQ(snai_is_stuck(ship), s.stuck);
    }
    EXPECT_EQ(ai->stuck_count, 4);
}

// Steering toward the point ahead on the current path: the sign by side, x 1.3, held to -1..1.
TEST_F(AiTest, SteeringTowardThePathAhead)
{
    level({SNSHIP_DRONE});
    snow_ship_t *ship = at(0, 5.0f, 20.0f);
    ai_record *ai = ship->ai;
    struct Row {
        int path;
        float steering;
    } rows[] = {
        {1, 0.0f},
        {2, 1.3f * 4.0f / std::sqrt(4.0f * 4.0f + 11.0f * 11.0f)}, // 4 aside, 11 ahead
        {0, -1.3f * 4.0f / std::sqrt(4.0f * 4.0f + 11.0f * 11.0f)},
    };
    for (const Row &r : rows) {
        ai->current_path = r.path;
        ai->state = AI_STATE_DRIVING;
        ai->path_change_count = 1000;
        ai->pup_search_count = 1000;
        snai_drive_ship(ship);
        EXPECT_NEAR(ai->steering, r.steering, 1e-4f) << r.path;
    }
    ship->heading = 120.0f; // the point far to one side
    snphysic_face_heading(ship);
    snai_drive_ship(ship);
    EXPECT_EQ(std::fabs(ai->steering), 1.0f);
}

// Cool-down and throw bands by difficulty; snowballs refilled unless linked.
TEST_F(AiTest, AttackBandsByDifficulty)
{
    level({SNSHIP_DRONE, SNSHIP_DRONE});
    snow_ship_t *ship = at(0, 5.0f, 20.0f);
    at(1, 6.0f, 20.0f); // within 3
    static player_object rider_record;
    player_object *rider = &rider_record;
    *rider = {};
    ship->player = rider;
    struct Row {
        float difficulty;
        int melee_lo, melee_hi, throw_lo, throw_hi;
        float accuracy; // stored as 1 - the given
        int target;
    } rows[] = {
        {0.2f, 60, 120, 30, 180, 0.0f, 2},
        {0.5f, 48, 96, 24, 144, 0.34f, 0},
        {0.9f, 39, 78, 19, 116, 0.0f, 1},
    };
    os_srand(11);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.difficulty);
        snai_set_difficulty(r.difficulty, 1.0f);
        ai_think_context c;
        snai_build_context(ship, &c);
        int melee_lo = 1000, melee_hi = 0, throw_lo = 1000, throw_hi = 0;
        for (int i = 0; i < 4000; i++) {
            c.ai->melee_count = 1;
            c.ai->throw_count = 1;
            c.ai->refill_count = 1000;
            rider->snowballs = 5;
            snai_attack(&c);
            if (c.ai->melee_count > 0) {
                melee_lo = std::min(melee_lo, c.ai->melee_count);
                melee_hi = std::max(melee_hi, c.ai->melee_count);
            }
            throw_lo = std::min(throw_lo, c.ai->throw_count);
            throw_hi = std::max(throw_hi, c.ai->throw_count);
        }
        EXPECT_EQ(melee_lo, r.melee_lo);
        EXPECT_EQ(melee_hi, r.melee_hi - 1);
        EXPECT_EQ(throw_lo, r.throw_lo);
        EXPECT_EQ(throw_hi, r.throw_hi - 1);
        EXPECT_NEAR(rider->params.missile_accuracy, r.accuracy, 1e-6);
        EXPECT_EQ(rider->params.missile_target, r.target);
    }
    // From 0.8 throws only at a human ahead: with none (and nobody near) the button stays off.
    at(1, 50.0f, 20.0f);
    ai_think_context c;
    snai_build_context(ship, &c);
    for (int i = 0; i < 200; i++) {
        c.ai->buttons = 0;
        c.ai->throw_count = 1;
        c.ai->melee_count = 1000;
        snai_attack(&c);
        EXPECT_EQ(c.ai->buttons, 0u);
    }
    // Refill: 3 more, at most 12, every 120..1199 frames; none in a linked race.
    rider->snowballs = 10;
    c.ai->refill_count = 1;
    snai_attack(&c);
    EXPECT_GE(rider->snowballs, 11); // a throw may have taken one
    EXPECT_GE(c.ai->refill_count, 120);
    EXPECT_LT(c.ai->refill_count, 1200);
    snselect_set_test_race(1, 0, 0);
    rider->snowballs = 0;
    c.ai->refill_count = 1;
    snai_attack(&c);
    EXPECT_EQ(rider->snowballs, 0);
    *rider = {};
}

// The schedule, and the pace error by kind.
TEST_F(AiTest, ScheduleAndPaceError)
{
    level({SNSHIP_LOCAL, SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_DRONE});
    snow_ship_t *human = at(0, 5.0f, 100.0f), *drone = at(6, 5.0f, 60.0f), *two = at(1, 5.0f, 60.0f);
    drone->ai->current_path = 1;
    two->ai->current_path = 1;
    const ai_track_params *p = &ai_track_params_table[0];
    float t = 122.0f * ai_pace_factor;
    sled_race_clock(0);
    EXPECT_FLOAT_EQ(snai_schedule(drone, 122.0f, 1.0f), -30.0f / 300.0f); // vertex 30 of 300
    sled_race_clock(static_cast<int32_t>(t * 500.0f));
    EXPECT_NEAR(snai_schedule(drone, 122.0f, 1.0f), 0.5f - 0.1f, 1e-4f);
    sled_race_clock(static_cast<int32_t>(t * 1000.0f + 100.0f));
    EXPECT_EQ(snai_schedule(drone, 122.0f, 1.0f), 1.0f);
    EXPECT_EQ(snai_schedule(drone, 122.0f, 0.0f), 0.0f);
    drone->ai->current_path = -1;
    EXPECT_EQ(snai_schedule(drone, 122.0f, 1.0f), 0.0f);
    drone->ai->current_path = 1;

    // Kind 2 with a human racing: the progress behind him over the track path's vertices.
    EXPECT_NEAR(snai_pace_error(two, human, p), (human->track_progress - two->track_progress) / 300.0f + 0.00325f,
                1e-6f);
    // Kind 0, linked, with the leader ahead of his own schedule: up to a tenth quicker.
    sled_race_clock(static_cast<int32_t>(t * 100.0f));
    float alone = snai_pace_error(drone, human, p);
    snselect_set_test_race(1, 0, 0);
    human->ai->current_path = 1;
    float s = snai_schedule(human, p->target_time_alt, 1.0f);
    ASSERT_LT(s, 0.0f);
    EXPECT_NEAR(snai_pace_error(drone, human, p), snai_schedule(drone, p->target_time, 1.0f - std::min(-3 * s, 0.1f)),
                1e-6f);
    EXPECT_NE(snai_pace_error(drone, human, p), alone);
}

// The states against a scripted human (entity 0) on the track path (2 units a point).
TEST_F(AiTest, StatesAgainstAHuman)
{
    level({SNSHIP_LOCAL, SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_DRONE});
    snow_ship_t *human = at(0, 5.0f, 50.0f);
    human->controls.throttle = 1.0f;
    snow_ship_t *kind2 = at(1, 5.0f, 350.0f), *kind0 = at(6, 5.0f, 350.0f);
    for (snow_ship_t *s : {human, kind2, kind0})
        s->ai->current_path = 1;
    sled_race_clock(0);

    // Lead 150 exactly: pity, and it holds at 150 with full throttle.
    auto lead = [&](snow_ship_t *drone, float units) {
        drone->track_progress = human->track_progress + static_cast<int32_t>(units / 2.0f);
    };
    lead(kind2, 150.0f);
    kind2->ai->state = AI_STATE_DRIVING;
    think(kind2);
    EXPECT_EQ(kind2->ai->state, AI_STATE_PITYING);
    kind2->ai->throttle = 0.5f;
    think(kind2);
    EXPECT_EQ(kind2->ai->state, AI_STATE_PITYING);
    EXPECT_EQ(kind2->ai->throttle, 1.0f);
    lead(kind2, 300.0f);
    think(kind2);
    EXPECT_FLOAT_EQ(kind2->ai->throttle, kind2->ai->pity_throttle);
    lead(kind2, 148.0f);
    think(kind2);
    EXPECT_EQ(kind2->ai->state, AI_STATE_DRIVING);

    // Kind 0 has no pity: behind schedule it cheats.
    lead(kind0, 150.0f);
    kind0->ai->state = AI_STATE_DRIVING;
    sled_race_clock(100000);
    think(kind0);
    EXPECT_EQ(kind0->ai->state, AI_STATE_CHEATING);
    think(kind0);
    EXPECT_GE(kind0->physics.catch_up_target, 1.15f);
}

// One drone interacting with a human fills the quota below 0.8; from 0.8 there is none.
TEST_F(AiTest, InteractQuota)
{
    level({SNSHIP_LOCAL, SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_DRONE});
    // b is of kind 1: it interacts but does not swarm.
    snow_ship_t *human = at(0, 5.0f, 100.0f), *a = at(1, 5.0f, 130.0f), *b = at(4, 5.0f, 140.0f);
    human->controls.throttle = 1.0f;
    for (snow_ship_t *s : {human, a, b})
        s->ai->current_path = 1;
    for (float difficulty : {0.5f, 0.8f}) {
        SCOPED_TRACE(difficulty);
        snai_set_difficulty(difficulty, 1.0f);
        snai_set_state(a, AI_STATE_INTERACT, human);
        snai_set_state(b, AI_STATE_DRIVING, nullptr);
        b->ai->pup_search_count = 1000;
        think(b);
        EXPECT_EQ(b->ai->state, difficulty < 0.8f ? AI_STATE_DRIVING : AI_STATE_INTERACT_ACQUIRE);
    }
}

// "interact_acquire": nothing added at 30, the most from 100, throttle never above 1.
TEST_F(AiTest, InteractAcquirePush)
{
    level({SNSHIP_LOCAL, SNSHIP_DRONE});
    snow_ship_t *human = at(0, 5.0f, 200.0f), *drone = at(1, 5.0f, 135.0f);
    human->controls.throttle = 1.0f;
    human->ai->current_path = drone->ai->current_path = 1;
    struct Row {
        float drone_d;
        float throttle, factor;
        int state;
    } rows[] = {
        {135.0f, 1.0f, 1.16f, AI_STATE_INTERACT_ACQUIRE},  // 65 behind him: f 0.5
        {60.0f, 1.0f, 1.32f, AI_STATE_INTERACT_ACQUIRE},   // 140 behind: f 1
        {185.0f, 1.0f, 1.0f, AI_STATE_INTERACT},           // 15: close in
        {265.0f, 0.84f, 1.0f, AI_STATE_INTERACT_ACQUIRE},  // 65 ahead of him
        {400.0f, 1.0f, 1.0f, AI_STATE_DRIVING},            // out of reach
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.drone_d);
        drone = at(1, 5.0f, r.drone_d);
        drone->ai->current_path = 1;
        snai_set_state(drone, AI_STATE_INTERACT_ACQUIRE, human);
        drone->ai->throttle = 1.0f;
        drone->physics.catch_up_target = 1.0f;
        think(drone);
        EXPECT_EQ(drone->ai->state, r.state);
        EXPECT_NEAR(drone->ai->throttle, r.throttle, 1e-5f);
        EXPECT_NEAR(drone->physics.catch_up_target, r.factor, 1e-5f);
    }
}

// Swarm offsets and the maintained throttle, over many draws.
TEST_F(AiTest, SwarmOffsetsAndThrottle)
{
    level({SNSHIP_LOCAL, SNSHIP_DRONE, SNSHIP_DRONE});
    snow_ship_t *human = at(0, 5.0f, 100.0f), *drone = at(1, 5.0f, 120.0f), *other = at(2, 5.0f, 110.0f);
    human->ai->current_path = drone->ai->current_path = 1;
    snai_set_difficulty(0.5f, 1.0f);
    snai_set_state(other, AI_STATE_INTERACT, human); // the quota for him is full
    os_srand(5);
    float lat_lo = 9, lat_hi = -9, along_lo = 0, along_hi = -99, thr_lo = 9, thr_hi = 0;
    for (int i = 0; i < 2000; i++) {
        snai_set_state(drone, AI_STATE_SWARM_DETERMINE, human);
        think(drone);
        ASSERT_EQ(drone->ai->state, AI_STATE_SWARM_ACQUIRE);
        EXPECT_GE(drone->ai->state_count, 300);
        EXPECT_LT(drone->ai->state_count, 601);
        lat_lo = std::min(lat_lo, drone->ai->swarm_offset.x), lat_hi = std::max(lat_hi, drone->ai->swarm_offset.x);
        along_lo = std::min(along_lo, drone->ai->swarm_offset.z);
        along_hi = std::max(along_hi, drone->ai->swarm_offset.z);
        snai_set_state(drone, AI_STATE_SWARM_MAINTAIN, human);
        drone->ai->state_count = 100;
        think(drone);
        ASSERT_EQ(drone->ai->state, AI_STATE_SWARM_MAINTAIN);
        thr_lo = std::min(thr_lo, drone->ai->throttle), thr_hi = std::max(thr_hi, drone->ai->throttle);
    }
    EXPECT_NEAR(lat_lo, -2.0f, 0.01f);
    EXPECT_NEAR(lat_hi, 2.0f, 0.01f);
    EXPECT_NEAR(along_lo, -30.0f, 0.02f);
    EXPECT_NEAR(along_hi, -15.0f, 0.02f);
    EXPECT_NEAR(thr_lo, 0.8f, 0.001f);
    EXPECT_NEAR(thr_hi, 0.95f, 0.001f);
}

// Twelve drones from the grid of the sample track for a minute of racing, run by the scheduler:
// each keeps moving along a drone path of the level, none stays stuck for long, and the pace
// error of drone 6 (kind 0, time scale 1.0) settles. Trace: drone_trace_lvl1.txt.
TEST_F(AiTest, DronesRaceRoundTheSampleTrack)
{
    load_sample_track(true);
    ASSERT_FALSE(HasFatalFailure());
    snai_load();
    snai_init(0);
    ASSERT_EQ(ai_drone_path_count, MKTRACK_DRONE_PATHS);
    race(std::vector<int32_t>(MAX_ENTITIES, SNSHIP_DRONE));
    answers();

    FILE *trace = std::fopen("drone_trace_lvl1.txt", "w");
    std::fprintf(trace, "frame entity path vertex progress speed throttle steering state pace\n");
    int32_t vertex_at_600[MAX_ENTITIES] = {}, stuck_run[MAX_ENTITIES] = {}, longest_stuck = 0;
    float pace_lo = 1e9f, pace_hi = -1e9f;
    constexpr int FRAMES = 3600;
    for (int frame = 1; frame <= FRAMES; frame++) {
        sled_race_clock(static_cast<int32_t>(std::floor(frame * 1000.0 / 60.0)));
        vemko_step(1);
        for (int e = 0; e < MAX_ENTITIES; e++) {
            snow_ship_t *ship = snship_get_ship(e);
            const ai_record *ai = ship->ai;
            ai_think_context c;
            snai_build_context(ship, &c);
            stuck_run[e] = ai->stuck ? stuck_run[e] + 1 : 0;
            longest_stuck = std::max(longest_stuck, stuck_run[e]);
            int32_t vertex = ai->current_path >= 0 ? ai->paths[ai->current_path]->vertex : -1;
            if (frame == 600)
                vertex_at_600[e] = vertex;
            if (e == 6 && frame >= 1800) {
                pace_lo = std::min(pace_lo, c.pace_error);
                pace_hi = std::max(pace_hi, c.pace_error);
            }
            if (frame % 30 == 0)
                std::fprintf(trace, "%d %d %d %d %d %.3f %.3f %.3f %s %.4f\n", frame, e, ai->current_path, vertex,
                             ship->track_progress, static_cast<double>(ship->speed), static_cast<double>(ai->throttle),
                             static_cast<double>(ai->steering), ai_state_names[ai->state],
                             static_cast<double>(c.pace_error));
            if (frame == FRAMES) {
                SCOPED_TRACE(e);
                EXPECT_GE(ai->current_path, 0);
                EXPECT_LT(ai->current_path, MKTRACK_DRONE_PATHS);
                EXPECT_GT(vertex, vertex_at_600[e]);
                EXPECT_NE(ai->state, AI_STATE_NONE);
            }
        }
    }
    std::fclose(trace);
    std::printf("drone 6 pace error from frame 1800: %.4f .. %.4f; longest stuck %d frames\n",
                static_cast<double>(pace_lo), static_cast<double>(pace_hi), longest_stuck);
    EXPECT_LE(longest_stuck, 240);
    EXPECT_GT(pace_lo, -0.1f);
    EXPECT_LT(pace_hi, 0.1f);
    snai_unload();
}

} // namespace
