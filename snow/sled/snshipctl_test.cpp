// The sled processes over a race made by the real set-up: the detail budget, pop and colour,
// the link state both ways and its hostile payloads, the nearest sled, the class controls, and
// two linked cabinets that rank their players and end their race alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "adjust.h"
#include "coin.h"
#include "iolib/vboard.h"
#include "control.h"
#include "drstate.h"
#include "pathlib.h"
#include "pexa_fake.h"
#include "vemko/vemko.h"
#include "sncmos.h"
#include "snphysic.h"
#include "track.h"
#include "sncol.h"
#include "camera.h"
#include "os/osclock.h"
#include "light.h"
#include "sled_race.h"
#include "sncam.h"
#include "sneasco_test_target.h"
#include "snchkpnt.h"
#include "sneas.h"
#include "sneaspp.h"
#include "snevent.h"
#include "sntest.h"
#include "sngame.h"
#include "snmsg.h"
#include "snetime.h"
#include "sntimer.h"
#include "snlink.h"
#include "snlink_medium.h"
#include "snmain.h"
#include "mathlib.h"
#include "snai.h"
#include "snplace.h"
#include "snplayer.h"
#include "snselect.h"
#include "snshipctl.h"
#include "timer.h"

namespace
{

using ProcTest = SledRaceTest;

const std::vector<int32_t> LOCAL_AND_DRONES = {SNSHIP_LOCAL, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};

// ---- Detail levels ---------------------------------------------------------------------------

int32_t vertex_sum()
{
    const int verts[] = {198, 126, 54, 27};
    int32_t sum = 0;
    for (int e = 0; e < snship_get_num_ships(); e++)
        sum += verts[snship_get_ship(e)->lod_request];
    return sum;
}

TEST_F(ProcTest, OneSledStaysAtTheFinestLevel)
{
    race({SNSHIP_DRONE});
    snship_get_ship(0)->camera_distance2 = 1e6f;
    snship_assign_lods();
    EXPECT_EQ(snship_get_ship(0)->lod_request, 0);
}

// Twelve at level 0 are 2376 vertices: the eight farthest drones go one level coarser (72 less
// each) and the sum ends at 1800; equal distances keep the entity order.
TEST_F(ProcTest, TwelveSledsAreRaisedFarthestFirstUnderTheBudget)
{
    struct Case {
        const char *name;
        bool equal;
        std::vector<int32_t> raised;
    } cases[] = {
        {"by distance", false, {4, 5, 6, 7, 8, 9, 10, 11}},
        {"equal distances", true, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    race(LOCAL_AND_DRONES);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int e = 0; e < MAX_ENTITIES; e++) {
            snow_ship_t *ship = snship_get_ship(e);
            ship->base_lod = 0;
            ship->camera_distance2 = c.equal ? 100.0f : static_cast<float>(e * e);
        }
        snship_get_ship(0)->camera_distance2 = 1e9f; // the local sled stays the finest however far
        snship_assign_lods();
        std::vector<int32_t> raised;
        for (int e = 0; e < MAX_ENTITIES; e++)
            if (snship_get_ship(e)->lod_request == 1)
                raised.push_back(e);
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(vertex_sum(), 1800);
    }
}

// Eleven drones wanting level 3 and a view sled at 0 fit; level tables of one entry cannot be
// raised, so the budget stays exceeded without looping for ever. No local sled and no view
// sled: nobody is held at level 0.
TEST_F(ProcTest, ExhaustedSledsAndAMissingViewCandidate)
{
    race({SNSHIP_DRONE, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    ASSERT_EQ(snship_get_view_ship(), -1);
    for (int e = 0; e < MAX_ENTITIES; e++)
        snship_get_ship(e)->base_lod = 3;
    snship_assign_lods();
    EXPECT_EQ(vertex_sum(), 12 * 27);
    for (int e = 0; e < MAX_ENTITIES; e++) {
        snow_ship_t *ship = snship_get_ship(e);
        ship->base_lod = 0;
        ship->lod_table.count = 1;
    }
    snship_assign_lods();
    EXPECT_EQ(vertex_sum(), 12 * 198);
}

// ---- Pop and colour -----------------------------------------------------------------------------

TEST_F(ProcTest, PopFiresOnRisingThrottleOutsideTheWindow)
{
    struct Case {
        const char *name;
        std::vector<float> throttles;
        int32_t ride;
        bool start_boost;
        int pops;
    } cases[] = {
        {"a full jump in one frame", {0.0f, 1.0f}, 0, false, 0},
        {"two frames of +0.3", {0.0f, 0.3f, 0.6f}, 0, false, 1},
        {"+0.3 after a steady frame", {0.3f, 0.3f, 0.6f}, 0, false, 0},
        {"in the air", {0.0f, 0.3f, 0.6f}, 1, false, 0},
        {"start boost", {0.0f}, 0, true, 1},
        {"second pop inside the window", {0.0f, 0.3f, 0.6f, 0.0f, 0.3f, 0.6f}, 0, false, 1},
    };
    race({SNSHIP_LOCAL});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snow_ship_t *ship = put(0, 5.0f, 20.0f, 180.0f);
        snship_reset_controls();
        sntest_reset();
        ship->pop_window = 0;
        ship->flags &= ~SNSHIP_FLAG_POP_WINDOW;
        ship->ride_state = c.ride;
        ship->boost_level = 2;
        if (c.start_boost)
            snship_enable_start_boost();
        ship->controls.throttle = c.throttles[0];
        for (float t : c.throttles) {
            ship->controls.prev_throttle = ship->controls.throttle;
            ship->controls.throttle = t;
            snship_pop(ship);
        }
        EXPECT_EQ(logged("audio_thunk_SoundCall("), c.pops);
        EXPECT_EQ(ship->boost_level, c.pops ? 3 : 2);
        EXPECT_EQ((ship->flags & SNSHIP_FLAG_POP_WINDOW) != 0, c.pops != 0);
    }
}

TEST_F(ProcTest, PopWindowClosesAfterSixtyFrames)
{
    race({SNSHIP_LOCAL});
    snow_ship_t *ship = put(0, 5.0f, 20.0f, 180.0f);
    ship->pop_window = 0;
    snship_enable_start_boost();
    snship_pop(ship);
    ASSERT_TRUE(ship->flags & SNSHIP_FLAG_POP_WINDOW);
    for (int frame = 1; frame < 60; frame++)
        snship_pop(ship);
    EXPECT_FALSE(ship->flags & SNSHIP_FLAG_POP_WINDOW);
    EXPECT_EQ(ship->pop_window, 0);
}

TEST_F(ProcTest, ColourOfFlashShieldGroundAndSpotLight)
{
    struct Case {
        const char *name;
        int32_t type, flash_total, flash_count, shield, rider_state;
        float camera2, light;
        uint32_t ground, color;
    } cases[] = {
        {"opaque on an even flash frame", 0, 30, 10, 0, 0, 1e6f, 0, 0xFFFFFF, 0xFFFFFFFF},
        {"odd frame: (1 - 9/30) 255 = 178, capped at 144", 0, 30, 9, 0, 0, 1e6f, 0, 0xFFFFFF, 0x90FFFFFF},
        {"odd frame late in the flash", 0, 30, 27, 0, 0, 1e6f, 0, 0xFFFFFF, 0x19FFFFFF},
        {"airborne rider does not flash", 0, 30, 9, 0, 1, 1e6f, 0, 0xFFFFFF, 0xFFFFFFFF},
        {"no total: no flash", 1, 0, 9, 0, 0, 1e6f, 0, 0xFFFFFF, 0xFFFFFFFF},
        {"negative total: no flash", 1, -4, 9, 0, 0, 1e6f, 0, 0xFFFFFF, 0xFFFFFFFF},
        {"ground x 0.75 for the local sled", 0, 0, 0, 0, 0, 1e6f, 0, 0x000000, 0xFF3F3F3F},
        {"ground x 0.5 for the others", 2, 0, 0, 0, 0, 1e6f, 0, 0x000000, 0xFF7F7F7F},
        {"spot light near the camera", 2, 0, 0, 0, 0, 39999.0f, 100.0f, 0x000000, 0xFFE3E3E3},
        {"no spot light from 40000", 2, 0, 0, 0, 0, 40000.0f, 100.0f, 0x000000, 0xFF7F7F7F},
        {"spot light clamped", 0, 0, 0, 0, 0, 0.0f, 300.0f, 0x000000, 0xFFFFFFFF},
    };
    race({SNSHIP_LOCAL});
    snow_ship_t *ship = snship_get_ship(0);
    static player_object rider;
    Light_SetupTrack();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A grey light over the sled, of the case's level.
        Vector grey = {c.light, c.light, c.light};
        LightingGroup *lamp = Light_CreateSpherical(&ship->position, &grey, 10.0f);
        Light_ActivateLightingGroup(lamp);
        ship->type = c.type;
        ship->flash_total = c.flash_total;
        ship->flash_count = c.flash_count;
        ship->shield_time = c.shield;
        rider.state = c.rider_state;
        ship->player = &rider;
        ship->camera_distance2 = c.camera2;
        ship->ground_color = c.ground;
        snship_compute_color(ship, c.type == SNSHIP_LOCAL ? 0.75f : 0.5f);
        EXPECT_EQ(ship->draw_color, c.color);
        EXPECT_EQ(ship->body_draw_state.words[GDS_CONSTANT_COLOR], c.color);
        EXPECT_EQ(ship->windshield_draw_state.words[GDS_CONSTANT_COLOR], c.color);
        Light_RemoveLightingGroup(lamp);
    }
    Light_Exit();
    ship->player = nullptr;
}

TEST_F(ProcTest, ShieldTintsBlueAndSkipsTheSpotLight)
{
    race({SNSHIP_LOCAL});
    snow_ship_t *ship = snship_get_ship(0);
    ship->shield_time = 100;
    ship->camera_distance2 = 0.0f;
    for (int i = 0; i < 200; i++) {
        snship_compute_color(ship, 0.75f);
        EXPECT_EQ(ship->draw_color & 0xFFFFFF00u, 0xFFAFAF00u);
        int blue = static_cast<int>(ship->draw_color & 0xFFu);
        EXPECT_GE(blue, 175);
        EXPECT_LE(blue, 230);
    }
    EXPECT_EQ(logged("Light_ComputeSpotLighting"), 0);
}

// ---- Link state ------------------------------------------------------------------------------

struct LinkTest : ProcTest {
    player_object riders[2] = {};
    void SetUp() override
    {
        ProcTest::SetUp();
        race({SNSHIP_LOCAL, SNSHIP_LINKED_DRONE});
        put(0, 5.0f, 20.0f, 180.0f); // the local sled's sector picks the visible list
        os_clock_use_virtual();
        timer_init();
        timer_set_time(100000);
        snlink_medium_start(1);
    }
    void TearDown() override
    {
        snlink_medium_stop();
        os_clock_use_real();
        ProcTest::TearDown();
    }
    snow_ship_t *sender()
    {
        snow_ship_t *a = snship_get_ship(0);
        float rot[9] = {0.6f, 0.0f, -0.8f, 0.0f, 1.0f, 0.0f, 0.8f, 0.0f, 0.6f};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                a->matrix.m[i * 4 + j] = rot[i * 3 + j];
        a->matrix.m[3] = 12.5f;
        a->matrix.m[7] = 3.25f;
        a->matrix.m[11] = -40.0f;
        a->position = {12.5f, 3.25f, -40.0f};
        a->prev_position = {12.0f, 3.0f, -39.0f};
        a->speed = 0.875f;
        a->ground.normal = {0.1f, 0.99f, 0.0f};
        a->ground.ground_point.y = 3.0f;
        a->heading = 123.25f;
        a->controls = {0x90u, 0u, 0.75f, 0.5f, -0.25f, 0.0f};
        a->ground_color = 0x123456;
        a->ride_state = 2;
        a->surface_kind = 5;
        a->trick_state = 1;
        a->shield_time = 700;
        a->flash_total = 30;
        a->flash_count = 11;
        a->finish_time = 83456;
        a->boost_level = 4;
        riders[0] = player_object{};
        riders[0].attack_flags = 0x18u;
        riders[0].state = 1;
        riders[0].attack_steps = -3;
        a->player = &riders[0];
        snevent_set_mask1(0x5);
        snevent_set_mask2(0x100);
        return a;
    }
    snow_ship_t *receiver()
    {
        snow_ship_t *b = snship_get_ship(1);
        b->player = &riders[1];
        return b;
    }
    // The state goes out as this cabinet's and comes back as a second cabinet's.
    static void send(const snow_ship_t *from, int32_t to)
    {
        uint32_t w[SNLINK_ENTITY_WORDS];
        snship_build_link_state(from, w);
        snlink_set_entity_state(w, to);
        snlink_medium_echo(1);
    }
};

TEST_F(LinkTest, AStateBuiltOnOneSledAppliesBitExactlyToAnother)
{
    const snow_ship_t *a = sender();
    send(a, 1);
    snevent_set_mask1(0x2);
    snevent_set_mask2(0);
    snow_ship_t *b = receiver();
    ASSERT_EQ(snship_apply_link_state(b), 1);
    EXPECT_EQ(std::memcmp(b->matrix.m, a->matrix.m, sizeof a->matrix.m - 4 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(&b->position, &a->position, sizeof a->position), 0);
    EXPECT_EQ(b->forward.x, a->matrix.m[2]);
    EXPECT_EQ(b->side.z, a->matrix.m[8]);
    EXPECT_EQ(b->speed, a->speed);
    EXPECT_EQ(b->ground.normal.y, a->ground.normal.y);
    EXPECT_EQ(b->ground.ground_point.y, 3.0f);
    EXPECT_EQ(b->heading, a->heading);
    EXPECT_EQ(b->controls.throttle, 0.75f);
    EXPECT_EQ(b->controls.steering, -0.25f);
    EXPECT_EQ(b->controls.buttons, 0x90u);
    EXPECT_EQ(b->ground_color, 0x123456u);
    EXPECT_EQ(b->ride_state, 2);
    EXPECT_EQ(b->surface_kind, 5);
    EXPECT_EQ(b->trick_state, 1);
    EXPECT_EQ(b->shield_time, 700);
    EXPECT_EQ(b->flash_total, 30);
    EXPECT_EQ(b->flash_count, 11);
    EXPECT_EQ(b->finish_time, 83456);
    EXPECT_EQ(b->boost_level, 4);
    EXPECT_EQ(riders[1].attack_flags, 0x18u);
    EXPECT_EQ(riders[1].state, 1);
    EXPECT_EQ(riders[1].attack_steps, -3); // sign-extended from 16 bits
    EXPECT_EQ(static_cast<int32_t>(snevent_get_mask1()), 0x7);
    EXPECT_EQ(static_cast<int32_t>(snevent_get_mask2()), 0x100);
}

TEST_F(LinkTest, StatesUpTo5000MsOldApply)
{
    send(sender(), 1);
    snow_ship_t *b = receiver();
    timer_set_time(105000);
    EXPECT_EQ(snship_apply_link_state(b), 1);
    timer_set_time(105001);
    b->position = {0, 0, 0};
    EXPECT_EQ(snship_apply_link_state(b), 0);
    EXPECT_EQ(b->position.x, 0.0f); // not moved
}

// Drone, then linked while states arrive, then a drone again once they stop.
TEST_F(LinkTest, LinkedDroneSwitchesBetweenDroneAndRemote)
{
    snow_ship_t *b = receiver();
    put(1, -5.0f, 20.0f, 180.0f);
    // Control shaping counts each frame it shapes in the carve step's counter (from 1000).
    EXPECT_EQ(snship_linked_drone_step(b, 0), 0);
    EXPECT_EQ(b->carve_sound, 1001);
    send(sender(), 1);
    EXPECT_EQ(snship_linked_drone_step(b, 0), 1);
    EXPECT_EQ(b->carve_sound, 1002);
    EXPECT_EQ(snship_linked_drone_step(b, 1), 1);
    EXPECT_EQ(b->carve_sound, 1002); // driven by the link now
    EXPECT_EQ(b->position.x, 12.5f);
    EXPECT_EQ(b->shadow.object.ownMatrix.m[3], 12.5f); // the shadow is laid where the link put it
    EXPECT_EQ(b->shadow.object.ownMatrix.m[7], 3.0f);
    timer_set_time(105001);
    EXPECT_EQ(snship_linked_drone_step(b, 1), 0);
    EXPECT_EQ(snship_linked_drone_step(b, 0), 0);
    EXPECT_EQ(b->carve_sound, 1003);
}

// Words of a linked cabinet are not trusted: non-finite floats read as no state, the rest is
// held to the ranges the sled code expects.
TEST_F(LinkTest, HostilePayloadsAreRefusedOrHeldInRange)
{
    struct Case {
        const char *name;
        int word;
        uint32_t value;
        int applied;
        int32_t snow_ship_t::*field;
        int32_t expected;
    } cases[] = {
        {"NaN rotation", 7, 0x7FC00000u, 0, nullptr, 0},
        {"infinite position", 17, 0x7F800000u, 0, nullptr, 0},
        {"NaN steering", 29, 0xFFC00000u, 0, nullptr, 0},
        {"surface 9", 31, 9u << 16 | 1u, 1, &snow_ship_t::surface_kind, 6},
        {"surface -1", 31, 0xFFFFu << 16, 1, &snow_ship_t::surface_kind, 0},
        {"ride 7", 31, 7u, 1, &snow_ship_t::ride_state, 2},
        {"trick 3", 32, 3u, 1, &snow_ship_t::trick_state, 1},
        {"shield 30000", 33, 30000u << 16, 1, &snow_ship_t::shield_time, 720},
        {"shield negative", 33, 0x8000u << 16, 1, &snow_ship_t::shield_time, 0},
        {"flash total 0, count 5", 34, 5u << 16, 1, &snow_ship_t::flash_count, 0},
        {"flash total -3, count 5", 34, 5u << 16 | 0xFFFDu, 1, &snow_ship_t::flash_count, 0},
        {"count above total", 34, 50u << 16 | 20u, 1, &snow_ship_t::flash_count, 20},
        {"boost level 9", 38, 9u, 1, &snow_ship_t::boost_level, 5},
    };
    snow_ship_t *b = receiver();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t w[SNLINK_ENTITY_WORDS];
        snship_build_link_state(sender(), w);
        w[c.word] = c.value;
        snlink_set_entity_state(w, 1);
        snlink_medium_echo(1);
        EXPECT_EQ(snship_apply_link_state(b), c.applied);
        if (c.field) {
            EXPECT_EQ(b->*c.field, c.expected);
        }
        snship_compute_color(b, 0.5f); // a hostile flash never divides by zero
    }
}

// ---- Queries -----------------------------------------------------------------------------------

TEST_F(ProcTest, NearestSledSkipsEmptySlotsItselfAndDownedRiders)
{
    race({SNSHIP_LOCAL, SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_REMOTE, SNSHIP_NONE});
    snow_ship_t *source = put(0, 0.0f, 10.0f, 180.0f);
    put(1, 0.0f, 13.0f, 180.0f);                     // 9 away, squared
    put(2, 0.0f, 15.0f, 180.0f);                     // 25
    put(3, 0.0f, 16.0f, 180.0f);                     // 36
    snship_get_ship(4)->position = source->position; // an empty slot on the same spot
    static player_object down;
    down.state = SNPLAYER_STATE_DOWN;
    float d2 = 0.0f;
    EXPECT_EQ(snship_get_nearest_ship(source, &d2), snship_get_ship(1));
    EXPECT_FLOAT_EQ(d2, 9.0f);
    snship_get_ship(1)->player = &down;
    EXPECT_EQ(snship_get_nearest_ship(source, &d2), snship_get_ship(2));
    EXPECT_FLOAT_EQ(d2, 25.0f);
    EXPECT_EQ(snship_get_nearest_ship(source, &d2, false, true), snship_get_ship(3)); // drones skipped
    d2 = 30.0f;
    EXPECT_EQ(snship_get_nearest_ship(source, &d2, true), snship_get_ship(2));
    d2 = 20.0f;
    EXPECT_EQ(snship_get_nearest_ship(source, &d2, true), nullptr);
    EXPECT_FLOAT_EQ(d2, 20.0f);
    EXPECT_EQ(snship_get_nearest_ship(&source->position, nullptr, nullptr), snship_get_ship(0));
    snship_get_ship(1)->player = nullptr;
}

TEST_F(ProcTest, ClampTurnFlashAndNullSources)
{
    race({SNSHIP_LOCAL, SNSHIP_REMOTE, SNSHIP_DRONE, SNSHIP_LINKED_DRONE});
    sngame_set_clamp_turn(1);
    const int clamp[] = {1, 1, 0, 0};
    const int flash[] = {30, 0, 30, 0};
    for (int e = 0; e < 4; e++) {
        SCOPED_TRACE(e);
        EXPECT_EQ(snship_clamp_turn(snship_get_ship(e)), clamp[e]);
        snship_set_flash(snship_get_ship(e), 30);
        EXPECT_EQ(snship_get_ship(e)->flash_count, flash[e]);
    }
    sngame_set_clamp_turn(0);
    EXPECT_EQ(snship_clamp_turn(snship_get_ship(0)), 0);
    sngame_set_game_state(GS_RACE_OVER);
    snship_set_flash(snship_get_ship(0), 99);
    EXPECT_EQ(snship_get_ship(0)->flash_count, 30);
    EXPECT_THROW(snship_clamp_turn(nullptr), AssertionFailure);
    EXPECT_THROW(snship_get_nearest_ship(static_cast<const snow_ship_t *>(nullptr), nullptr), AssertionFailure);
    EXPECT_THROW(snship_get_nearest_ship(static_cast<const Vector *>(nullptr), nullptr, nullptr), AssertionFailure);
}

// ---- Class controls ----------------------------------------------------------------------------

// Checkpoints (path points of group 2) at `points`, each worth its number of seconds.
void checkpoints(std::initializer_list<int32_t> points)
{
    sneaspp_init();
    for (int32_t point : points) {
        EASScriptBlock block{};
        block.pathpoint = {SNCHKPNT_GROUP, point, {point}, {}};
        sneaspp_kind(SNEAS_KIND_OPEN, nullptr);
        sneaspp_kind(SNEAS_KIND_CLOSE, &block);
    }
    sneaspp_patch_EASPathpoint();
    snchkpnt_clear();
}

TEST_F(ProcTest, LocalStepPassesPathPointsOnceAndFinishes)
{
    race({SNSHIP_LOCAL});
    snow_ship_t *ship = put(0, 5.0f, 21.0f, 180.0f); // path index 10
    sled_race_clock(61234);
    checkpoints({10, 12});
    sntimer_set_remaining(1000);
    ship->position = sled_world(5.0f, 0.0f, 27.0f); // moved on to index 13
    EASObject *target = sneasco_test_target(ship->position, 0.5f);
    snship_local_step(ship);
    EXPECT_EQ(ship->path_index, 13);
    // Only checkpoint 12 was passed in this step, and it showed.
    EXPECT_EQ(sntimer_get_remaining(), 13000);
    EXPECT_STREQ(snmsg_get_slot(SNMSG_RACE_SLOT)->text, "CHECKPOINT!"); // no banner loaded: the text
    EXPECT_EQ(snmsg_is_active(SNMSG_RACE_SLOT), 1);
    snmsg_clear(SNMSG_RACE_SLOT);
    sneaspp_kill();
    EXPECT_EQ(ship->finish_time, 0); // the end point of track 0 lies beyond
    // The shadow lies on the ground under the sled.
    const Matrix &shadow = ship->shadow.object.ownMatrix;
    EXPECT_EQ(shadow.m[3], ship->position.x);
    EXPECT_EQ(shadow.m[7], ship->ground.ground_point.y);
    EXPECT_EQ(shadow.m[11], ship->position.z);
    // The ski trail follows the ground under the sled, scrolled by the distance run.
    EXPECT_EQ(ship->trail.was_enabled, 1); // on the ground, on snow
    EXPECT_EQ(ship->trail.previous_point.y, ship->ground_hit.y);
    EXPECT_EQ(ship->trail.previous_side.x, ship->side.x);
    EXPECT_FLOAT_EQ(ship->trail.v_offset, 0.05f * math_vector_distance(&ship->position, &ship->prev_position));
    EXPECT_EQ(target->hit_kind, 1); // the player's sled asked the objects
    EXPECT_EQ(target->hitter, ship);
    target->message = EAS_MSG_REMOVED;
    EXPECT_TRUE(ship->hobj.flags & HOBJ_FLAG_ENABLED);
    sncam_get_state()->view = SNCAM_VIEW_FLYBY_CLOSE;
    snship_local_step(ship);
    EXPECT_FALSE(ship->hobj.flags & HOBJ_FLAG_ENABLED);
}

TEST_F(ProcTest, DroneStepCountsFramesOnPathAndChoosesItsLevel)
{
    race({SNSHIP_DRONE});
    snow_ship_t *ship = put(0, 5.0f, 21.0f, 180.0f);
    camera_get_camera()->position = sled_world(5.0f, 0.0f, 21.0f + 100.0f);
    snship_drone_step(ship);
    EXPECT_EQ(ship->frames_on_path, 1);
    EXPECT_EQ(ship->base_lod, 1); // 10000 lies between level 1's 4096 and level 2's 16384
    ship->lod_request = ship->base_lod;
    snship_drone_step(ship);
    EXPECT_EQ(ship->lod, 1);
    EXPECT_TRUE(ship->hobj.flags & HOBJ_FLAG_RIGID);
    sngame_set_game_state(GS_RACE_START);
    snship_drone_step(ship);
    EXPECT_EQ(ship->frames_on_path, 2);
    camera_get_camera()->position = {0, 0, 0};
}

// ---- Linked cabinets ---------------------------------------------------------------------------

// Two cabinets (or three) on one link take turns in one process. Each runs its race a frame at a
// time with the game's processes (state out first, then the sleds, then the places); what the
// others sent in a frame reaches it before its own frame. A cabinet's player drives, the others'
// follow the link. The players start apart on the sample track and no one's driving depends on
// another's, so a cabinet run alone sends what it sends beside the others.
struct LinkedRace : ProcTest {
    static constexpr int32_t PLAYER_A = 0, PLAYER_B = 1, PLAYER_C = 2; // the players of nodes 0, 1, 2
    using frames_t = snlink_frames_t;
    // How the race ended on a cabinet: its reason, its player's finish time (0: none) and the
    // places it settled on, with the node whose record gave them.
    struct result_t {
        int32_t reason = -1, finish_time = 0, place = 0, player_place = 0, node = -1, free_race = 0;
    };
    struct view_t {
        frames_t sent;
        std::vector<std::vector<int32_t>> places; // each frame: place and player place of each player
        result_t result;
    };
    std::vector<int32_t> starts = {100, 110}; // the path point each player starts on, node by node
    std::vector<uint32_t> frame_counts;       // each cabinet's frame count as its race starts (0)
    bool end_races = false; // each cabinet ends its race as the state machine does
    int32_t catchup_before = ai_catchup_enable, remaining_before = sntimer_get_remaining();
    static constexpr int32_t RACE_COUNTDOWN_MS = 600000;
    // A cabinet switched off once its race end is over and its final places are repeated or
    // acknowledged sends nothing more: what it would send then is a finished race's.
    bool switch_off = false;
    static constexpr uint16_t RACE_END_CLASS = 0x7E00; // no game process has it

