// Sled collisions over a race made by the real set-up: the contact test's reach, which pairs are
// tested, the push, shake, sounds and flash of a contact, coincident sleds, the wall test and its
// response, the path side; and traced runs: a local sled and a drone into each other, a sled into
// a wall, and twelve sleds on the sample track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera.h"
#include "gridlib.h"
#include "mathlib.h"
#include "miff.h"
#include "mktrack.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "scene_fixture.h"
#include "sectorm.h"
#include "sled_race.h"
#include "sncam.h"
#include "sncol.h"
#include "sntest.h"
#include "snfback.h"
#include "sngame.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snshipctl.h"
#include "tracklib.h"

namespace
{

// The sparks go into the particle pool.
class CollisionTest : public SledRaceTest
{
  protected:
    void SetUp() override
    {
        SledRaceTest::SetUp();
        particle_start();
    }
    void TearDown() override
    {
        particle_stop();
        SledRaceTest::TearDown();
    }
};

// Where each sled's shadow lies now; a push moves the shadow with the sled.
struct ShadowPlaces {
    float x[MAX_ENTITIES], z[MAX_ENTITIES];
    ShadowPlaces()
    {
        for (int e = 0; e < MAX_ENTITIES; e++) {
            const Matrix &m = snship_get_ship(e)->shadow.object.ownMatrix;
            x[e] = m.m[3];
            z[e] = m.m[11];
        }
    }
    // Sleds whose shadow has moved since.
    int moved() const
    {
        ShadowPlaces now;
        int n = 0;
        for (int e = 0; e < MAX_ENTITIES; e++)
            n += now.x[e] != x[e] || now.z[e] != z[e];
        return n;
    }
};

const Vector ALONG = {0.0f, 0.0f, -1.0f}, ACROSS = {1.0f, 0.0f, 0.0f};

TEST(ContactTest, ReachIsShortAcrossAndLongAlong)
{
    struct Case {
        const char *name;
        Vector b, fb;
        int contact;
    } cases[] = {
        {"side by side, 0.79 apart", {0.79f, 0.0f, 0.0f}, ALONG, 1},
        {"side by side, 0.8 apart", {0.8f, 0.0f, 0.0f}, ALONG, 0},
        {"nose to tail, 2.59 apart", {0.0f, 0.0f, -2.59f}, ALONG, 1},
        {"nose to tail, 2.61 apart", {0.0f, 0.0f, -2.61f}, ALONG, 0},
        {"nose into a side, 1.69 apart", {0.0f, 0.0f, -1.69f}, ACROSS, 1},
        {"nose into a side, 1.71 apart", {0.0f, 0.0f, -1.71f}, ACROSS, 0},
    };
    const Vector a = {0.0f, 0.0f, 0.0f};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        float depth = -1.0f;
        EXPECT_EQ(sncol_contact_test(&a, &ALONG, 0.4f, 3.25f, &c.b, &c.fb, 0.4f, 3.25f, &depth), c.contact);
        float d = std::sqrt(c.b.x * c.b.x + c.b.z * c.b.z);
        float reach = c.fb.x != 0.0f ? 1.7f : (c.b.x != 0.0f ? 0.8f : 2.6f);
        EXPECT_NEAR(depth, reach - d, 1e-5f);
    }
}

