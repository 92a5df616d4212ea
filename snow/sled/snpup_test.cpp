// Power-ups on the physics course: the sample models, layouts written per case, sleds of the
// race fixture driving into them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mathlib.h"
#include "mkpup.h"
#include "objlib.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "sectorm.h"
#include "sled_race.h"
#include "snai.h"
#include "sntest.h"
#include "sngame.h"
#include "snpoint.h"
#include "snmsg.h"
#include "snpup.h"
#include "snshield.h"
#include "sntrick.h"
#include "testlib.h"

namespace
{

bool hidden(const ObjlibObject &object)
{
    for (auto *e = static_cast<const pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); e; e = e->next)
        if (e->handle == object.drawObject)
            return (e->word & PEXA_DRAW_HIDDEN) != 0;
    return true;
}

mkpup_locator at(float x, float y, float d, uint32_t flags = 0) { return {sled_world(x, y, d), {1, 0, 0}, flags}; }

class PupTest : public SledRaceTest
{
  protected:
    void SetUp() override
    {
        SledRaceTest::SetUp();
        load_pup_geometry();
        snshield_init();
    }
    void TearDown() override
    {
        snpup_exit();
        snpup_unload();
        snpup_init(); // no layout: the table is cleared
        SledRaceTest::TearDown();
    }
    // Track 0's layout of these locator geometries, loaded and set up.
    void layout(const std::vector<mkscene_geometry> &locators)
    {
        snpup_unload();
        mkscene_bytes file = mkscene_header();
        for (const mkscene_geometry &g : locators)
            mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g));
        write("PUP_LVL1.MIF", file);
        sngame_set_track_index(0);
        snpup_track_create();
        snpup_init();
    }
    // One power-up of the kind on the course at (x, d), placed in sector 0.
    pup_record *one(int type, float x, float d)
    {
        layout({mkpup_locator_geometry(SNPUP_LOCATORS[type], {at(x, 0, d)})});
        snpup_step();
        return snpup_get_pup(0);
    }
};

TEST_F(PupTest, LocatorsMakePowerUpsUpTo127)
{
    std::vector<mkpup_locator> many;
    for (int i = 0; i < 128; i++)
        many.push_back(at(static_cast<float>(i % 8), 0.0f, 20.0f + static_cast<float>(i)));
    layout({mkpup_locator_geometry("pupl_sh", many)});
    EXPECT_EQ(snpup_get_count(), MAX_PUPS - 1);
    EXPECT_EQ(snpup_get_pup(126)->type, PUP_SHIELD);
    EXPECT_THROW(snpup_get_pup(127), AssertionFailure);
    EXPECT_EQ(testlib_last_assert().message, "snpup_get_pup(): Bad number");
    // No further power-up can spring out either.
    EXPECT_EQ(snpup_drop_special(0, 5, snship_get_ship(0)), 0);
}

// Lift: ground + 3.125 where there is ground, the corner's own height + 3.125 over the hole, the
// corner as it stands with bit 29; a missing locator geometry or a bad vertex word is skipped.
TEST_F(PupTest, LocatorCornersProbesAndBadTriangles)
{
    mkscene_geometry boosts =
        mkpup_locator_geometry("pupl_b", {at(5, 1.0f, 20), at(5, -2.0f, 300), at(5, 7.0f, 40, SNPUP_NO_PROBE)});
    mkscene_geometry bad = mkpup_locator_geometry("pupl_h", {at(5, 0, 50), at(5, 0, 60)});
    bad.polys[0].v[1] = 99; // beyond the object's vertices
    CapturedOutput out;
    layout({boosts, bad});
    ASSERT_EQ(snpup_get_count(), 3); // the geometry library refused the bad locator object
    EXPECT_FLOAT_EQ(snpup_get_pup(0)->position.y, SNPUP_LIFT);
    EXPECT_FLOAT_EQ(snpup_get_pup(1)->position.y, -2.0f + SNPUP_LIFT); // over the hole
    EXPECT_FLOAT_EQ(snpup_get_pup(2)->position.y, 7.0f);
    EXPECT_NE(out.text().find("pupl_h polygon 0 has a bad vertex offset"), std::string::npos);
    for (int i = 0; i < 3; i++) {
        const pup_record *p = snpup_get_pup(i);
        EXPECT_EQ(p->state, PUP_ON_TRACK);
        EXPECT_EQ(p->scale, 1.0f);
        EXPECT_EQ(p->object.geometry->numVerts, 8); // the finest level first
    }
}