    // The players this far from the finish, node by node (-1: the node does not race), the
    // cabinets ending their races, the linked free race on, no catch-up.
    void race_near_the_end(std::initializer_list<int32_t> to_go)
    {
        end_races = true;
        const int32_t end = track_get_end_path_point(0);
        starts.clear();
        for (int32_t d : to_go)
            starts.push_back(d < 0 ? -1 : end - d);
        ASSERT_EQ(set_adjustment(SNGAME_ADJ_LINKED_FREE_RACE, 1), 0);
        snai_set_catchup_enable(0);
    }

    void SetUp() override
    {
        ProcTest::SetUp();
        load_sample_track(false);
        // The race's screens print through the recording fake; the sleds keep the scene's.
        const PexaInterface scene = *pexa_interface;
        pexa_fake_install();
        PexaInterface &both = *pexa_interface;
        both.find_texture = scene.find_texture;
        both.load_texture = scene.load_texture;
        both.delete_textures_by_id = scene.delete_textures_by_id;
        both.add_draw_object = scene.add_draw_object;
        both.delete_draw_object = scene.delete_draw_object;
        both.delete_draw_objects_by_id = scene.delete_draw_objects_by_id;
        both.delete_draw_object_by_id = scene.delete_draw_object_by_id;
        both.get_list = scene.get_list;
        os_clock_use_virtual();
        vemko_set_step_mode(true); // the passes go on from the virtual clock's 0
        sngame_set_track_index(0);
        vboard_set_analog(CONTROL_CHANNEL_THROTTLE, 1023); // both players hold the throttle down
        const cmos_setup_t setup = {nullptr,      nullptr,         nullptr, cmos_layout_block, adjust_definitions,
                                    ADJUST_COUNT, CMOS_GAME_AUDITS};
        ASSERT_EQ(setup_cmos(&setup), 0);
        coin_read_free_play();
    }
    void TearDown() override
    {
        snselect_set_test_race(0, 0, 0);
        snai_set_catchup_enable(catchup_before);
        sntimer_set_remaining(remaining_before);
        pacing_frames = 0;
        os_clock_use_real();
        ProcTest::TearDown();
    }
    // A player at rest on path point `v`, `side` units right of the line, facing along it.
    static void start_on_path(int32_t e, int32_t v, float side)
    {
        const PathInfo *path = Pathlib_GetCurrentPath();
        const PathVert &p = path->verts[v], &q = path->verts[v + 1];
        snow_ship_t *ship = snship_get_ship(e);
        ship->heading = std::fmod(std::atan2(q.x - p.x, q.z - p.z) * 180.0f / static_cast<float>(M_PI) + 360.0f, 360.0f);
        ship->matrix = math_identity_matrix;
        snphysic_face_heading(ship);
        ship->position = ship->prev_position = {p.x + ship->side.x * side, p.y, p.z + ship->side.z * side};
        math_matrix_set_translation(&ship->matrix, &ship->position);
        snphysic_reset(ship, 0.0f);
        ship->relocated = 0;
        ship->sector = Pathlib_GetNearestSector(&ship->position);
        ship->path_index = v; // the search's hint; no point passed yet, as the set-up leaves it
        sncol_update_spheres(ship);
    }
    // The race's end as the state machine runs it: this cabinet's player through, or another's
    // finish 3 s back.
    bool end_when_over()
    {
        if (!end_races || sngame_get_raw_game_state() != GS_RACE || !sngame_race_ended())
            return false;
        sngame_set_game_state(GS_RACE_OVER);
        iqcreate(
            "main", RACE_END_CLASS, [](intptr_t *) { sngame_update_game_history(); }, 0, 0, 0, 0);
        return true;
    }
    // Cabinet `link` whose own player is `own`, hearing `heard` frame by frame.
    view_t cabinet(int link, int32_t own, const frames_t &heard, int frames)
    {
        GameDrawState_EnterContext(); // the sleds' draw states go with them
        snetime_init(); // nothing banked by the race end of the cabinet run before
        snetime_kill();
        sled_race_clock(0);
        snlink_medium_start(link);
        std::vector<int32_t> roster(MAX_ENTITIES, SNSHIP_NONE);
        for (int32_t e : players())
            roster[e] = SNSHIP_REMOTE;
        roster[own] = SNSHIP_LOCAL;
        snship_start_data_proc();
        race(roster);
        snselect_set_test_race(1, 0, 0); // after the set-up's settings
        const float sides[] = {-3.0f, 3.0f, 0.0f};
        for (int32_t e : players())
            start_on_path(e, starts[static_cast<size_t>(e)], sides[e % 3]);
        sntimer_set_remaining(RACE_COUNTDOWN_MS); // the countdown stands still: no time up
        sngame_set_game_state(GS_RACE);
        sngame_history = {};
        snplace_start();
        view_t view;
        const uint32_t counted = frame_counts.empty() ? 0 : frame_counts[static_cast<size_t>(own)];
        int ended_at = -1;
        auto settled = [&] {
            return ended_at >= 0 && !existp(RACE_END_CLASS, 0xFFFF) && !existp(SNGAME_CLASS_SETTLE, 0xFFFF);
        };
        for (int f = 0; f < frames && !(switch_off && settled()); f++) {
            pacing_frames = counted + static_cast<uint32_t>(f);
            for (const snlink_datagram_t &d : f < static_cast<int>(heard.size()) ? heard[f] : frames_t::value_type{})
                snlink_medium_deliver(d);
            if (end_when_over())
                ended_at = f;
            vemko_step(1);
            view.sent.push_back(std::move(snlink_medium_sent()));
            snlink_medium_sent().clear();
            std::vector<int32_t> places;
            for (int32_t e : players())
                places.insert(places.end(), {snship_get_ship(e)->place, snship_get_ship(e)->player_place});
            view.places.push_back(places);
        }
        if (end_races) {
            EXPECT_GE(ended_at, 0);
            EXPECT_TRUE(settled()) << "the race end still runs at the frame limit";
            view.result = {sngame_race_end_reason, snship_get_ship(own)->finish_time, race_place, race_human_place,
                           race_places_node, sngame_history.free_race_earned};
        }
        killall(RACE_END_CLASS, 0xFFFF); // a race end cut short by the frame limit
        killall(SNGAME_CLASS_SETTLE, 0xFFFF);
        killall(SNGAME_CLASS_FREE_RACE, 0xFFFF);
        snplace_stop();
        snship_remove();
        GameDrawState_ExitContext();
        snlink_medium_stop();
        return view;
    }
    // The players' sleds, each its node's row: those with a start (-1: no sled there).
    std::vector<int32_t> players() const
    {
        std::vector<int32_t> all;
        for (size_t e = 0; e < starts.size(); e++)
            if (starts[e] >= 0)
                all.push_back(static_cast<int32_t>(e));
        return all;
    }
    static int32_t progress(int32_t e) { return snship_get_ship(e)->track_progress; }
};

// B's player starts ahead and stays there; both cabinets show the same places for both players
// in every frame.
TEST_F(LinkedRace, EveryCabinetRanksThePlayersAlike)
{
    constexpr int FRAMES = 240;
    snai_set_catchup_enable(0); // the one behind would chase the leader
    const view_t b_alone = cabinet(2, PLAYER_B, {}, FRAMES);
    const view_t a = cabinet(1, PLAYER_A, b_alone.sent, FRAMES);
    const int32_t a_sees_b = progress(PLAYER_B);
    const view_t b = cabinet(2, PLAYER_B, a.sent, FRAMES);
    EXPECT_GE(a_sees_b, progress(PLAYER_B) - 1); // the path follows the state of the frame before
    EXPECT_GT(progress(PLAYER_B), progress(PLAYER_A) + 5);
    for (int f = 0; f < FRAMES; f++) {
        SCOPED_TRACE(f);
        ASSERT_EQ(a.places[f], b.places[f]);
    }
    EXPECT_EQ(a.places.back(), (std::vector<int32_t>{2, 2, 1, 1}));
}

// A cabinet whose player is behind sees the other player ahead as it is: its sled chases it.
TEST_F(LinkedRace, CatchUpChasesTheLinkedPlayerAhead)
{
    constexpr int FRAMES = 60;
    starts[PLAYER_B] = starts[PLAYER_A] + 20; // out of reach, within the chase
    snai_set_catchup_enable(1);
    const view_t b_alone = cabinet(2, PLAYER_B, {}, FRAMES);
    cabinet(1, PLAYER_A, b_alone.sent, FRAMES);
    EXPECT_GT(snship_get_ship(PLAYER_A)->physics.catch_up_target, 1.0f);
}

// Players on nodes 1 and 2 (no cabinet at node 0) race to the finish, 2 crossing first, while a
// sender on the link forges final places every frame (a table of forgeries). Each cabinet takes
// only the final of the settler it sees among this race's players, node 1, with this race's
// players: both show the race as it was run, node 2 first among the players and the only one to
// earn the free race, settled by node 1.
TEST_F(LinkedRace, ForgedFinalsSettleNothing)
{
    constexpr int FRAMES = 1500;
    constexpr int32_t FIRST = 2, SECOND = 1; // the players' sleds in the order they cross
    // A consistent final record from `node` placing the sleds in `order`, the first of them first,
    // and the sender's sled, when it is not among them, as a drone behind them.
    auto forged = [](uint16_t node, std::vector<int32_t> order) {
        std::vector<int32_t> r(SNLINK_GAME_OVER_WORDS, -1);
        r[0] = r[1] = 1;
        r[2] = node;
        for (size_t i = 0; i < order.size(); i++)
            r[3 + static_cast<size_t>(order[i])] = r[3 + MAX_ENTITIES + static_cast<size_t>(order[i])] =
                static_cast<int32_t>(i) + 1;
        if (r[3 + node] < 0) {
            r[3 + node] = static_cast<int32_t>(order.size()) + 1;
            r[3 + MAX_ENTITIES + node] = 0;
        }
        // The session the cabinets' datagrams carry: nothing here changes it.
        return snlink_medium_packet(Net_GetPacketTag(), node, SNLINK_FINAL_PLACES, r.data(), SNLINK_GAME_OVER_WORDS * 4);
    };
    struct forgery_t {
        const char *name;
        uint16_t node;
        std::vector<int32_t> to_first, to_second; // the order each cabinet hears, by its player
    } forgeries[] = {
        {"from node 0, not racing, the order reversed", 0, {SECOND, FIRST}, {SECOND, FIRST}},
        {"from node 0, one for each cabinet making it first", 0, {FIRST, SECOND}, {SECOND, FIRST}},
        {"from node 2, racing but not the lowest present", FIRST, {FIRST, SECOND}, {FIRST, SECOND}},
        {"from node 1 with another race's players", SECOND, {SECOND, 3, FIRST}, {SECOND, 3, FIRST}},
    };
    ASSERT_NO_FATAL_FAILURE(race_near_the_end({-1, 36, 25}));
    for (const forgery_t &f : forgeries) {
        SCOPED_TRACE(f.name);
        // The forger floods the link from the race's start, after what the cabinets sent.
        auto with_forger = [&](frames_t heard, const std::vector<int32_t> &order) {
            heard.resize(FRAMES);
            for (auto &frame : heard)
                frame.push_back(forged(f.node, order));
            return heard;
        };
        const view_t first_alone = cabinet(FIRST + 1, FIRST, with_forger({}, f.to_first), FRAMES);
        const view_t second = cabinet(SECOND + 1, SECOND, with_forger(first_alone.sent, f.to_second), FRAMES);
        const view_t first = cabinet(FIRST + 1, FIRST, with_forger(second.sent, f.to_first), FRAMES);
        EXPECT_EQ(std::vector<int32_t>({first.result.player_place, first.result.node, first.result.free_race}),
                  std::vector<int32_t>({1, SECOND, 1}));
        EXPECT_EQ(std::vector<int32_t>({second.result.player_place, second.result.node, second.result.free_race}),
                  std::vector<int32_t>({2, SECOND, 0}));
    }
}

// The same race while a sender on the link acknowledges the final places every frame in the name
// of each player (a table: from its own address, and copying the player's), and the settler's
// first final records to node 2 are lost. The settler goes on repeating them to node 2 while node
// 2 still asks (its game-over record), so both cabinets show the places node 1 settled, and only
// node 2's player earns the free race. Each cabinet hears what the other sent in the round before:
// two rounds, as node 2 alone settles for itself (time to give up its 30 s wait included).
TEST_F(LinkedRace, ForgedAcknowledgementsLeaveNoCabinetWithoutPlaces)
{
    constexpr int FRAMES = 3000, LOST = 3;
    constexpr int32_t FIRST = 2, SECOND = 1;
    constexpr uint32_t FORGER = 0xA9FE3C64;
    auto forged = [](uint16_t node, int32_t settler, uint32_t address) {
        return snlink_medium_packet(Net_GetPacketTag(), node, SNLINK_FINAL_ACK, &settler, sizeof settler, address);
    };
    const struct {
        const char *name;
        bool copied; // the sender writes the player's own address
    } rows[] = {{"from the forger's address", false}, {"copying each player's address", true}};
    ASSERT_NO_FATAL_FAILURE(race_near_the_end({-1, 36, 25}));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Acknowledgements in both players' names, after what the cabinets sent in each frame.
        auto with_forger = [&](frames_t heard) {
            heard.resize(FRAMES);
            for (auto &frame : heard)
                for (auto [node, settler] : {std::pair<uint16_t, int32_t>{FIRST, SECOND}, {SECOND, FIRST}})
                    frame.push_back(forged(node, settler, row.copied ? SNLINK_MEDIUM_NODE_ADDRESS + node : FORGER));
            return heard;
        };
        view_t first = cabinet(FIRST + 1, FIRST, with_forger({}), FRAMES), second;
        for (int round = 0; round < 2; round++) {
            second = cabinet(SECOND + 1, SECOND, with_forger(first.sent), FRAMES);
            frames_t to_first = second.sent;
            int lost = 0;
            for (auto &frame : to_first)
                std::erase_if(frame, [&](const snlink_datagram_t &d) {
                    return (d[6] | d[7] << 8) == SNLINK_FINAL_PLACES && lost++ < LOST;
                });
            first = cabinet(FIRST + 1, FIRST, with_forger(to_first), FRAMES);
        }
        EXPECT_EQ(std::vector<int32_t>({first.result.player_place, first.result.node, first.result.free_race}),
                  std::vector<int32_t>({1, SECOND, 1}));
        EXPECT_EQ(std::vector<int32_t>({second.result.player_place, second.result.node, second.result.free_race}),
                  std::vector<int32_t>({2, SECOND, 0}));
    }
}