// A local sled and a drone side by side, 0.5 apart: in contact unless a rule skips the pair.
TEST_F(CollisionTest, PairsSkippedWhileFlashingDownOrSectorsApart)
{
    struct Case {
        const char *name;
        void (*change)(snow_ship_t *a, snow_ship_t *b);
        int contacts;
    } cases[] = {
        {"plain", [](snow_ship_t *, snow_ship_t *) {}, 1},
        {"first flashing", [](snow_ship_t *a, snow_ship_t *) { a->flash_count = 3; }, 0},
        {"second flashing", [](snow_ship_t *, snow_ship_t *b) { b->flash_count = 1; }, 0},
        {"second rider down",
         [](snow_ship_t *, snow_ship_t *b) {
             static player_object rider;
             rider.state = SNPLAYER_STATE_DOWN;
             b->player = &rider;
         },
         0},
        {"sectors 1 apart", [](snow_ship_t *, snow_ship_t *b) { b->sector = 1; }, 1},
        {"sectors 2 apart", [](snow_ship_t *, snow_ship_t *b) { b->sector = 2; }, 0},
        {"an empty slot", [](snow_ship_t *, snow_ship_t *b) { b->type = SNSHIP_NONE; }, 0},
    };
    race({SNSHIP_LOCAL, SNSHIP_DRONE});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snow_ship_t *a = put(0, 5.0f, 20.0f, 180.0f), *b = put(1, 5.5f, 20.0f, 180.0f);
        a->flash_count = b->flash_count = 0;
        b->type = SNSHIP_DRONE;
        b->player = nullptr;
        c.change(a, b);
        sntest_reset();
        ShadowPlaces before;
        Vector a0 = a->position;
        sncol_collide_ships();
        EXPECT_EQ(before.moved(), 2 * c.contacts);
        EXPECT_NEAR(a->shadow.object.ownMatrix.m[3] - before.x[0], a->position.x - a0.x, 1e-5f);
    }
    snship_get_ship(1)->player = nullptr;
}

// Half the overlap each way, an impulse away from the other sled weighted by k, flashes, and
// the local sled's sound, rumble and sparks.
TEST_F(CollisionTest, ContactPushesApartWithImpulsesWeightedByAlignment)
{
    struct Case {
        const char *name;
        float heading_b;
        float k;
    } cases[] = {
        {"parallel", 180.0f, 0.2f},
        {"crossing", 90.0f, 1.0f},
    };
    race({SNSHIP_LOCAL, SNSHIP_DRONE});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snow_ship_t *a = put(0, 5.0f, 20.0f, 180.0f), *b = put(1, 5.5f, 20.0f, c.heading_b);
        a->flash_count = b->flash_count = 0;
        snphysic_clear_impulses(a);
        snphysic_clear_impulses(b);
        a->speed = 0.5f;
        b->speed = 0.25f;
        sntest_reset();
        snfback_rumble(0.0f);
        const size_t sparks = particles().size();
        sncol_collide_ships();
        // Each moves half the overlap (and half a millimetre), opposite ways.
        float depth = (c.heading_b == 180.0f ? 0.8f : 0.4f + 1.3f) - 0.5f;
        Vector moved_a = {a->position.x - 5.0f, 0.0f, a->position.z + 20.0f};
        Vector moved_b = {b->position.x - 5.5f, 0.0f, b->position.z + 20.0f};
        EXPECT_NEAR(math_vector_length(&moved_a), (depth + 0.001f) * 0.5f, 1e-4f);
        EXPECT_NEAR(moved_a.x, -moved_b.x, 1e-5f);
        EXPECT_NEAR(moved_a.z, -moved_b.z, 1e-5f);
        EXPECT_LT(moved_a.x, 0.0f);
        EXPECT_EQ(a->matrix.m[3], a->position.x);
        EXPECT_NEAR(a->impulses[0].weight, 0.75f * 0.21f * c.k, 1e-5f);
        EXPECT_EQ(a->impulses[0].kind, SNPHYSIC_PUSH);
        EXPECT_LT(a->impulses[0].direction.x, 0.0f);
        EXPECT_GT(b->impulses[0].direction.x, 0.0f);
        EXPECT_EQ(a->flash_count, SNCOL_FLASH_FRAMES);
        EXPECT_EQ(b->flash_count, SNCOL_FLASH_FRAMES);
        EXPECT_EQ(a->collision.contact_timer, SNCOL_CONTACT_FRAMES);
        EXPECT_EQ(logged("audio_thunk_SoundCall(standfxw, 16, 135,"), 1); // trunc(180 x min(0.75, 1))
        EXPECT_EQ(particles().size() - sparks, 4u);
        EXPECT_FLOAT_EQ(snfback_get_rumble(), 0.85f);
    }
}

