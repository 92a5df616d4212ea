// The sled shield on the race fixture, with the sample shield geometry.
#include <gtest/gtest.h>

#include "mkpup.h"
#include "objlib.h"
#include "os/osrand.h"
#include "sled_race.h"
#include "sntest.h"
#include "sngame.h"
#include "snpup.h"
#include "snshield.h"

namespace
{

// Finds the object's entry in the draw list by its handle and reads the hidden bit there, so the
// tests check what the draw list holds and not a flag in the sled.
bool hidden(const ObjlibObject &object)
{
    for (auto *e = static_cast<const pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); e; e = e->next)
        if (e->handle == object.drawObject)
            return (e->word & PEXA_DRAW_HIDDEN) != 0;
    // An object that is not in the list is not drawn, which counts as hidden.
    return true;
}

uint32_t alpha(uint32_t colour) { return colour >> 24; }

// Puts the shield on top of the race fixture. The geometry has to be loaded before snshield_init()
// looks it up by name, and the tear-down undoes the steps in reverse, with the base fixture last.
class ShieldTest : public SledRaceTest
{
  protected:
    void SetUp() override
    {
        SledRaceTest::SetUp();
        load_pup_geometry();
        snshield_init();
        particle_start();
    }
    void TearDown() override
    {
        particle_stop();
        snshield_exit();
        SledRaceTest::TearDown();
    }
};

TEST_F(ShieldTest, TimeByClass)
{
    // One sled of each of five types, so that entity e has the e-th type of the list.
    race({SNSHIP_LOCAL, SNSHIP_REMOTE, SNSHIP_DRONE, SNSHIP_DRONE_B, SNSHIP_LINKED_DRONE});
    for (int e = 0; e < 5; e++) {
        SCOPED_TRACE(e);
        snow_ship_t *ship = snship_get_ship(e);
        ship->shield_time = 0;
        bool timed = ship->type == SNSHIP_LOCAL || ship->type == SNSHIP_DRONE || ship->type == SNSHIP_DRONE_B;
        snshield_add_time(ship, SNSHIELD_PICKUP_TIME);
        // The second pickup would reach 1200 and shows the cap at 720; an untimed sled stays at 0
        // through both.
        snshield_add_time(ship, SNSHIELD_PICKUP_TIME);
        EXPECT_EQ(ship->shield_time, timed ? SNSHIELD_MAX_TIME : 0);
        ship->shield_time = 100;
        // Asks for more than is left: a timed sled stops at 0 and does not go negative, while the
        // others keep their 100.
        snshield_sub_time(ship, 160);
        EXPECT_EQ(ship->shield_time, timed ? 0 : 100);
    }
}

// a = rand % 96 + 255 (t / 600)^2: 255 from 256, 128 below 64, else a. Never 1..63.
TEST_F(ShieldTest, FlickerAlpha)
{
    struct Case {
        int32_t time;
        uint32_t lowest, highest;
    } cases[] = {{0, 64, 128}, {200, 64, 128}, {400, 113, 208}, {600, 255, 255}, {720, 255, 255}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        // A fixed seed for each time makes the 2000 draws repeatable.
        os_srand(static_cast<uint32_t>(c.time) + 1);
        // Both start at the opposite end of the range, so the first draw replaces them or equals
        // them.
        uint32_t lo = 255, hi = 0;
        // With 96 possible random values, 2000 draws are plenty to meet both ends of the range,
        // which the exact comparisons below depend on.
        for (int i = 0; i < 2000; i++) {
            uint32_t colour = snshield_colour(c.time);
            EXPECT_EQ(colour & 0xFFFFFFu, 0xFFFFFFu);
            lo = std::min(lo, alpha(colour));
            hi = std::max(hi, alpha(colour));
        }
        EXPECT_EQ(lo, c.lowest);
        EXPECT_EQ(hi, c.highest);
    }
}