// Both players cross the finish, B's first and A within the 3 s B's finish leaves the others.
// Each cabinet ends its race, trades the finish with
// the other and keeps the same order: B wins and earns the linked free race, A finishes second;
// each cabinet's game history in CMOS says so.
TEST_F(LinkedRace, LinkedFinishEndsAlikeOnEveryCabinet)
{
    struct outcome_t {
        int32_t place, player_place, result;
        std::vector<int32_t> held_places; // both players' places in the game-over record kept
        sngame_history_t history;
    };
    auto outcome = [] {
        outcome_t o = {race_place, race_human_place, race_result, {}, {}};
        int32_t record[SNLINK_GAME_OVER_WORDS];
        EXPECT_EQ(snlink_get_game_over(record), 1);
        for (int32_t e : {PLAYER_A, PLAYER_B})
            o.held_places.insert(o.held_places.end(), {record[3 + e], record[3 + MAX_ENTITIES + e]});
        EXPECT_EQ(get_generic_record(SNGAME_HISTORY_KIND, 0, &o.history), 0);
        return o;
    };
    constexpr int FRAMES = 1100;
    ASSERT_NO_FATAL_FAILURE(race_near_the_end({36, 25}));
    const view_t b_alone = cabinet(2, PLAYER_B, {}, FRAMES);
    const view_t a = cabinet(1, PLAYER_A, b_alone.sent, FRAMES);
    const outcome_t on_a = outcome();
    const int32_t a_finish = snship_get_ship(PLAYER_A)->finish_time, b_finish = snship_get_ship(PLAYER_B)->finish_time;
    cabinet(2, PLAYER_B, a.sent, FRAMES);
    const outcome_t on_b = outcome();
    EXPECT_GT(a_finish, b_finish);
    EXPECT_GT(b_finish, 0);
    EXPECT_EQ(snship_get_ship(PLAYER_A)->finish_time, a_finish);
    EXPECT_EQ(on_a.held_places, (std::vector<int32_t>{2, 2, 1, 1}));
    EXPECT_EQ(on_b.held_places, on_a.held_places);
    EXPECT_EQ(std::vector<int32_t>({on_a.place, on_a.player_place, on_a.result}),
              std::vector<int32_t>({2, 2, SNGAME_RESULT_FINISHED}));
    EXPECT_EQ(std::vector<int32_t>({on_b.place, on_b.player_place, on_b.result}),
              std::vector<int32_t>({1, 1, SNGAME_RESULT_WON}));
    EXPECT_EQ(std::vector<int32_t>({on_a.history.free_race_earned, on_a.history.races, on_a.history.wins_in_row}),
              std::vector<int32_t>({0, 1, 0}));
    EXPECT_EQ(std::vector<int32_t>({on_b.history.free_race_earned, on_b.history.races, on_b.history.wins_in_row}),
              std::vector<int32_t>({1, 1, 1}));
}