TEST_F(CollisionTest, SledsAtRestAreOnlyMovedApart)
{
    race({SNSHIP_LOCAL, SNSHIP_DRONE});
    snow_ship_t *a = put(0, 5.0f, 20.0f, 180.0f), *b = put(1, 5.5f, 20.0f, 180.0f);
    sncol_collide_ships();
    EXPECT_NEAR(b->position.x - a->position.x, 0.801f, 1e-4f);
    EXPECT_EQ(a->flash_count + b->flash_count, 0);
    EXPECT_EQ(a->impulses[0].weight, 0.0f);
    EXPECT_EQ(logged("audio_thunk_SoundCall("), 0);
    EXPECT_EQ(sncam_get_state()->shake[0].step, 0.0f); // no shake started
}

TEST_F(CollisionTest, ShieldSoundAndNoSparksForADownedRider)
{
    race({SNSHIP_LOCAL, SNSHIP_DRONE});
    snow_ship_t *a = put(0, 5.0f, 20.0f, 180.0f), *b = put(1, 5.5f, 20.0f, 180.0f);
    a->speed = b->speed = 1.0f;
    b->shield_time = 10;
    sncol_collide_ships();
    EXPECT_EQ(logged("audio_thunk_SoundCall(standfxw, 47, 180,"), 1);
    // The sparks ride with the local sled: they read its position, not a point gone with the call.
    ASSERT_EQ(particles().size(), 4u);
    for (const particle_t *p : particles()) {
        EXPECT_EQ(p->parent_position, &a->position);
        EXPECT_EQ(p->attached, 1);
    }
}