TEST_F(PupTest, SpecialLocatorsStopAt32AndSortByVertex)
{
    std::vector<mkpup_locator> specials;
    for (int i = 0; i < 33; i++)
        specials.push_back(at(5, 0, 200.0f - 5.0f * static_cast<float>(i)));
    CapturedOutput out;
    layout({mkpup_locator_geometry(SNPUP_SPECIAL_LOCATOR, specials)});
    EXPECT_EQ(snpup_get_special_count(), SNPUP_MAX_SPECIAL);
    EXPECT_NE(out.text().find("snpup_drop_special_locator : too many locators being assigned\n"), std::string::npos);
    for (int i = 1; i < SNPUP_MAX_SPECIAL; i++)
        EXPECT_LT(snpup_get_special(i - 1)->vertex, snpup_get_special(i)->vertex);
    EXPECT_EQ(snpup_get_special(0)->vertex, 22); // d 45 on the path of every 2 units from d 1; d 40 was refused
    for (int k : snpup_get_special(0)->kinds)
        EXPECT_TRUE(k == PUP_POWER_BOOST || k == PUP_ATOMIC_SNOWBALL || k == PUP_SHIELD || k == PUP_HEALTH);
}

TEST_F(PupTest, TrackCreateRefusesTrack20)
{
    for (int track : {-1, 20}) {
        sngame_set_track_index(track);
        EXPECT_THROW(snpup_track_create(), AssertionFailure);
        EXPECT_EQ(testlib_last_assert().message, "track_create(): Invalid track number");
    }
    sngame_set_track_index(8); // no layout: no power-ups, no process
    snpup_track_create();
    snpup_init();
    EXPECT_EQ(snpup_get_count(), 0);
}