// Both players cross the finish, B's first, while the link between their cabinets is cut for a
// few seconds from just before B's finish (a table of cuts). Each hears the other before and after
// the cut, run after run until nothing sent changes: neither takes the other for gone, node 0
// settles for both, B is first among the players on both and the race pays one free race.
TEST_F(LinkedRace, APartitionAtTheEndLeavesOneSettler)
{
    constexpr int FRAMES = 3000; // a round before the last may wait out the 30 s for the places
    ASSERT_NO_FATAL_FAILURE(race_near_the_end({36, 25}));
    const view_t b_alone = cabinet(2, PLAYER_B, {}, FRAMES);
    int b_finish = 0; // the frame B sent its finish line
    while (b_finish < static_cast<int>(b_alone.sent.size()) &&
           std::none_of(b_alone.sent[b_finish].begin(), b_alone.sent[b_finish].end(),
                        [](const snlink_datagram_t &d) { return (d[6] | d[7] << 8) == SNLINK_FINISH_LINE; }))
        b_finish++;
    for (int cut_ms : {3000, 6000}) {
        SCOPED_TRACE("cut for " + std::to_string(cut_ms) + " ms");
        const int from = b_finish - 30, to = from + cut_ms * 60 / 1000;
        auto across = [&](frames_t sent) {
            for (int f = from; f < to && f < static_cast<int>(sent.size()); f++)
                sent[f].clear();
            return sent;
        };
        view_t a, b = b_alone;
        for (int round = 0; round < 6; round++) {
            a = cabinet(1, PLAYER_A, across(b.sent), FRAMES);
            const view_t next_b = cabinet(2, PLAYER_B, across(a.sent), FRAMES);
            const bool same = next_b.sent == b.sent;
            b = next_b;
            if (same)
                break;
        }
        EXPECT_EQ(std::vector<int32_t>({a.result.player_place, a.result.node, a.result.free_race}),
                  std::vector<int32_t>({2, 0, 0}));
        EXPECT_EQ(std::vector<int32_t>({b.result.player_place, b.result.node, b.result.free_race}),
                  std::vector<int32_t>({1, 0, 1}));
    }
}