TEST_F(ShieldTest, ShellsShowWhileTimeLastsAndCall46Once)
{
    race({SNSHIP_LOCAL, SNSHIP_REMOTE});
    snow_ship_t *local = snship_get_ship(0), *remote = snship_get_ship(1);
    snshield_t &s = local->shield;
    // No update has run yet, so this is the hidden state that snshield_create() leaves.
    EXPECT_TRUE(hidden(s.object[SNSHIELD_SHELL1]));
    local->shield_time = 2;
    // The remote sled gets the same time to show that its shells are drawn but its time is not
    // counted down here.
    remote->shield_time = 2;
    snshield_update(local);
    snshield_update(remote);
    EXPECT_FALSE(hidden(s.object[SNSHIELD_SHELL1]));
    EXPECT_FALSE(hidden(s.object[SNSHIELD_SHELL2]));
    EXPECT_TRUE(hidden(s.object[SNSHIELD_FLASH]));
    EXPECT_EQ(s.object[SNSHIELD_SHELL1].ownMatrix.m[3], local->matrix.m[3]);
    EXPECT_EQ(s.draw_state[SNSHIELD_SHELL1].words[GDS_CONSTANT_COLOR], s.object[SNSHIELD_SHELL1].color);
    EXPECT_EQ(local->shield_time, 1);
    EXPECT_EQ(remote->shield_time, 2); // the link's
    // This update takes the time from 1 to 0 and sounds the call with the shells still up; the one
    // after it hides them and must not sound again.
    snshield_update(local);
    snshield_update(local);
    EXPECT_EQ(local->shield_time, 0);
    EXPECT_TRUE(hidden(s.object[SNSHIELD_SHELL1]));
    EXPECT_EQ(logged("audio_thunk_SoundCall(standfxw, 46, 255, 384"), 1);
    // The race over: no shield.
    local->shield_time = 300;
    // The 300 frames are dropped at once and not counted down, so the number of logged calls below
    // stays at 1.
    sngame_set_game_state(GS_RACE_OVER);
    snshield_update(local);
    EXPECT_EQ(local->shield_time, 0);
    EXPECT_TRUE(hidden(s.object[SNSHIELD_SHELL2]));
    EXPECT_EQ(logged("audio_thunk_SoundCall(standfxw, 46"), 1);
}

// The flash starts at full alpha and size and fades to nothing while it grows to three times.
TEST_F(ShieldTest, ImpactFlashFadesAndGrows)
{
    race({SNSHIP_LOCAL, SNSHIP_REMOTE});
    snow_ship_t *remote = snship_get_ship(1);
    remote->shield_time = 50;
    // Placed along +x from the sled, so the direction is (1, 0, 0) and each spark's x speed is at
    // least 0.1 - 0.08 = 0.02.
    Vector source = {remote->position.x + 10.0f, remote->position.y, remote->position.z};
    snshield_hit(remote, &source);
    snshield_sub_time(remote, 60);
    EXPECT_EQ(remote->shield_time, 50); // a remote sled's time is its cabinet's
    ASSERT_EQ(particles().size(), static_cast<size_t>(SNSHIELD_SPARKS));
    for (const particle_t *p : particles()) {
        EXPECT_EQ(p->parent_position, &remote->position);
        EXPECT_GT(p->velocity.x, 0.0f); // toward the source
        EXPECT_GE(p->velocity.y, 0.0f);
    }
    const ObjlibObject &flash = remote->shield.object[SNSHIELD_FLASH];
    // The first update after the hit draws impact 15: full alpha, and the sled's own scale.
    snshield_update(remote);
    EXPECT_FALSE(hidden(flash));
    EXPECT_EQ(flash.color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(flash.ownMatrix.m[0], remote->matrix.m[0]);
    // Fourteen more updates bring the drawn impact from 14 down to 1.
    for (int f = 1; f < SNSHIELD_IMPACT_FRAMES; f++)
        snshield_update(remote);
    // The last frame shown, c = 1: f = 1/225.
    EXPECT_EQ(flash.color, 0x01FFFF01u);
    // The scale is 1 + 2 * (224 / 225) = 2.991, hence the tolerance of 0.01.
    EXPECT_NEAR(flash.ownMatrix.m[0] / remote->matrix.m[0], 3.0f, 0.01f);
    snshield_update(remote);
    EXPECT_TRUE(hidden(flash));
}

// Twelve shielded sleds in one frame scroll the shared shells once.
TEST_F(ShieldTest, OneScrollAFrame)
{
    race(std::vector<int32_t>(12, SNSHIP_DRONE));
    GeolibObject *shell1 = Geolib_FindObject("shield_1", 0), *shell2 = Geolib_FindObject("shield_2", 0);
    ASSERT_NE(shell1, nullptr);
    // Read before the frame, because the direction of the extra repeat depends on the sign these
    // hold.
    float u1 = shell1->verts[0].s, v1 = shell1->verts[0].t, u2 = shell2->verts[0].s;
    snshield_new_frame();
    for (int e = 0; e < 12; e++) {
        snship_get_ship(e)->shield_time = 100;
        snshield_update(snship_get_ship(e));
    }
    // Shell 1 steps -7 in u, so -7 - 256 = -263 or -7 + 256 = 249. In v, -17 gives -273 or 239,
    // and shell 2's step of 2 gives -254 or 258. A second scroll by another sled would miss these
    // values.
    EXPECT_EQ(shell1->verts[0].s, u1 + (u1 >= 0.0f ? -263.0f : 249.0f));
    EXPECT_EQ(shell1->verts[0].t, v1 + (v1 >= 0.0f ? -273.0f : 239.0f));
    EXPECT_EQ(shell2->verts[0].s, u2 + (u2 >= 0.0f ? -254.0f : 258.0f));
    float again = shell1->verts[0].s;
    // With the flags cleared, a single sled is enough to move the shell again.
    snshield_new_frame();
    snshield_update(snship_get_ship(0));
    EXPECT_EQ(shell1->verts[0].s, again + (again >= 0.0f ? -263.0f : 249.0f));
}

} // namespace