// The local sled's camera shakes on channel 0 only while it is idle, and not for a player's sled.
TEST_F(CollisionTest, ShakeOnlyOnAnIdleChannelAndNotBetweenPlayers)
{
    struct Case {
        const char *name;
        int32_t other;
        float d_other, amplitude;
        float phase; // of the shake started; -1 none
    } cases[] = {
        {"drone ahead", SNSHIP_DRONE, 22.0f, 0.0f, 0.0f},
        {"drone behind", SNSHIP_DRONE, 18.0f, 0.0f, 180.0f},
        {"channel busy", SNSHIP_DRONE, 22.0f, 0.5f, -1.0f},
        {"a remote player", SNSHIP_REMOTE, 22.0f, 0.0f, -1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        race({SNSHIP_LOCAL, c.other});
        snow_ship_t *a = put(0, 5.0f, 20.0f, 180.0f), *b = put(1, 5.0f, c.d_other, 180.0f);
        a->speed = 0.25f;
        b->speed = 0.2f;
        sncam_init();
        const sncam_shake_t &shake = sncam_get_state()->shake[0];
        sncam_get_state()->shake[0].amplitude = c.amplitude;
        sncol_collide_ships();
        if (c.phase < 0.0f) {
            EXPECT_EQ(shake.step, 0.0f);
            EXPECT_EQ(shake.amplitude, c.amplitude);
        } else {
            EXPECT_EQ(shake.phase, c.phase);
            EXPECT_EQ(shake.step, 6.0f);
            EXPECT_NEAR(shake.amplitude, 0.1685f, 0.0005f);
            EXPECT_EQ(shake.decay, 0.0125f);
            EXPECT_EQ(sncam_get_state()->shake_interval, 1.0f);
        }
        snship_remove();
    }
}

// Entities 9-11 start on the places of 6, 7 and 7: one frame later no two share a spot.
TEST_F(CollisionTest, CoincidentSledsAreApartAfterOneFrame)
{
    race({SNSHIP_LOCAL, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    ASSERT_EQ(snship_get_ship(9)->position.x, snship_get_ship(6)->position.x);
    ASSERT_EQ(snship_get_ship(11)->position.z, snship_get_ship(7)->position.z);
    snship_main_step();
    for (int i = 0; i < MAX_ENTITIES; i++)
        for (int j = i + 1; j < MAX_ENTITIES; j++) {
            const Vector &p = snship_get_ship(i)->position, &q = snship_get_ship(j)->position;
            EXPECT_FALSE(p.x == q.x && p.z == q.z) << i << " and " << j;
        }
}

// ---- Walls -------------------------------------------------------------------------------------

// A sled at x 14.5, d 150 with velocity along dir at speed 1: its spheres 1 and 2 reach the wall.
snow_ship_t *at_wall(snow_ship_t *ship, float dir_x, float drive)
{
    float dir_z = -std::sqrt(1.0f - dir_x * dir_x);
    ship->velocity = {dir_x, 0.0f, dir_z};
    ship->speed = 1.0f;
    ship->drive_speed = drive;
    sncol_update_spheres(ship);
    return ship;
}

TEST_F(CollisionTest, WallSlowsTheDriveOnlyAboveAReflectionOf045)
{
    struct Case {
        const char *name;
        int32_t type;
        float dir_x, drive, expected;
    } cases[] = {
        {"glancing local sled", SNSHIP_LOCAL, 0.4f, 1.0f, 1.0f},
        {"steep local sled: 1 - r^2", SNSHIP_LOCAL, 0.6f, 0.9f, 0.64f},
        {"slow local sled is not sped up", SNSHIP_LOCAL, 0.6f, 0.3f, 0.3f},
        {"glancing drone", SNSHIP_DRONE, 0.4f, 0.5f, 0.5f},
        {"steep drone: times 1 - r^2", SNSHIP_DRONE, 0.6f, 0.5f, 0.32f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        race({c.type});
        snow_ship_t *ship = at_wall(put(0, 14.5f, 150.0f, 180.0f), c.dir_x, c.drive);
        ASSERT_EQ(sncol_collide_walls(ship), 1);
        EXPECT_NEAR(ship->drive_speed, c.expected, 1e-5f);
        EXPECT_LT(ship->position.x, 14.5f); // moved out of the wall
        EXPECT_EQ(ship->impulses[0].kind, SNPHYSIC_DRIVE);
        EXPECT_LT(ship->impulses[0].direction.x, 0.0f); // reflected off the wall
        EXPECT_EQ(ship->collision.wall_timer, SNCOL_WALL_FRAMES);
        snship_remove();
    }
}

TEST_F(CollisionTest, WallTimersAndCounterStayInBounds)
{
    race({SNSHIP_LOCAL});
    snow_ship_t *ship = at_wall(put(0, 14.5f, 150.0f, 180.0f), 0.6f, 1.0f);
    ship->collision.wall_counter = SNCOL_WALL_COUNTER_MAX;
    ASSERT_EQ(sncol_collide_walls(ship), 1);
    EXPECT_EQ(ship->collision.wall_counter, SNCOL_WALL_COUNTER_MAX);
    EXPECT_EQ(ship->collision.wall_sound_timer, SNCOL_WALL_FRAMES);
    EXPECT_EQ(logged("audio_thunk_SoundCall(standfxw, 163, 172,"), 1); // trunc(1 / 1.25 x 215)
    // Again at once: the sound waits for both timers.
    at_wall(put(0, 14.5f, 150.0f, 180.0f), 0.6f, 1.0f);
    ASSERT_EQ(sncol_collide_walls(ship), 1);
    EXPECT_EQ(logged("audio_thunk_SoundCall(standfxw, 163,"), 1);
    EXPECT_EQ(ship->collision.wall_sound_timer, SNCOL_WALL_FRAMES - 1);
    // Away from the wall: the timers run down to 0, the counter falls by 3 to 0.
    put(0, 5.0f, 150.0f, 180.0f);
    ship->collision.wall_counter = 4;
    ship->velocity = {0, 0, 0};
    for (int frame = 0; frame < 70; frame++)
        EXPECT_EQ(sncol_collide_walls(ship), 0);
    EXPECT_EQ(ship->collision.wall_counter, 0);
    EXPECT_EQ(ship->collision.wall_timer, 0);
    EXPECT_EQ(ship->collision.wall_sound_timer, 0);
}

// The wall grid's flat polygon at d 300..310 passes the pre-test but is skipped as a floor.
TEST_F(CollisionTest, FloorsInTheWallGridAreSkipped)
{
    race({SNSHIP_LOCAL});
    snow_ship_t *ship = put(0, 5.0f, 305.0f, 180.0f);
    ship->collision.wall_counter = 10;
    EXPECT_EQ(sncol_collide_walls(ship), 0);
    EXPECT_EQ(ship->collision.wall_counter, 7);
}

TEST_F(CollisionTest, PreTestRadiusFollowsTheMotion)
{
    struct Case {
        float m, radius;
    } cases[] = {{0.5f, 2.0f}, {1.75f, 2.0f}, {2.5f, 2.75f}};
    race({SNSHIP_DRONE});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.m);
        snow_ship_t *ship = put(0, 14.5f, 150.0f, 180.0f);
        ship->velocity = {0.0f, 0.0f, -c.m};
        sncol_collide_walls(ship);
        EXPECT_FLOAT_EQ(ship->collision.spheres[0].radius, c.radius);
    }
}

// The course path runs toward -z at x 5: x 4 lies to its right (side 1), x 6 to its left.
TEST_F(CollisionTest, PathSideAndSpinSide)
{
    const PathInfo *path = Pathlib_FindPath("sledpth");
    const Vector right = sled_world(4.0f, 0.0f, 50.0f), left = sled_world(6.0f, 0.0f, 50.0f);
    EXPECT_EQ(sncol_get_path_side(&right, path, 24), 1);
    EXPECT_EQ(sncol_get_path_side(&left, path, 24), 2);
    EXPECT_EQ(sncol_get_path_side(&left, path, 100000), 2); // pulled back to the last segment
    EXPECT_THROW(sncol_get_path_side(&left, nullptr, 0), AssertionFailure);

    race({SNSHIP_DRONE});
    snow_ship_t *ship = put(0, 14.5f, 150.0f, 90.0f); // nose into the wall: t = 1
    const Vector wall = {-1.0f, 0.0f, 0.0f};
    EXPECT_EQ(sncol_wall_spin(ship, &wall), 2); // the wall lies left of the path's way
    Pathlib_ClearCurrentPath();
    ship->controls.steering = -0.5f;
    EXPECT_EQ(sncol_wall_spin(ship, &wall), 2);
    ship->controls.steering = 0.5f;
    EXPECT_EQ(sncol_wall_spin(ship, &wall), 1);
    put(0, 14.5f, 150.0f, 180.0f); // glancing: t = 0, no side unless the contact timer runs
    EXPECT_EQ(sncol_wall_spin(ship, &wall), 0);
    ship->collision.wall_timer = 5;
    EXPECT_EQ(sncol_wall_spin(ship, &wall), 1);
}

// ---- Traced runs -------------------------------------------------------------------------------

struct Trace {
    FILE *out;
    explicit Trace(const char *name) : out(std::fopen(name, "w"))
    {
        std::fprintf(out, "frame entity x y z speed drive flash contact wall\n");
    }
    ~Trace() { std::fclose(out); }
    void row(int frame, const snow_ship_t *ship, bool contact, bool wall)
    {
        std::fprintf(out, "%d %d %.3f %.3f %.3f %.4f %.4f %d %d %d\n", frame, ship->entity,
                     static_cast<double>(ship->position.x), static_cast<double>(ship->position.y),
                     static_cast<double>(ship->position.z), static_cast<double>(ship->speed),
                     static_cast<double>(ship->drive_speed), ship->flash_count, contact, wall);
    }
};

// The drone comes in from the side until they touch; then it straightens and lets go while the
// local sled drives on: one contact, they part, one sound 16 and one shake.
TEST_F(CollisionTest, LocalSledAndDroneDriveIntoEachOther)
{
    race({SNSHIP_LOCAL, SNSHIP_DRONE});
    snow_ship_t *local = put(0, 5.0f, 20.0f, 180.0f), *drone = put(1, 8.0f, 26.0f, 200.0f);
    local->auto_throttle = 1.0f;
    drone->ai = nullptr; // driven by the test
    Trace trace("collision_trace.txt");
    int contacts = 0, contact_frame = 0;
    float gap_at_contact = 0.0f;
    for (int frame = 1; frame <= 180; frame++) {
        if (contact_frame)
            drone->heading = 180.0f;
        sled_race_drive(drone, contact_frame ? 0.0f : 1.0f);
        ShadowPlaces before;
        snship_main_step();
        bool contact = before.moved() > 0;
        if (contact && !contact_frame) {
            contact_frame = frame;
            gap_at_contact = math_vector_distance(&drone->position, &local->position);
        }
        contacts += contact;
        snship_local_step(local);
        snship_drone_step(drone);
        trace.row(frame, local, contact, false);
        trace.row(frame, drone, contact, false);
    }
    EXPECT_EQ(contacts, 1);
    EXPECT_GT(contact_frame, 1);
    EXPECT_GT(math_vector_distance(&drone->position, &local->position), gap_at_contact + 10.0f); // parted
    EXPECT_EQ(logged("audio_thunk_SoundCall(standfxw, 16,"), 1);
    EXPECT_EQ(sncam_get_state()->shake[0].step, 6.0f); // the contact shook the camera
}

// A sled driven at full throttle into the wall at 30 degrees bounces off it, slowed; its driver
// then runs along the wall.
TEST_F(CollisionTest, SledDrivenIntoAWallIsReflectedAndSlowed)
{
    race({SNSHIP_LOCAL});
    snow_ship_t *ship = put(0, -10.0f, 100.0f, 120.0f);
    ship->auto_throttle = 1.0f;
    Trace trace("collision_trace_wall.txt");
    int first_wall = 0;
    float speed_before = 0.0f, last_speed = 0.0f, vx_before = 0.0f, last_vx = 0.0f, slowest = 1e9f, least_vx = 1e9f;
    for (int frame = 1; frame <= 120; frame++) {
        if (first_wall)
            ship->heading = 180.0f;
        snship_local_step(ship);
        bool wall = ship->collision.wall_timer == SNCOL_WALL_FRAMES;
        if (wall && !first_wall) {
            first_wall = frame;
            speed_before = last_speed;
            vx_before = last_vx;
        }
        if (first_wall && frame <= first_wall + 20) {
            slowest = std::min(slowest, ship->speed);
            least_vx = std::min(least_vx, ship->velocity.x);
        }
        last_speed = ship->speed;
        last_vx = ship->velocity.x;
        EXPECT_LT(ship->position.x, SLED_RACE_WALL_X);
        trace.row(frame, ship, false, wall);
    }
    ASSERT_GT(first_wall, 0);
    EXPECT_LT(least_vx, vx_before * 0.25f); // turned off the wall
    EXPECT_LT(slowest, speed_before * 0.9f);
    EXPECT_GE(logged("audio_thunk_SoundCall(standfxw, 163,"), 1);
}

// Twelve sleds from the grid of the sample track for five seconds, their processes run by the
// scheduler, driven toward the racing line so that they crowd and bump.
snow_ship_t *s_driven[MAX_ENTITIES];
const PathInfo *s_line;

// Sleds pushed in the collision pass of "shipmain" this frame, seen by their shadows.
ShadowPlaces s_before_main;
bool s_in_main;
int s_pushed;

void watch_main(int phase, process_record_t *process)
{
    if (phase == 0 && process && std::strcmp(process->name, "shipmain") == 0) {
        s_before_main = ShadowPlaces();
        s_in_main = true;
    } else if (phase == 1 && s_in_main) {
        s_pushed += s_before_main.moved();
        s_in_main = false;
    }
}

void driver_proc(intptr_t *)
{
    for (int frame = 0;; frame++) {
        for (int e = 0; e < MAX_ENTITIES; e++) {
            snow_ship_t *ship = s_driven[e];
            int i = Pathlib_FindNearestVert(&ship->position);
            const PathVert &aim = s_line->verts[std::min(i + 6, s_line->numVerts - 1)];
            Vector toward = {aim.x - ship->position.x, 0.0f, aim.z - ship->position.z};
            ship->heading = snphysic_heading(&toward, ship->heading);
            if (ship->type == SNSHIP_LOCAL)
                ship->auto_throttle = frame < 30 ? 0.0f : 1.0f;
            else
                sled_race_drive(ship, frame < 30 ? 0.0f : 0.7f + 0.025f * static_cast<float>(e));
        }
        sleep_me(1);
    }
}

// The sample track "LVL1" in place of the course, with its sector lists and racing line.
struct SampleTrackTest : CollisionTest {
    void load_lvl1()
    {
        load_sample_track(false);
        ASSERT_FALSE(HasFatalFailure());
        s_line = Pathlib_FindPath("lvl1pth");
        ASSERT_NE(s_line, nullptr);
    }
};

TEST_F(SampleTrackTest, TwelveSledsOnTheSampleTrack)
{
    load_lvl1();
    for (int e = 0; e < MAX_ENTITIES; e++)
        s_driven[e] = snship_get_ship(e);
    qcreate("driver", 1, driver_proc, 0, 0, 0, 0);
    race({SNSHIP_LOCAL, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    for (int e = 1; e < MAX_ENTITIES; e++)
        s_driven[e]->ai = nullptr; // the driver drives the drones
    Trace trace("collision_trace_lvl1.txt");
    int contacts = 0;
    set_process_hook(watch_main);
    for (int frame = 1; frame <= 300; frame++) {
        s_pushed = 0;
        vemko_step(1);
        int pushes = s_pushed;
        contacts += pushes / 2;
        for (int e = 0; e < MAX_ENTITIES; e++)
            trace.row(frame, snship_get_ship(e), pushes > 0, snship_get_ship(e)->collision.wall_timer == 60);
    }
    EXPECT_GE(contacts, 3); // the coincident starts at least
    for (int e = 0; e < MAX_ENTITIES; e++) {
        const snow_ship_t *ship = snship_get_ship(e);
        SCOPED_TRACE(e);
        EXPECT_EQ(ship->no_ground, 0);
        EXPECT_GT(ship->path_index, 10); // on its way
    }
}

// The race's start on the sample track: twelve sleds dropped onto the grid stand on the ground,
// the ones created on one spot are apart after a frame, and after a countdown of three seconds no
// pair is in contact; the drawn sleds keep within the vertex budget.
TEST_F(SampleTrackTest, TheGridSettlesApartOnTheGround)
{
    load_lvl1();
    sngame_set_game_state(GS_RACE_START);
    race({SNSHIP_LOCAL, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    camera_get_camera()->position = {0.0f, 10.0f, 10.0f};
    vemko_step(1);
    const int pairs[][2] = {{6, 9}, {7, 10}, {7, 11}};
    for (const auto &p : pairs) {
        const Vector &a = snship_get_ship(p[0])->position, &b = snship_get_ship(p[1])->position;
        EXPECT_FALSE(a.x == b.x && a.z == b.z) << p[0] << " and " << p[1];
    }
    vemko_step(179);
    int32_t vertices = 0;
    for (int i = 0; i < MAX_ENTITIES; i++) {
        const snow_ship_t *a = snship_get_ship(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(a->ground.vert_state, SNPHYSIC_GROUND);
        EXPECT_NEAR(a->position.y, a->ground.ground_point.y, 1e-3f);
        auto *set = static_cast<const snship_model_set_t *>(a->lod_table.entry[a->lod].data);
        vertices += set->lod_data.num_verts;
        for (int j = i + 1; j < MAX_ENTITIES; j++) {
            const snow_ship_t *b = snship_get_ship(j);
            float depth;
            EXPECT_FALSE(sncol_contact_test(&a->position, &a->forward, SNCOL_BASE_RADIUS, SNCOL_STRETCH, &b->position,
                                            &b->forward, SNCOL_BASE_RADIUS, SNCOL_STRETCH, &depth))
                << j << " depth " << depth;
        }
    }
    EXPECT_LT(vertices, SNSHIP_VERTEX_BUDGET + 1);
    camera_get_camera()->position = {0.0f, 0.0f, 0.0f};
}

} // namespace