// B crosses first, C after it; A, far behind, hears both but none of B's finish-line messages
// (lost on the way; B's state with its finish tick gets through). On A the players keep the
// racers' order in every frame: B ahead of C among the players as among all.
TEST_F(LinkedRace, PlayersKeepTheRacersOrderWithoutAFinishLine)
{
    constexpr int FRAMES = 1250; // B and C reach the tear-down, an earned free race's banner included
    end_races = true;
    const int32_t end = track_get_end_path_point(0);
    starts = {end - 300, end - 25, end - 40};
    snai_set_catchup_enable(0);
    const view_t b = cabinet(2, PLAYER_B, {}, FRAMES);
    const view_t c = cabinet(3, PLAYER_C, {}, FRAMES);
    frames_t heard(FRAMES);
    for (size_t f = 0; f < b.sent.size(); f++)
        for (const snlink_datagram_t &d : b.sent[f])
            if ((d[6] | d[7] << 8) != SNLINK_FINISH_LINE)
                heard[f].push_back(d);
    for (size_t f = 0; f < c.sent.size(); f++)
        heard[f].insert(heard[f].end(), c.sent[f].begin(), c.sent[f].end());
    end_races = false; // A is far from the end
    const view_t a = cabinet(1, PLAYER_A, heard, FRAMES);
    int32_t record[SNLINK_FINISH_WORDS];
    ASSERT_EQ(snlink_get_finish_line(record, PLAYER_C), 1);
    ASSERT_EQ(snlink_get_finish_line(record, PLAYER_B), 0);
    EXPECT_GT(snship_get_ship(PLAYER_C)->finish_time, snship_get_ship(PLAYER_B)->finish_time);
    for (int f = 0; f < FRAMES; f++) {
        SCOPED_TRACE(f);
        const std::vector<int32_t> &p = a.places[f]; // place, player place of A, B, C
        for (int x = 0; x < 3; x++)
            for (int y = x + 1; y < 3; y++)
                ASSERT_EQ(p[2 * x] < p[2 * y], p[2 * x + 1] < p[2 * y + 1]) << "players " << x << " and " << y;
    }
    EXPECT_EQ(a.places.back(), (std::vector<int32_t>{3, 3, 1, 1, 2, 2}));
}

