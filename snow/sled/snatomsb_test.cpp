// Atomic snowballs on the race fixture, with the sample riders and power-up geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "camera.h"
#include "explod3d.h"
#include "light.h"
#include "mathlib.h"
#include "miff.h"
#include "mkpup.h"
#include "mkrider.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sled_race.h"
#include "snatomsb.h"
#include "sectorm.h"
#include "sncam.h"
#include "sntest.h"
#include "snfback.h"
#include "snfx.h"
#include "snpup.h"
#include "snshield.h"
#include "testlib.h"

namespace
{

// Balls thrown with throw_from and the homing tests start with this direction; the wall tests
// throw across the course instead.
const Vector AHEAD = {0.0f, 0.0f, -1.0f}; // along the course

// Counts the lighting groups in list 2. If asked, it also gives the location of the last one
// visited, so that pointer names a particular light just when the count is 1.
int active_lights(const Vector **where = nullptr)
{
    int n = 0;
    const LightingGroup *head = Light_GetGroupHead(2);
    // The head is a sentinel and is not counted; the walk stops on coming back to it or on a null
    // link.
    for (const LightingGroup *g = head->next; g && g != head; g = g->next, n++)
        if (where)
            *where = &g->location;
    return n;
}

class SnowballTest : public SledRaceTest
{
  protected:
    // The riders and balls are left to riders(), since each test or table case picks its own
    // line-up. Camera shake and rumble are cleared here because the hit test reads them.
    void SetUp() override
    {
        SledRaceTest::SetUp();
        load_riders();
        load_pup_geometry();
        snfx_start();
        explod3d_start();
        Light_SetupTrack();
        *sncam_get_state() = {};
        snfback_rumble(0.0f);
    }
    // Balls and riders are taken down before the base fixture, which was set up first and so goes
    // last.
    void TearDown() override
    {
        snatomsb_exit();
        Light_Kill();
        explod3d_stop();
        snfx_stop();
        snplayer_remove();
        SledRaceTest::TearDown();
    }
    // Riders and sleds of these classes, then the balls.
    void riders(const std::vector<int32_t> &types)
    {
        // The place in the list becomes the entity number, so entry 0 is the thrower in most
        // tables. The roster has to be filled before the players and ships are initialised from
        // it.
        for (size_t e = 0; e < types.size(); e++)
            snship_set_roster_entry(static_cast<int32_t>(e), types[e], 0, 0);
        snplayer_init();
        snship_init();
        sectorm_system_init(0);
        snatomsb_init();
        sntest_reset();
        sntest_install_audio();
    }
    // Lets a table-driven test call riders() again for its next case within the same fixture.
    void end_race()
    {
        snatomsb_exit();
        snplayer_remove();
    }
    // Casts away the accessor's const so that a test can write to a slot, for instance set life to
    // 0 to free it.
    static atomsb_slot *slot(int i) { return const_cast<atomsb_slot *>(snatomsb_get_slot(i)); }
    // A ball of the thrower's from (x, y, d) along the course.
    static atomsb_slot *throw_from(int32_t owner, float x, float y, float d, float speed = 1.0f)
    {
        Vector at = sled_world(x, y, d);
        // The launch reports just success or failure, so the slot is predicted beforehand by
        // looking for the first free one. After the launch it would already be busy and the search
        // would stop one too late.
        int i = 0;
        while (i < SNATOMSB_SLOTS && slot(i)->life)
            i++;
        EXPECT_EQ(snatomsb_launch(&at, &AHEAD, speed, owner), 1);
        return i < SNATOMSB_SLOTS ? slot(i) : nullptr;
    }
};

// The flight speed expected is the speed passed in plus 2, held at 3: 0.5 gives 2.5, while 1.0 and
// 1.5 both give 3.
TEST_F(SnowballTest, LaunchTakesTheFirstFreeSlotUntilAllSixteenFly)
{
    riders({SNSHIP_LOCAL});
    struct Case {
        float sled_speed, speed;
    } cases[] = {{0.0f, 2.0f}, {0.5f, 2.5f}, {1.0f, 3.0f}, {1.5f, 3.0f}};
    for (int i = 0; i < SNATOMSB_SLOTS; i++) {
        const Case &c = cases[i % 4];
        atomsb_slot *s = throw_from(0, 5.0f, 1.0f, 20.0f, c.sled_speed);
        ASSERT_EQ(s, slot(i));
        EXPECT_FLOAT_EQ(s->speed, c.speed);
        EXPECT_EQ(s->path_vertex, -1);
        EXPECT_EQ(s->owner, 0);
    }
    Vector at = sled_world(5.0f, 1.0f, 20.0f);
    // The seventeenth ball is refused, with every slot busy.
    EXPECT_EQ(snatomsb_launch(&at, &AHEAD, 0.0f, 0), 0);
    // Freeing a slot in the middle shows that the search starts over from slot 0 and does not
    // carry on after the last one used.
    slot(5)->life = 0;
    EXPECT_EQ(throw_from(0, 5.0f, 1.0f, 20.0f), slot(5));
}

TEST_F(SnowballTest, NoBallGeometryNoBalls)
{
    // Must come before riders(), which calls snatomsb_init(): the geometry is already gone when
    // the balls are set up, so no process starts and launches give 0.
    Miff_FreeFile(SNPUP_GEOMETRY_FILE);
    riders({SNSHIP_LOCAL});
    Vector at = sled_world(5.0f, 1.0f, 20.0f);
    EXPECT_EQ(snatomsb_launch(&at, &AHEAD, 0.0f, 0), 0);
    EXPECT_FALSE(existp(SNATOMSB_PROCESS_CLASS, 0xFFFF));
}

// s = a + (b - a) x (1 - accuracy given); x, y, z drawn in that order; the target mode kept.
TEST_F(SnowballTest, AimOffsetDrawsXYZInOrderWithinTheSpread)
{
    riders({SNSHIP_LOCAL, SNSHIP_DRONE});
    player_object *rider = snplayer_get_player_object(1);
    rider->params.base[0] = 0.5f;
    rider->params.base[1] = 4.5f;
    snplayer_set_missile_accuracy(rider, 0.25f, MISSILE_TARGET_DRONES);
    // With a = 0.5, b = 4.5 and accuracy 0.25 the spread is 0.5 + 4 x 0.75 = 3.5, so each axis is
    // drawn from -3.5 to 3.5.
    const float s = 0.5f + 4.0f * 0.75f;
    os_srand(99);
    float x = math_rand_float(-s, s), y = math_rand_float(-s, s), z = math_rand_float(-s, s);
    // The same seed again makes the launch repeat the three draws above. This holds as long as the
    // launch draws nothing else before its offset.
    os_srand(99);
    atomsb_slot *ball = throw_from(1, 5.0f, 1.0f, 20.0f);
    EXPECT_FLOAT_EQ(ball->aim_offset.x, x);
    EXPECT_FLOAT_EQ(ball->aim_offset.y, y);
    EXPECT_FLOAT_EQ(ball->aim_offset.z, z);
    EXPECT_EQ(ball->target_mode, MISSILE_TARGET_DRONES);
}

// The ball at d 10 (vertex 4) flies along the course; the thrower (entity 0) stands at d 0 with
// the path index of the case.
TEST_F(SnowballTest, HomingPicksASledAheadByTable)
{
    struct Case {
        const char *name;
        int32_t mode;
        int32_t thrower_index;
        std::vector<int32_t> types; // entities 1..
        std::vector<float> d;       // where they stand along the course, x 5
        int32_t expected;           // -1 none
    } cases[] = {
        {"mode 3 seeks nobody", 3, 0, {SNSHIP_DRONE}, {40.0f}, -1},
        {"a drone ahead", 0, 0, {SNSHIP_DRONE}, {40.0f}, 1},
        {"behind the ball", 0, 0, {SNSHIP_DRONE}, {5.0f}, -1},
        {"2 vertices past the thrower", 0, 8, {SNSHIP_DRONE}, {21.0f}, 1},
        {"1 vertex past the thrower", 0, 9, {SNSHIP_DRONE}, {21.0f}, -1},
        {"classes 3 to 5 never", 0, 0, {SNSHIP_DRONE_B, SNSHIP_LINKED_DRONE, SNSHIP_LINKED_DRONE_B}, {30, 35, 40}, -1},
        {"beyond 220 units", 0, 0, {SNSHIP_DRONE}, {231.0f}, -1},
        {"a player within 220 beats a nearer drone", 0, 0, {SNSHIP_DRONE, SNSHIP_REMOTE}, {30.0f, 200.0f}, 2},
        {"players only", 1, 0, {SNSHIP_DRONE}, {30.0f}, -1},
        {"drones only", 2, 0, {SNSHIP_REMOTE, SNSHIP_DRONE}, {30.0f, 60.0f}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> types = {SNSHIP_LOCAL};
        types.insert(types.end(), c.types.begin(), c.types.end());
        riders(types);
        // Just the index is overridden; the sled still stands at d 0. With the target at d 21,
        // index 8 leaves the two vertices needed for a pick and index 9 leaves one, which is too
        // few.
        put(0, 5.0f, 0.0f, 0.0f)->path_index = c.thrower_index;
        for (size_t i = 0; i < c.d.size(); i++)
            put(static_cast<int32_t>(i + 1), 5.0f, c.d[i], 0.0f);
        // The direction is made afresh for each case because homing turns it in place. Ranges
        // count from the ball at d 10, so a drone at d 231 is 221 units off and out of reach,
        // while a player at d 200 is 190 off.
        Vector at = sled_world(5.0f, 0.0f, 10.0f), dir = AHEAD, zero = {0, 0, 0};
        snow_ship_t *target = snatomsb_home(&at, &dir, 0, 4, c.mode, &zero);
        EXPECT_EQ(target, c.expected < 0 ? nullptr : snship_get_ship(c.expected));
        end_race();
    }
}

// The pull toward the target: w = d2 / 225 up to 15 units, then falls to 0 at 220.
TEST_F(SnowballTest, SteeringWeightByDistance)
{
    riders({SNSHIP_LOCAL, SNSHIP_DRONE});
    put(0, 5.0f, 0.0f, 0.0f)->path_index = 0;
    // A weight of 0 here means that the weight itself is not checked against the table; the
    // direction is still compared in each case.
    struct Case {
        float across, along, weight;
    } cases[] = {{3.0f, 15.0f, 1.0f}, {1.0f, 5.0f, 0.0f}, {3.0f, 219.9f, 0.0f}, {5.0f, 100.0f, 0.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.along);
        snow_ship_t *drone = put(1, 5.0f + c.across, 20.0f + c.along, 0.0f);
        Vector at = sled_world(5.0f, 0.0f, 20.0f), dir = AHEAD, zero = {0, 0, 0};
        ASSERT_EQ(snatomsb_home(&at, &dir, 0, 9, 0, &zero), drone);
        Vector u = {drone->position.x - at.x, drone->position.y - at.y, drone->position.z - at.z};
        // Normalises u and gives the squared length, which is why the limits below are squares:
        // 225 is 15 x 15, and 48175 is 220 x 220 - 225.
        float d2 = math_vector_normalize(&u);
        float w = d2 <= 225.0f ? d2 / 225.0f : 1.0f - (d2 - 225.0f) / 48175.0f;
        if (c.weight > 0.0f) {
            EXPECT_NEAR(w, c.weight, 0.02f);
        }
        // The pull also shrinks with the cosine between flight and target, and is 0 for a target
        // behind. For 3 across and 15 along at equal height, d2 is 234, w about 1 and f about 0.98
        // x 0.23 = 0.2255, so the new direction has x near 0.036.
        float f = std::max(u.z * -1.0f, 0.0f) * w * 0.23f;
        Vector expected = {u.x * f, u.y * f, -1.0f + u.z * f};
        math_vector_normalize(&expected);
        EXPECT_NEAR(dir.x, expected.x, 1e-5f);
        EXPECT_NEAR(dir.z, expected.z, 1e-5f);
    }
}

// The table holds squared distances on both sides of the limits at 20 and 800 units. The ramp ends
// at 2.000625, a little above the flat 2.0 beyond it, and the tolerance is tight enough to tell
// them apart.
TEST_F(SnowballTest, DistanceScaleAtTheCameraDistance)
{
    struct Case {
        float d2, scale;
    } cases[] = {{0.0f, 1.0f}, {399.0f, 1.0f}, {400.0f, 1.000625f}, {640000.0f, 2.000625f}, {640001.0f, 2.0f}};
    camera_get_camera()->position = {0.0f, 0.0f, 0.0f};
    for (const Case &c : cases) {
        Vector p = {std::sqrt(c.d2), 0.0f, 0.0f};
        EXPECT_NEAR(snatomsb_distance_scale(&p), c.scale, 1e-5f) << c.d2;
    }
}

// Over the course's hole (d 250..420) the ball climbs 1.25 a frame, halved by the smoothing; over
// the flat floor it settles toward 1.25.
TEST_F(SnowballTest, GroundHugging)
{
    riders({SNSHIP_LOCAL});
    atomsb_slot *hole = throw_from(0, 12.0f, 2.0f, 330.0f);
    atomsb_slot *flat = throw_from(0, 12.0f, 1.0f, 30.0f);
    // Each pass moves the height halfway to its goal. Over the hole the goal is 1.25 above the
    // ball, so 2.0 becomes 2.625; over the floor it is 1.25 itself, so 1.0 becomes 1.125 and then
    // 1.1875.
    snatomsb_fly();
    EXPECT_FLOAT_EQ(hole->position.y, 2.625f);
    EXPECT_FLOAT_EQ(flat->position.y, 1.125f);
    snatomsb_fly();
    EXPECT_FLOAT_EQ(hole->position.y, 3.25f);
    EXPECT_FLOAT_EQ(flat->position.y, 1.1875f);
    EXPECT_EQ(hole->life, SNATOMSB_LIFE - 2);
    EXPECT_EQ(snatomsb_ground_height(&hole->position), SNATOMSB_NO_GROUND);
}

// A ball right behind the target, each case once; the thrower's and the target's multipliers
// at 1.0.
TEST_F(SnowballTest, SledHitsByClassAndShield)
{
    struct Case {
        const char *name;
        int32_t type;
        int32_t shield, flash;
        float health;   // after the hit
        int32_t shield_after;
        bool ends, shaken;
    } cases[] = {
        {"local rider", SNSHIP_LOCAL, 0, 0, 76.0f, 0, true, true},
        {"drone", SNSHIP_DRONE, 0, 0, 76.0f, 0, true, false},
        {"drone b: never sought", SNSHIP_DRONE_B, 0, 0, 100.0f, 0, false, false},
        {"linked rider keeps its health", SNSHIP_REMOTE, 0, 0, 100.0f, 0, true, false},
        {"shielded", SNSHIP_DRONE, 300, 0, 100.0f, 240, true, false},
        {"flashing: flown through", SNSHIP_DRONE, 0, 5, 100.0f, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Entity 0, the thrower, is a drone in every case, so any rumble or camera shake comes
        // from the target being the local rider.
        riders({SNSHIP_DRONE, c.type});
        put(0, 5.0f, 0.0f, 0.0f);
        snow_ship_t *target = put(1, 5.0f, 24.0f, 0.0f);
        target->player->health = 100.0f;
        // A hit costs 24 health at multipliers of 1.0, or takes 60 from a running shield and
        // leaves the health alone: 300 becomes 240.
        target->shield_time = c.shield;
        target->flash_count = c.flash;
        snship_get_ship(0)->attributes.mult[1] = target->attributes.mult[2] = target->attributes.mult[3] = 1.0f;
        *sncam_get_state() = {};
        // Shake and rumble outlast a case, so the local rider's hit would otherwise show up in the
        // cases after it.
        snfback_rumble(0.0f);
        // A speed of 0 flies at 2 units a frame, so the two passes below carry the ball from d 20
        // to the target at d 24.
        atomsb_slot *ball = throw_from(0, 5.0f, 1.0f, 20.0f, 0.0f);
        snatomsb_fly();
        snatomsb_fly();
        EXPECT_EQ(ball->life == 0, c.ends);
        EXPECT_FLOAT_EQ(target->player->health, c.health);
        EXPECT_EQ(target->shield_time, c.shield_after);
        // The hit is recorded whenever the ball ends on a sled, even where a shield or a linked
        // rider keeps the health at 100.
        EXPECT_EQ(target->player->hit_kind, c.ends ? 2 : 0);
        EXPECT_EQ(snfback_get_rumble() > 0.0f, c.shaken);
        EXPECT_EQ(sncam_get_state()->quake.jolts, c.shaken ? 20 : 0);
        if (c.shaken) {
            EXPECT_FLOAT_EQ(sncam_get_state()->quake.horizontal, 0.4f);
        }
        end_race();
    }
}

// The course's wall stands at x 15 over d 100..200: a ball thrown at it ends at the wall in pieces.
TEST_F(SnowballTest, AWallEndsTheBallInAnExplosion)
{
    riders({SNSHIP_LOCAL});
    put(0, 5.0f, 140.0f, 0.0f);
    // The ball starts 4.5 units from the wall and flies 2 a frame, so three passes are enough to
    // reach it.
    Vector at = sled_world(10.5f, 1.0f, 150.0f), across = {1.0f, 0.0f, 0.0f};
    ASSERT_EQ(snatomsb_launch(&at, &across, 0.0f, 0), 1);
    for (int i = 0; i < 3 && slot(0)->life; i++)
        snatomsb_fly();
    EXPECT_EQ(slot(0)->life, 0);
    int pieces = 0;
    for (int i = 0; i < EXPLOD3D_MAX_PIECES; i++)
        pieces += explod3d_get_piece(i)->in_use;
    EXPECT_EQ(pieces, 24);
    EXPECT_EQ(snatomsb_live_flares(), 1);
    EXPECT_EQ(logged("audio_thunk_SoundCall(standfxw, 35,"), 1);
}

// Two explosions in one pass start one flare; it lights where the first blew up, though the
// ball's slot has flown on, rises for 29 frames and is gone after 60.
TEST_F(SnowballTest, OneFlareAtTheFirstExplosionsPoint)
{
    riders({SNSHIP_LOCAL});
    Vector across = {1.0f, 0.0f, 0.0f};
    // Launch order decides the slots: the ball at d 150 gets slot 0, and its explosion is the one
    // the flare has to mark.
    for (float d : {150.0f, 160.0f}) {
        Vector at = sled_world(12.5f, 1.0f, d);
        ASSERT_EQ(snatomsb_launch(&at, &across, 0.0f, 0), 1);
    }
    snatomsb_fly();
    ASSERT_EQ(slot(0)->life, 0);
    ASSERT_EQ(slot(1)->life, 0);
    EXPECT_EQ(snatomsb_live_flares(), 1);
    Vector first = sled_world(SLED_RACE_WALL_X, 0.0f, 150.0f);
    Vector elsewhere = sled_world(5.0f, 1.0f, 20.0f);
    // Slot 0 is reused far from the wall, so a flare that read its place from the slot would light
    // up there.
    ASSERT_EQ(snatomsb_launch(&elsewhere, &AHEAD, 0.0f, 0), 1); // the slot moves on
    vemko_step(1);
    const Vector *lit = nullptr;
    ASSERT_EQ(active_lights(&lit), 1);
    EXPECT_NEAR(lit->x, first.x, 1e-3f); // the contact point on the wall
    EXPECT_NEAR(lit->z, first.z, 1e-3f);
    // Kept so that the strength of the same group can be read after later steps. The steps add up:
    // 1 + 28 reaches frame 29, the peak, and 31 more reach frame 60.
    const LightingGroup *group = Light_GetGroupHead(2)->next;
    vemko_step(28);
    EXPECT_NEAR(group->strength, 0.6283f, 1e-3f);
    vemko_step(31); // the 60th frame's strength, then gone on the next pass
    EXPECT_NEAR(group->strength, -0.0433f, 1e-3f);
    vemko_step(1);
    EXPECT_EQ(active_lights(), 0);
    EXPECT_EQ(snatomsb_live_flares(), 0);
}

} // namespace