// Who takes what: the sector gap, the taken-by mask, the class, the drone's AI mask.
TEST_F(PupTest, TakingRules)
{
    struct Case {
        const char *name;
        int type;          // the power-up's kind
        int sled_class;    // of sled 0
        int sector_gap;    // sled sector - power-up sector
        uint32_t ai_mask;  // a drone's
        bool taken_before; // sled 0's bit already set
        int taken;         // the call's answer
    } cases[] = {
        {"local, same sector", PUP_SHIELD, SNSHIP_LOCAL, 0, 0, false, 1},
        {"local, gap 1", PUP_SHIELD, SNSHIP_LOCAL, 1, 0, false, 1},
        {"local, gap 2", PUP_SHIELD, SNSHIP_LOCAL, 2, 0, false, 0},
        {"local, gap -2", PUP_SHIELD, SNSHIP_LOCAL, -2, 0, false, 0},
        {"local, taken before", PUP_SHIELD, SNSHIP_LOCAL, 0, 0, true, 0},
        {"drone mask 8, shield", PUP_SHIELD, SNSHIP_DRONE, 0, 8, false, 1},
        {"drone mask 8, boost", PUP_POWER_BOOST, SNSHIP_DRONE, 0, 8, false, 0},
        {"remote", PUP_SHIELD, SNSHIP_REMOTE, 0, 0xFF, false, 0},
        {"drone of the second kind", PUP_SHIELD, SNSHIP_DRONE_B, 0, 0xFF, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        race({c.sled_class});
        snow_ship_t *ship = put(0, 5.0f, 30.0f, 180.0f);
        pup_record *p = one(c.type, 5.0f, 32.0f);
        ASSERT_EQ(p->sector, 0);
        ship->sector = c.sector_gap;
        if (ship->ai)
            ship->ai->pup_mask = c.ai_mask;
        p->taken_mask = c.taken_before ? 1u : 0u;
        EXPECT_EQ(snpup_detect_collision(ship), c.taken);
        EXPECT_EQ(p->taken_mask & 1u, c.taken || c.taken_before ? 1u : 0u);
        EXPECT_EQ(p->state, c.taken && c.sled_class == SNSHIP_LOCAL ? PUP_TAKING : PUP_ON_TRACK);
        snpup_exit();
        snship_remove();
    }
}

TEST_F(PupTest, LocalTakingCountsScoresAndDrifts)
{
    race({SNSHIP_LOCAL, SNSHIP_DRONE});
    snow_ship_t *ship = put(0, 5.0f, 30.0f, 180.0f);
    layout({mkpup_locator_geometry("pupl_sh", {at(5, 0, 31), at(6, 0, 32)})});
    snpup_step();
    int32_t points = snpoint_get();
    EXPECT_EQ(snpup_detect_collision(ship), 1); // one a call
    pup_record *p = snpup_get_pup(0), *q = snpup_get_pup(1);
    EXPECT_EQ(q->taken_mask, 0u);
    EXPECT_EQ(snpoint_get(), points + SNPUP_POINTS);
    EXPECT_EQ(p->taking_count, SNPUP_TAKE_FRAMES);
    EXPECT_FLOAT_EQ(p->shrink_rate, 0.05f);
    EXPECT_FLOAT_EQ(p->taken_offset.y, p->position.y - ship->position.y - 2.0f);
    EXPECT_FLOAT_EQ(p->taken_drift.z, p->taken_offset.z / 20.0f);
    EXPECT_EQ(p->taker, &ship->position);
    EXPECT_EQ(ship->shield_time, SNSHIELD_PICKUP_TIME);
    EXPECT_EQ(snpup_detect_collision(ship), 1);
    EXPECT_EQ(ship->shield_time, SNSHIELD_MAX_TIME); // two shields give 720
    EXPECT_EQ(snpup_detect_collision(ship), 0);
    // Shrinking on the taker for 20 frames, then gone for good; a drone may still take it once.
    for (int f = 0; f < SNPUP_TAKE_FRAMES; f++) {
        EXPECT_EQ(p->state, PUP_TAKING);
        EXPECT_FALSE(hidden(p->object));
        snpup_step();
    }
    EXPECT_EQ(p->state, PUP_TAKEN);
    EXPECT_NEAR(p->scale, 0.0f, 1e-5f);
    EXPECT_TRUE(hidden(p->object));
    snow_ship_t *drone = put(1, 5.0f, 30.0f, 180.0f);
    drone->ai->pup_mask = 1u << PUP_SHIELD;
    p->position = drone->position; // wherever the taking left it
    EXPECT_EQ(snpup_detect_collision(drone), 1);
    EXPECT_EQ(p->taken_mask, 3u);
    EXPECT_EQ(drone->shield_time, SNSHIELD_PICKUP_TIME);
}

// Rewards by kind; the local rider's health is capped at 100, a drone's is untouched.
TEST_F(PupTest, Rewards)
{
    struct Case {
        const char *name;
        int type, sled_class;
        float health;
        int32_t snowballs;
        float health_after;
        int32_t snowballs_after, super_after, power_boost_after;
        // A call logged, the text posted into message slot 1 ("msg:"), or a trick picked with
        // the argument for the power-up hook ("trick:").
        const char *logged;
    } cases[] = {
        {"health 20", PUP_HEALTH, SNSHIP_LOCAL, 20, 0, 87, 0, 0, 0, "msg:HEALTH"},
        {"health 60", PUP_HEALTH, SNSHIP_LOCAL, 60, 0, 100, 0, 0, 0, "msg:HEALTH"},
        {"health, drone", PUP_HEALTH, SNSHIP_DRONE, 20, 0, 20, 0, 0, 0, nullptr},
        {"snowballs 11", PUP_ATOMIC_SNOWBALL, SNSHIP_LOCAL, 50, 11, 50, 12, 0, 0, "msg:ATOMIC SNOWBALL"},
        {"snowballs, drone", PUP_ATOMIC_SNOWBALL, SNSHIP_DRONE, 50, 2, 50, 5, 0, 0, nullptr},
        {"super attack", PUP_SUPER_ATTACK, SNSHIP_DRONE, 50, 0, 50, 0, 1, 0, nullptr},
        {"boost", PUP_POWER_BOOST, SNSHIP_LOCAL, 50, 0, 50, 0, 0, 1, "audio_thunk_SoundCall"},
        {"trick 3", PUP_TRICK3, SNSHIP_DRONE, 50, 0, 50, 0, 0, 0, "trick:3"},
        {"trick 4", PUP_TRICK4, SNSHIP_LOCAL, 50, 0, 50, 0, 0, 0, "trick:4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        race({c.sled_class});
        sntest_install_audio();
        snmsg_clear(1);
        snmsg_clear(2);
        snow_ship_t *ship = snship_get_ship(0);
        player_object rider{};
        rider.health = c.health;
        rider.snowballs = c.snowballs;
        ship->player = &rider;
        ship->boost_time = 0.0f;
        pup_record pup{};
        pup.type = c.type;
        snpup_reward(ship, &pup);
        EXPECT_EQ(rider.health, c.health_after);
        EXPECT_EQ(rider.snowballs, c.snowballs_after);
        EXPECT_EQ(rider.super_attacks, c.super_after);
        EXPECT_EQ(ship->power_boost, c.power_boost_after);
        if (c.type == PUP_POWER_BOOST) {
            EXPECT_GT(ship->physics.boost_ms, 0.0f);
        }
        if (c.logged && std::strncmp(c.logged, "msg:", 4) == 0) {
            EXPECT_EQ(snmsg_is_active(1), 1);
            EXPECT_STREQ(snmsg_get_slot(1)->text, c.logged + 4);
        } else if (c.logged && std::strncmp(c.logged, "trick:", 6) == 0) {
            EXPECT_GE(ship->trick, 0);
            EXPECT_LT(ship->trick, SNTRICK_TRICKS);
            EXPECT_EQ(sntrick_reward_arg(), std::atoi(c.logged + 6));
        } else if (c.logged) {
            EXPECT_EQ(logged(c.logged), 1);
        }
        if (c.sled_class != SNSHIP_LOCAL) {
            EXPECT_EQ(snmsg_is_active(1) + snmsg_is_active(2), 0);
        }
        ship->player = nullptr;
        snship_remove();
    }
    EXPECT_THROW(snpup_reward(nullptr, nullptr), AssertionFailure);
    EXPECT_EQ(testlib_last_assert().message, "snpup_reward(): NULL ship");
    EXPECT_THROW(snpup_detect_collision(nullptr), AssertionFailure);
    EXPECT_EQ(testlib_last_assert().message, "snpup_detect_collision(): NULL ship");
}

TEST_F(PupTest, MessagesUseSlotOneThenSlotTwo)
{
    snmsg_clear(1);
    snmsg_clear(2);
    snpup_show_message(PUP_SHIELD);
    snpup_show_message(PUP_ATOMIC_SNOWBALL); // slot 1 is busy
    snpup_show_message(PUP_TRICK3);          // no message
    const snmsg_t *one = snmsg_get_slot(1), *two = snmsg_get_slot(2);
    EXPECT_STREQ(one->text, "SHIELD");
    EXPECT_EQ(std::vector<float>({one->x_start, one->x_hold, one->x_end, one->y_hold}),
              std::vector<float>({600, 320, 600, 350}));
    EXPECT_EQ(one->blink, 2);
    EXPECT_STREQ(two->text, "ATOMIC SNOWBALL");
    EXPECT_EQ(std::vector<float>({two->x_start, two->x_hold, two->x_end, two->y_hold}),
              std::vector<float>({-600, 320, -600, 320}));
    EXPECT_EQ(two->blink, 1);
    EXPECT_EQ(std::vector<int32_t>({two->in_frames, two->hold_frames, two->out_frames, two->font}),
              std::vector<int32_t>({10, 90, 10, 6}));
    EXPECT_EQ(two->colour, 0xFFFFFF00u);
    snmsg_clear(1);
    snmsg_clear(2);
}

// Shown only in the inclusion list; spin and bob wrap by 360 and bob the height.
TEST_F(PupTest, FloatingShownOnlyInVisibleSectors)
{
    race({SNSHIP_LOCAL});
    put(0, 5.0f, 20.0f, 180.0f);
    sectorm_set_ship(snship_get_ship(0));
    pup_record *p = one(PUP_SHIELD, 5.0f, 30.0f);
    EXPECT_FALSE(hidden(p->object));
    p->spin = 359.0f;
    p->bob = 358.5f;
    snpup_step();
    EXPECT_FLOAT_EQ(p->spin, 1.0f);
    EXPECT_FLOAT_EQ(p->bob, 1.5f);
    EXPECT_FLOAT_EQ(p->position.y, SNPUP_LIFT + 1.75f * std::sin(math_degrees_to_radians(1.5f)));
    EXPECT_FLOAT_EQ(p->object.ownMatrix.m[7], p->position.y);
    p->sector = 3; // not in the course's list
    snpup_step();
    EXPECT_TRUE(hidden(p->object));
    EXPECT_FLOAT_EQ(p->spin, 1.0f); // not turned while hidden
}

// A trick award at a special locator: kinds by place and health, sliding out to targets 6 apart.
TEST_F(PupTest, DropSpecial)
{
    struct Case {
        const char *name;
        int32_t place;
        float health;
        int32_t count;
        std::vector<int32_t> presets, kinds;
    } cases[] = {
        {"leader: no boost", 1, 100, 3, {0, 0, 3, 4, 2}, {-1, -1, 3}},
        {"middle: one boost", 4, 100, 3, {3, 2, 3, 4, 2}, {0, 2, 3}},
        {"back: two boosts", 7, 100, 9, {3, 2, 3, 4, 2}, {0, 0, 3, 4, 2}},
        {"health 40", 4, 40, 5, {3, 2, 3, 2, 2}, {0, 2, 3, 2, 4}},
        {"health 20", 4, 20, 5, {3, 2, 3, 2, 2}, {0, 2, 3, 4, 4}},
        {"health 4", 4, 4, 2, {3, 2, 3, 2, 2}, {4, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        race({SNSHIP_LOCAL});
        snow_ship_t *ship = put(0, 5.0f, 20.0f, 180.0f);
        sectorm_set_ship(ship);
        player_object rider{};
        rider.health = c.health;
        ship->player = &rider;
        ship->place = c.place;
        layout({mkpup_locator_geometry(SNPUP_SPECIAL_LOCATOR, {at(5, 0, 21), at(5, 0, 41)})});
        pup_special_locator *s = snpup_get_special(1);
        std::copy(c.presets.begin(), c.presets.end(), s->kinds);
        EXPECT_EQ(snpup_drop_special(15, c.count, ship), static_cast<int32_t>(c.kinds.size()));
        EXPECT_EQ(s->used, 1);
        EXPECT_EQ(snpup_get_special(0)->used, 0);
        for (size_t k = 0; k < c.kinds.size(); k++) {
            const pup_record *p = snpup_get_pup(static_cast<int32_t>(k));
            if (c.kinds[k] >= 0)
                EXPECT_EQ(p->type, c.kinds[k]) << k;
            else
                EXPECT_TRUE(p->type == PUP_SHIELD || p->type == PUP_ATOMIC_SNOWBALL) << k;
            EXPECT_FLOAT_EQ(p->position.x, 5.0f + 6.0f * static_cast<float>(k + 1));
            EXPECT_FLOAT_EQ(p->drop_offset.x, -6.0f * static_cast<float>(k + 1));
            EXPECT_EQ(p->dropping, 1);
        }
        EXPECT_EQ(snpup_drop_special(15, 5, ship), 0); // that locator is used
        // They slide back to their places and stop dropping.
        for (int f = 0; f < 31; f++)
            snpup_step();
        EXPECT_EQ(snpup_get_pup(0)->drop_offset.x, 0.0f);
        EXPECT_EQ(snpup_get_pup(0)->dropping, 0);
        ship->player = nullptr;
        snpup_exit();
        snship_remove();
    }
}

} // namespace