// Eight cabinets race to the end, their frame counts thousands apart (a cabinet running late
// drops frames) and in no order of their finishes; one is killed mid-race. Four cross the line,
// three of them within a quarter of a second; the others end 3 s after the first finish. Each
// cabinet hears what the others sent, run after run until nothing sent changes, over a medium that
// loses, delays and reorders datagrams (a table of seeds and losses, a case each). On every medium
// every cabinet still running shows the same places, settled by one node: a place of its own among
// the players, those who crossed first in the order they crossed, the overall places in the same
// order; the one first among the players, and only that one, earns the linked free race.
struct LinkedRaceOverAMedium : LinkedRace, testing::WithParamInterface<snlink_lossy_medium_t> {
};

TEST_P(LinkedRaceOverAMedium, EightCabinetsSettleThePlacesAlike)
{
    constexpr int FRAMES = 2100, KILLED = 5, KILLED_AT = 200;
    const snlink_lossy_medium_t medium = GetParam();
    ASSERT_EQ(set_adjustment(SNGAME_ADJ_LINKED_FREE_RACE, 1), 0);
    const int32_t end = track_get_end_path_point(0);
    snai_set_catchup_enable(0);
    end_races = switch_off = true;
    starts = {end - 31, end - 22, end - 66, end - 62, end - 30, end - 45, end - 72, end - 32};
    frame_counts = {7000, 9000, 0, 4000, 1000, 6000, 5000, 3000};
    const size_t n = starts.size();
    std::vector<view_t> views(n);
    bool changed = true;
    for (int round = 0; round < 10 && changed; round++) {
        changed = false;
        for (size_t c = 0; c < n; c++) {
            end_races = c != KILLED;
            std::vector<frames_t> sent;
            for (const view_t &v : views)
                sent.push_back(v.sent);
            view_t v = cabinet(static_cast<int>(c) + 1, static_cast<int32_t>(c), medium.heard_by(c, sent, FRAMES),
                               c == KILLED ? KILLED_AT : FRAMES);
            changed = changed || v.sent != views[c].sent;
            views[c] = std::move(v);
        }
    }
    ASSERT_FALSE(changed);

    std::vector<result_t> live;
    int crossed = 0, firsts = 0, free_races = 0;
    for (size_t c = 0; c < n; c++) {
        const result_t &r = views[c].result;
        SCOPED_TRACE(c);
        if (c == KILLED)
            continue;
        ASSERT_GE(r.reason, 0);
        crossed += r.reason == SNGAME_END_FINISHED;
        firsts += r.player_place == 1;
        free_races += r.free_race;
        EXPECT_EQ(r.free_race, r.player_place == 1 ? 1 : 0);
        EXPECT_EQ(r.node, views[0].result.node);
        EXPECT_GE(r.node, 0);
        live.push_back(r);
    }
    EXPECT_EQ(crossed, 4);
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(free_races, 1);
    for (const result_t &a : live)
        for (const result_t &b : live) {
            if (&a == &b)
                continue;
            SCOPED_TRACE(std::to_string(a.player_place) + " and " + std::to_string(b.player_place));
            EXPECT_NE(a.player_place, b.player_place);
            EXPECT_EQ(a.place < b.place, a.player_place < b.player_place);
            bool a_crossed = a.reason == SNGAME_END_FINISHED, b_crossed = b.reason == SNGAME_END_FINISHED;
            if (a_crossed && (!b_crossed || a.finish_time < b.finish_time)) {
                EXPECT_LT(a.player_place, b.player_place);
            }
        }
}

constexpr snlink_lossy_medium_t MEDIA[] = {{0, 0}, {1, 2}, {2, 5}, {3, 5}, {4, 10}, {5, 10}, {6, 10}};
INSTANTIATE_TEST_SUITE_P(SeedAndLoss, LinkedRaceOverAMedium, testing::ValuesIn(MEDIA),
                         [](const testing::TestParamInfo<snlink_lossy_medium_t> &m) {
                             return "seed" + std::to_string(m.param.seed) + "_loss" + std::to_string(m.param.loss_percent);
                         });

} // namespace
