// Sled part poses over the sled race: the skis', body's and tread's steps on their state
// records, the tread list, the part callbacks feeding the effects per surface kind as the
// sled's matrices are made, the handlebar's turn, the break-up, and the snow plume on the
// sample track's script.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "explod3d.h"
#include "geolib.h"
#include "hobj.h"
#include "mathlib.h"
#include "mkfx.h"
#include "os/osrand.h"
#include "particle.h"
#include "sled_race.h"
#include "snfx.h"
#include "snphysic.h"
#include "snship.h"
#include "snshippose.h"
#include "testlib.h"

namespace
{

// Fixture for a race with a single sled of type SNSHIP_LOCAL. Tests keep the state records on the
// stack and call the begins and steps directly, so one call is one frame and no process has to
// run. A begin must come before the first step because it fills the record; fields a test wants to
// force are written after it.
class PoseTest : public SledRaceTest
{
  protected:
    snow_ship_t *ship = nullptr;

    void SetUp() override
    {
        SledRaceTest::SetUp();
        race({SNSHIP_LOCAL});
        ship = put(0, 0.0f, 20.0f, 0.0f);
        // The top speed and its reciprocal are set as a pair and must stay consistent. With both
        // at 1, ship->speed reads directly as a fraction of top speed, which the speed columns of
        // the case tables rely on.
        ship->physics.top_speed = 1.0f;
        ship->physics.top_speed_recip = 1.0f;
        // Several tests provoke assertions on purpose and then read their count and last message,
        // so an assertion must not end the run. The reset drops whatever setting up the race may
        // have recorded.
        testlib_continue_on_assert();
        testlib_reset_asserts();
    }
    void TearDown() override
    {
        snship_remove();
        SledRaceTest::TearDown();
    }
    // The part index goes into the object array unchecked, so this must not be called while a test
    // has set that part's index to -1.
    hobj_subobj *part(int32_t p) { return &ship->hobj.objects[ship->skeleton.part[p]]; }
    // Joints are numbered separately from objects, so the part's object index has to go through
    // object_to_joint first. The suspension and bounce offsets are read from the joint, whereas
    // rotations and callbacks sit on the object that part() returns.
    const skeleton_joint &joint(int32_t p)
    {
        return ship->skeleton.row.joints[ship->skeleton.row.maps.object_to_joint[ship->skeleton.part[p]]];
    }
};

// Compares bits, not values: 0.0 and -0.0 count as different. It therefore holds only when the
// step reaches exactly the floats of the expected quaternion, with no tolerance for rounding.
bool same(const Quaternion &a, const Quaternion &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- skis

TEST_F(PoseTest, SkisEaseTowardTheirTargetAndWrapTheAngle)
{
    // One step closes a tenth of the gap to the target, and the ski angle is -25 times the result,
    // wrapped into 0..360. From 0.5 toward 0 the steer becomes 0.45, and -11.25 degrees is stored
    // as 348.75. The target is the steering, except on surface 1 or in a trick, where it is the
    // lean; the last two cases give the two opposite signs to tell them apart.
    struct Case {
        const char *name;
        int32_t surface, trick_state;
        float steering, lean, start;
        float steer_after, angle_after; // one step
    } cases[] = {
        {"toward right", 0, 0, 1.0f, 0.0f, 0.0f, 0.1f, 357.5f},
        {"toward left", 0, 0, -1.0f, 0.0f, 0.0f, -0.1f, 2.5f},
        {"back from the right", 0, 0, 0.0f, 0.0f, 0.5f, 0.45f, 348.75f},
        {"never past the target", 0, 0, 0.5f, 0.0f, 0.499f, 0.4990999f, 347.5225f},
        {"lean on surface 1", 1, 0, -1.0f, 1.0f, 0.0f, 0.1f, 357.5f},
        {"lean in a trick", 0, 1, -1.0f, 1.0f, 0.0f, 0.1f, 357.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snship_skis_state_t s;
        ASSERT_EQ(snship_skis_begin(ship, &s), 1);
        s.steer = c.start;
        ship->surface_kind = c.surface;
        ship->trick_state = c.trick_state;
        ship->controls.steering = c.steering;
        ship->lean = c.lean;
        snship_skis_step(ship, &s);
        EXPECT_NEAR(s.steer, c.steer_after, 1e-6f);
        EXPECT_NEAR(ship->ski_angle, c.angle_after, 1e-3f);
        EXPECT_TRUE(same(part(SNSHIP_PART_LEFT_SKI)->rotation, part(SNSHIP_PART_RIGHT_SKI)->rotation));
        Quaternion q;
        math_quaternion_from_y_angle(math_degrees_to_radians(ship->ski_angle), &q);
        EXPECT_TRUE(same(part(SNSHIP_PART_LEFT_SKI)->rotation, q));
        // A gap of 1 shrinks by 0.9 a step, to well below 1e-6 after 200 steps, so the 1e-4
        // tolerance leaves ample room for rounding.
        for (int i = 0; i < 200; i++) // converges without passing
            snship_skis_step(ship, &s);
        EXPECT_NEAR(s.steer, c.trick_state || c.surface == 1 ? c.lean : c.steering, 1e-4f);
    }
}

TEST_F(PoseTest, SuspensionDroopsHoldsAndSettles)
{
    snship_skis_state_t s;
    ASSERT_EQ(snship_skis_begin(ship, &s), 1);
    EXPECT_EQ(part(SNSHIP_PART_LEFT_SKI)->callback, snship_left_ski_callback);
    EXPECT_EQ(part(SNSHIP_PART_RIGHT_SKI)->callback, snship_right_ski_callback);
    ship->speed = 0.0f; // no ground jitter
    ship->ride_state = SNPHYSIC_AIR;
    snship_skis_step(ship, &s);
    EXPECT_EQ(s.phase, SNSHIP_POSE_RISE);
    EXPECT_NEAR(s.left, -0.02f, 1e-6f);
    EXPECT_EQ(s.left, s.right);
    // The step above already counts as frame 1, since take-off both changes the phase and moves
    // the skis. The ninth step would give -0.18, so the offset is clamped to -0.175 and the phase
    // turns to hold. The limit of 20 keeps a stuck phase from hanging the test.
    int frames = 1;
    for (; s.phase == SNSHIP_POSE_RISE && frames < 20; frames++)
        snship_skis_step(ship, &s);
    EXPECT_EQ(frames, 9); // -0.02 a frame to -0.175
    EXPECT_EQ(s.phase, SNSHIP_POSE_HOLD);
    EXPECT_FLOAT_EQ(s.left, -0.175f);
    snship_skis_step(ship, &s);
    EXPECT_FLOAT_EQ(s.right, -0.175f);
    // The joints lie along the sled's up axis.
    EXPECT_NEAR(joint(SNSHIP_PART_LEFT_SUSPENSION).anim_offset[1], -0.175f * ship->up.y, 1e-6f);
    EXPECT_NEAR(joint(SNSHIP_PART_RIGHT_SUSPENSION).anim_offset[0], -0.175f * ship->up.x, 1e-6f);

    // The landing state lasts one frame here, yet the settling must run on after the sled is back
    // on the ground: the phase in the record carries it, not the ride state. The skis return by
    // 0.015 a frame, so -0.175 becomes -0.16 at once.
    ship->ride_state = SNPHYSIC_LANDING;
    snship_skis_step(ship, &s);
    EXPECT_EQ(s.phase, SNSHIP_POSE_SETTLE);
    EXPECT_NEAR(s.left, -0.16f, 1e-6f);
    ship->ride_state = SNPHYSIC_GROUND;
    frames = 1;
    for (; s.phase == SNSHIP_POSE_SETTLE && frames < 20; frames++)
        snship_skis_step(ship, &s);
    // Twelve steps of 0.015 from -0.175 would end at +0.005. The last one is cut off at 0, which
    // is why the next check can ask for exactly zero.
    EXPECT_EQ(frames, 12);
    EXPECT_EQ(s.left, 0.0f);

    // A landing with no take-off seen does not settle.
    ship->ride_state = SNPHYSIC_LANDING;
    snship_skis_step(ship, &s);
    EXPECT_EQ(s.phase, SNSHIP_POSE_REST);
}

TEST_F(PoseTest, GroundJitterReflectsOffTheTableEnds)
{
    // From either end of a table the index may stay or move one place inward, never leave the
    // table. For the 15 tread jitters, index 14 may be followed by 13 or 14.
    struct Case {
        int32_t size, from;
        int32_t next[2]; // the only indices that may follow
    } cases[] = {
        {SNSHIP_POSE_SKI_OFFSETS, 0, {0, 1}},
        {SNSHIP_POSE_SKI_OFFSETS, 4, {3, 4}},
        {SNSHIP_POSE_TREAD_JITTERS, 0, {0, 1}},
        {SNSHIP_POSE_TREAD_JITTERS, 14, {13, 14}},
    };
    ship->speed = 1.0f;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " from " << c.from);
        int seen[2] = {};
        // Seeding before each step makes the random draw repeatable. Forty seeds are tried so that
        // both permitted successors turn up; checking the range alone would also pass for an index
        // that never moves.
        for (int seed = 1; seed <= 40; seed++) {
            os_srand(seed);
            int32_t next;
            if (c.size == SNSHIP_POSE_SKI_OFFSETS) {
                snship_skis_state_t s;
                snship_skis_begin(ship, &s);
                s.left_index = c.from;
                snship_skis_step(ship, &s);
                // The step uses the entry at the old index and then picks the index for the next
                // frame, so the offset is compared with c.from and not with next.
                EXPECT_FLOAT_EQ(s.left, snship_ski_offsets[c.from]);
                next = s.left_index;
            } else {
                snship_tread_state_t s;
                snship_tread_begin(ship, &s);
                s.jitter_index = c.from;
                snship_tread_step(ship, &s);
                EXPECT_FLOAT_EQ(s.angle, 1.5f * snship_tread_jitters[c.from]);
                next = s.jitter_index;
            }
            ASSERT_TRUE(next == c.next[0] || next == c.next[1]) << next;
            seen[next == c.next[1]]++;
        }
        EXPECT_GT(seen[0], 0);
        EXPECT_GT(seen[1], 0);
    }
}

TEST_F(PoseTest, SuspensionTakesTheWobbleWithinItsLimits)
{
    // The suspension moves against the wobble and is limited to -0.175..0.15, so a wobble of 1
    // gives -0.175 rather than -1. The lower limit is the same as the droop in the air. Speed 0
    // keeps the ground jitter out of the sum.
    struct Case {
        float wobble, expected;
    } cases[] = {{0.01f, -0.01f}, {1.0f, -0.175f}, {-1.0f, 0.15f}};
    ship->speed = 0.0f;
    for (const Case &c : cases) {
        snship_skis_state_t s;
        snship_skis_begin(ship, &s);
        ship->ground.wobble_offset = c.wobble;
        snship_skis_step(ship, &s);
        EXPECT_FLOAT_EQ(s.left, c.expected);
        EXPECT_FLOAT_EQ(s.right, c.expected);
    }
}

// ---- body

TEST_F(PoseTest, BodyRollsAgainstTheLean)
{
    // At a standstill the roll is 7.5 degrees times the lean; at full speed the factor is -0.5, so
    // the roll changes side. Lean 0.5 at speed 1 gives 0.5 * 7.5 * -0.5 = -1.875, stored as
    // 358.125 because negative angles are wrapped.
    struct Case {
        float lean, speed, roll;
    } cases[] = {
        {1.0f, 0.0f, 7.5f},
        {-1.0f, 0.0f, 352.5f},
        {0.5f, 1.0f, 360.0f - 1.875f},
        {-0.5f, 1.0f, 1.875f},
        {0.0f, 1.0f, 0.0f},
    };
    snship_body_state_t s;
    ASSERT_EQ(snship_body_begin(ship, &s), 1);
    EXPECT_EQ(part(SNSHIP_PART_BODY)->callback, snship_body_callback);
    EXPECT_EQ(part(SNSHIP_PART_HANDLE)->callback, snship_handle_callback);
    // One record serves all the cases without a new begin: the roll follows from the current lean
    // and speed alone, with no easing, so a single step must reach the full value.
    for (const Case &c : cases) {
        ship->lean = c.lean;
        ship->speed = c.speed;
        snship_body_step(ship, &s);
        EXPECT_NEAR(ship->body_roll, c.roll, 1e-4f) << c.lean << " " << c.speed;
        Quaternion q;
        math_quaternion_from_z_angle(math_degrees_to_radians(ship->body_roll), &q);
        EXPECT_TRUE(same(part(SNSHIP_PART_BODY)->rotation, q));
    }
}

TEST_F(PoseTest, LandingsAndPopsBounceTheBody)
{
    // A bounce starts on the change from air to landing, or while the pop window flag is set. The
    // pop is weaker the faster the sled goes: 1.2 at speed 0.2 and nothing at full speed, though
    // decay and rate are still set then.
    struct Case {
        const char *name;
        int32_t prev_ride, ride;
        uint32_t flags;
        float speed;
        float amplitude, decay, rate; // once started
    } cases[] = {
        {"landing", SNPHYSIC_AIR, SNPHYSIC_LANDING, 0, 0.6f, 0.6f, 0.008f, 6.0f},
        {"pop", SNPHYSIC_GROUND, SNPHYSIC_GROUND, SNSHIP_FLAG_POP_WINDOW, 0.2f, 1.2f, 0.012f, 5.0f},
        {"pop at full speed", SNPHYSIC_GROUND, SNPHYSIC_GROUND, SNSHIP_FLAG_POP_WINDOW, 1.0f, 0.0f, 0.012f, 5.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snship_body_state_t s;
        snship_body_begin(ship, &s);
        // Amplitude and phase are kept on the sled and not in the state record, so they are
        // cleared by hand; otherwise the bounce of the case before would run on into this one.
        ship->bounce_amplitude = ship->bounce_phase = 0.0f;
        // Must follow the begin, which fills the record. The step finds a landing by comparing
        // this value with the current ride state.
        s.prev_ride = c.prev_ride;
        ship->ride_state = c.ride;
        ship->flags = c.flags;
        ship->speed = c.speed;
        snship_body_step(ship, &s);
        EXPECT_FLOAT_EQ(ship->bounce_decay, c.decay);
        EXPECT_FLOAT_EQ(ship->bounce_rate, c.rate);
        if (c.amplitude == 0.0f) {
            EXPECT_EQ(ship->bounce_amplitude, 0.0f);
            continue;
        }
        // The first step runs at phase 180: no offset yet.
        EXPECT_NEAR(ship->bounce_offset, 0.0f, 1e-4f);
        // The step computes the offset first and only then decays the amplitude and advances the
        // phase, so these values already belong to the next frame.
        EXPECT_FLOAT_EQ(ship->bounce_amplitude, c.amplitude - c.decay);
        EXPECT_FLOAT_EQ(ship->bounce_phase, 180.0f + c.rate);
        // With the trigger gone, the second step carries the running bounce on instead of starting
        // a new one. For the landing case the offset is sin(186 degrees) * 0.592 * 2, about
        // -0.124.
        ship->flags = 0;
        ship->ride_state = SNPHYSIC_GROUND;
        snship_body_step(ship, &s);
        float expected = std::sin(math_degrees_to_radians(180.0f + c.rate)) * (c.amplitude - c.decay) * 2.0f;
        EXPECT_NEAR(ship->bounce_offset, expected, 1e-5f);
        EXPECT_LT(ship->bounce_offset, 0.0f); // the body dips first
        EXPECT_FLOAT_EQ(joint(SNSHIP_PART_BODY).anim_offset[1], ship->bounce_offset);
    }
}

// ---- tread

TEST_F(PoseTest, TreadSpeedFollowsTheThrottle)
{
    // The tread speed gains 0.03 a frame toward the throttle and loses 0.015 a frame when the
    // throttle is below it. Both ways it stops at the throttle: 0.005 falls to 0 rather than
    // -0.01, and 0.49 rises to 0.5 rather than 0.52.
    snship_tread_state_t s;
    ASSERT_EQ(snship_tread_begin(ship, &s), 1);
    ship->controls.throttle = 1.0f;
    std::vector<float> seen;
    for (int i = 0; i < 3; i++) {
        snship_tread_step(ship, &s);
        seen.push_back(ship->tread_speed);
    }
    ship->tread_speed = 0.05f;
    ship->controls.throttle = 0.0f;
    for (int i = 0; i < 4; i++) {
        snship_tread_step(ship, &s);
        seen.push_back(ship->tread_speed);
    }
    ship->controls.throttle = 0.5f;
    ship->tread_speed = 0.49f;
    snship_tread_step(ship, &s);
    seen.push_back(ship->tread_speed);
    const std::vector<float> expected = {0.03f, 0.06f, 0.09f, 0.035f, 0.02f, 0.005f, 0.0f, 0.5f};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); i++)
        EXPECT_NEAR(seen[i], expected[i], 1e-6f) << i;
}

TEST_F(PoseTest, WheelSpinsUpInTheAirAndSwingsBackOnLanding)
{
    snship_tread_state_t s;
    ASSERT_EQ(snship_tread_begin(ship, &s), 1);
    EXPECT_EQ(part(SNSHIP_PART_TREAD)->callback, snship_tread_callback);
    ship->speed = 0.0f;
    ship->ride_state = SNPHYSIC_AIR;
    snship_tread_step(ship, &s);
    EXPECT_EQ(s.phase, SNSHIP_POSE_RISE);
    EXPECT_FLOAT_EQ(s.angle, 0.06f);
    // The spin-up slows by 0.93 a frame: it nears 0.06 / 0.07 and never reaches the hold at 1.
    for (int frames = 0; frames < 200; frames++)
        snship_tread_step(ship, &s);
    EXPECT_EQ(s.phase, SNSHIP_POSE_RISE);
    EXPECT_NEAR(s.angle, 0.06f / 0.07f, 1e-4f);
    Quaternion q;
    math_quaternion_from_x_angle(math_degrees_to_radians(s.angle * -17.0f), &q);
    EXPECT_TRUE(same(part(SNSHIP_PART_TREAD)->rotation, q));
    // Held at the top, it swings back down from there on landing.
    s.angle = 1.0f;
    s.rate = -0.03f;
    s.phase = SNSHIP_POSE_HOLD;
    snship_tread_step(ship, &s);
    // The hold ignores the rate: a step with -0.03 in the record leaves the angle at exactly 1.
    EXPECT_EQ(s.angle, 1.0f);

    ship->ride_state = SNPHYSIC_LANDING;
    snship_tread_step(ship, &s);
    EXPECT_EQ(s.phase, SNSHIP_POSE_SETTLE);
    ship->ride_state = SNPHYSIC_GROUND;
    int frames = 0;
    for (; s.phase == SNSHIP_POSE_SETTLE && frames < 100; frames++)
        snship_tread_step(ship, &s);
    EXPECT_EQ(s.phase, SNSHIP_POSE_RECOIL);
    for (frames = 0; s.phase == SNSHIP_POSE_RECOIL && frames < 100; frames++) {
        snship_tread_step(ship, &s);
        // The step that ends the recoil also changes the phase, so its angle is left out of the
        // sign check.
        if (s.phase == SNSHIP_POSE_RECOIL) {
            EXPECT_LT(s.angle, 0.0f);
        }
    }
    EXPECT_EQ(s.phase, SNSHIP_POSE_REST);
    // Index 7 is the middle of the 15 jitters, so ground jitter resumes from the centre of the
    // table.
    EXPECT_EQ(s.jitter_index, 7);
    const Quaternion identity = {0.0f, 0.0f, 0.0f, 1.0f};
    // The comparison is bitwise, so the rest pose needs positive zeros. An x of -0.0, which 0
    // times -17 would lead to, would not match.
    EXPECT_TRUE(same(part(SNSHIP_PART_TREAD)->rotation, identity));
}

// A tread geometry made by hand: n vertices in a row, polygons of the given vertex words.
struct HandGeometry {
    // The object points into these two vectors, so they are filled completely before data() is
    // taken, since growth could move them. A copy of the struct would still point into the
    // original's storage; the tests use it in place and keep it alive while the tread list is in
    // use.
    std::vector<GeolibVertex> verts;
    std::vector<GeolibPoly> polys;
    GeolibObject object{};
    HandGeometry(int n, const std::vector<std::array<int32_t, 3>> &words, uint32_t flags = 0x80000000u)
    {
        // Vertex i gets 10 * i as its first texture coordinate, so neighbouring list entries
        // differ by a known 10. A vertex is seven floats and polygons name it by float offset:
        // word 14 is vertex 2.
        for (int i = 0; i < n; i++)
            verts.push_back({static_cast<float>(i), 0, 0, static_cast<float>(i * 10), 0, 0, 0});
        for (const auto &w : words)
            polys.push_back({{w[0], w[1], w[2]}, flags, 0, 0});
        std::strcpy(object.name, "hand_tread");
        object.numVerts = n;
        object.verts = verts.data();
        object.numPolys = static_cast<int>(polys.size());
        object.polys = polys.data();
    }
};

TEST_F(PoseTest, TreadListHoldsEachVertexOnce)
{
    // The list takes distinct vertices from polygons with the top flag bit and holds at most 49.
    // In the bad-word case with 3 vertices, 8 is no multiple of 7, 21 and 700 lie past the end and
    // -7 before the start, which leaves words 0 and 14.
    struct Case {
        const char *name;
        int verts;
        std::vector<std::array<int32_t, 3>> words;
        uint32_t flags;
        int32_t count;
        int asserts;
        bool warns;
    } cases[] = {
        {"shared vertices", 4, {{0, 7, 14}, {7, 14, 21}, {21, 0, 14}}, 0x80000000u, 4, 0, false},
        {"not a tread polygon", 4, {{0, 7, 14}}, 0x40000000u, 0, 0, false},
        {"bad words skipped", 3, {{0, 8, 21}, {-7, 14, 700}}, 0x80000000u, 2, 0, true},
        {"49 vertices", 49, {}, 0x80000000u, 49, 0, false},
        {"50 vertices", 50, {}, 0x80000000u, 49, 2, false}, // vertex 49 twice: each add refused
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Builds triangles that cover the vertices in order, repeating the last vertex where a
        // triangle runs past the end. With 49 vertices the final triangle is vertex 48 three
        // times, which must still count once.
        if (c.words.empty())
            for (int i = 0; i + 2 < c.verts + 2; i += 3)
                c.words.push_back({7 * i, 7 * std::min(i + 1, c.verts - 1), 7 * std::min(i + 2, c.verts - 1)});
        HandGeometry g(c.verts, c.words, c.flags);
        testlib_reset_asserts();
        CapturedOutput out;
        snship_create_tread_st_list(ship, &g.object);
        EXPECT_EQ(ship->tread_st_count, c.count);
        EXPECT_EQ(testlib_assert_count(), c.asserts);
        if (c.asserts) {
            EXPECT_EQ(testlib_last_assert().message, "snship_add_to_st_list(): Too many ST pairs");
        }
        EXPECT_EQ(out.text().find("bad vertex word") != std::string::npos, c.warns) << out.text();
        for (int32_t i = 0; i < ship->tread_st_count; i++) {
            const float *s = ship->tread_st[i];
            // The entries are pointers to the s field inside the geometry's vertices, not copies.
            // Each must lie within the vertex array and a whole number of seven-float vertices
            // from the first s.
            EXPECT_GE(s, &g.verts.front().s);
            EXPECT_LE(s, &g.verts.back().s);
            EXPECT_EQ((s - &g.verts.front().s) % 7, 0);
        }
    }
    snship_create_tread_st_list(ship, nullptr);
    EXPECT_EQ(testlib_last_assert().message, "snship_create_tread_st_list(): NULL geometry");
}

// The first coordinate never lies more than one step outside 0..255, and all move together.
TEST_F(PoseTest, TreadScrollWrapsTheFirstCoordinate)
{
    HandGeometry g(3, {{0, 7, 14}});
    snship_tread_state_t s;
    snship_tread_begin(ship, &s);
    ship->lod_changed = 0;
    snship_create_tread_st_list(ship, &g.object);
    ship->ride_state = SNPHYSIC_AIR;
    ship->controls.throttle = 1.0f;
    // The second pass runs the tread the other way, so the wrap is exercised at both ends of the
    // range.
    for (int reverse = 0; reverse < 2; reverse++) {
        ship->tread_reverse = reverse;
        float max_step = 0.0f;
        for (int i = 0; i < 300; i++) {
            snship_tread_step(ship, &s);
            // Read after the step because the step changes the tread speed before scrolling. At
            // speed 1 a step is 200 units, so the coordinate may overshoot by up to that much. The
            // wrap is decided by the first entry and applied to the whole list, which keeps entry
            // 1 exactly 10 above it.
            max_step = ship->tread_speed * 40.0f * 5.0f;
            EXPECT_GE(*ship->tread_st[0], -max_step - 1e-3f);
            EXPECT_LE(*ship->tread_st[0], 255.0f + max_step + 1e-3f);
            EXPECT_NEAR(*ship->tread_st[1] - *ship->tread_st[0], 10.0f, 1e-3f);
        }
    }
    // A drone's tread that is not watched does not scroll.
    ship->type = SNSHIP_DRONE;
    // Watches a sled other than this one. The throttle is still 1, so a tread that did scroll
    // would show a changed coordinate.
    snship_set_view_ship(5);
    float before = *ship->tread_st[0];
    snship_tread_step(ship, &s);
    EXPECT_EQ(*ship->tread_st[0], before);
    ship->type = SNSHIP_LOCAL;
}

TEST_F(PoseTest, MissingPartsStopTheProcessesWithTheirAssertions)
{
    struct Case {
        int32_t part;
        int which; // 0 skis, 1 body, 2 tread
        const char *message;
    } cases[] = {
        {SNSHIP_PART_LEFT_SKI, 0, "snship_skis_proc(): cannot get index to left ski"},
        {SNSHIP_PART_RIGHT_SUSPENSION, 0, "snship_skis_proc(): cannot get index to right suspension"},
        {SNSHIP_PART_HANDLE, 1, "snship_body_proc(): Cannot get index to handlebar object"},
        {SNSHIP_PART_TREAD, 2, "snship_tread_proc(): could not get valid tread index"},
    };
    for (const Case &c : cases) {
        // The index is put back after the case, so that each begin fails on its own part and the
        // assertion message is the expected one. The records are not stepped after a failed begin.
        int32_t kept = ship->skeleton.part[c.part];
        ship->skeleton.part[c.part] = -1;
        snship_skis_state_t skis;
        snship_body_state_t body;
        snship_tread_state_t tread;
        int ok = c.which == 0 ? snship_skis_begin(ship, &skis)
                 : c.which == 1 ? snship_body_begin(ship, &body)
                                : snship_tread_begin(ship, &tread);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(testlib_last_assert().message, c.message);
        ship->skeleton.part[c.part] = kept;
    }
}

// ---- callbacks

class CallbackTest : public PoseTest
{
  protected:
    void SetUp() override
    {
        PoseTest::SetUp();
        ASSERT_TRUE(mkfx_write_all(folder.string()));
        snfx_load_particle_textures();
        particle_start();
        // The begins are called for the callbacks they hang on the parts. The records can go out
        // of scope afterwards because the callbacks are handed the sled and not the state.
        snship_skis_state_t skis;
        snship_body_state_t body;
        snship_tread_state_t tread;
        ASSERT_EQ(snship_skis_begin(ship, &skis) && snship_body_begin(ship, &body) && snship_tread_begin(ship, &tread),
                  true);
        ship->speed = 0.8f;
        ship->camera_distance2 = 100.0f;
        ship->controls.steering = 0.5f;
    }
    void TearDown() override
    {
        particle_stop();
        PoseTest::TearDown();
    }
    // The sled's matrices made once, running the part callbacks; gives the particles made.
    size_t frame()
    {
        // Making the matrices does not advance time for the particles, so the growth of the list
        // is the number the callbacks added.
        size_t before = particles().size();
        hobj_generate_matricies(&ship->hobj, ship->skeleton.part[SNSHIP_PART_ROOT], &ship->matrix);
        return particles().size() - before;
    }
};

TEST_F(CallbackTest, EffectsBySurfaceKind)
{
    ASSERT_NE(snfx_snow_texture(0, nullptr), 0u); // the sample snow textures are loaded
    struct Case {
        const char *name;
        int32_t surface, ride;
        float camera2;
        uint32_t flags;
        size_t particles;  // skis and tread
        int sheet_frames;  // each sheet's counter moved by
        bool trails;       // the trail spews take the distance
    } cases[] = {
        {"snow", 0, SNPHYSIC_GROUND, 100.0f, 0, 1, 1, true},
        {"snow beyond the near range", 0, SNPHYSIC_GROUND, 9000.0f, 0, 0, 0, true},
        {"snow in the air", 0, SNPHYSIC_AIR, 100.0f, 0, 0, 0, false},
        {"snow with the pop window open", 0, SNPHYSIC_GROUND, 100.0f, SNSHIP_FLAG_POP_WINDOW, 1, 0, true},
        {"ice", 1, SNPHYSIC_GROUND, 100.0f, 0, 0, 0, false},
        {"kind 4", 4, SNPHYSIC_GROUND, 100.0f, 0, 0, 0, false},
        {"grains", 5, SNPHYSIC_GROUND, 100.0f, 0, 3, 0, false},
        {"grains while hopping", 5, SNPHYSIC_GROUND, 100.0f, SNSHIP_FLAG_POP_ROLL, 0, 0, false},
        {"grains far away", 5, SNPHYSIC_GROUND, 130000.0f, 0, 0, 0, false},
        {"rug", 6, SNPHYSIC_GROUND, 100.0f, 0, 3, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ship->surface_kind = c.surface;
        ship->ride_state = c.ride;
        ship->camera_distance2 = c.camera2;
        ship->flags = c.flags;
        frame(); // the spews' first update restarts them
        int sheets[2] = {ship->sheet_frame[0], ship->sheet_frame[1]};
        float trails[3] = {ship->tread_spew[0].offset, ship->tread_spew[1].offset, ship->trail_spew.offset};
        // Places the sled 0.25 behind its present position, so the distance covered this frame is
        // known. Without it the sled would have covered no distance and the trail check would
        // prove nothing.
        ship->prev_position = ship->position;
        ship->prev_position.z -= 0.25f;
        EXPECT_EQ(frame(), c.particles);
        // The sheet counters cycle through 0..3. Adding 4 keeps the difference positive across the
        // wrap: from 3 to 0 gives (0 - 3 + 4) % 4 = 1.
        for (int i = 0; i < 2; i++)
            EXPECT_EQ((ship->sheet_frame[i] - sheets[i] + 4) % 4, c.sheet_frames);
        const float moved[3] = {ship->tread_spew[0].offset - trails[0], ship->tread_spew[1].offset - trails[1],
                                ship->trail_spew.offset - trails[2]};
        for (float m : moved)
            EXPECT_NEAR(m, c.trails || c.surface == 0 ? 0.25f : 0.0f, 1e-5f);
    }
}

// A step of place longer than 25 lays no trail width.
TEST_F(CallbackTest, AJumpOfPlaceLaysNoTrail)
{
    ship->ride_state = SNPHYSIC_GROUND;
    frame();
    float before = ship->trail_spew.offset;
    ship->prev_position = ship->position;
    ship->prev_position.x -= 26.0f;
    frame();
    EXPECT_EQ(ship->trail_spew.offset, before);
}

TEST_F(CallbackTest, HandlebarTurnsAboutItsTiltedAxis)
{
    ship->lean = 0.5f;
    // Without its callback the handle keeps its untouched pose, which serves as the baseline. It
    // is copied by value because the next frame overwrites ownMatrix.
    part(SNSHIP_PART_HANDLE)->callback = nullptr;
    frame();
    Matrix plain = part(SNSHIP_PART_HANDLE)->object.ownMatrix;
    part(SNSHIP_PART_HANDLE)->callback = snship_handle_callback;
    frame();
    const Matrix &turned = part(SNSHIP_PART_HANDLE)->object.ownMatrix;
    // C = RotX(-45) RotY(-15) RotX(45), written out.
    const double t = M_PI / 4, y = -15.0 * M_PI / 180;
    const double rx1[3][3] = {{1, 0, 0}, {0, std::cos(-t), -std::sin(-t)}, {0, std::sin(-t), std::cos(-t)}};
    const double ry[3][3] = {{std::cos(y), 0, std::sin(y)}, {0, 1, 0}, {-std::sin(y), 0, std::cos(y)}};
    const double rx2[3][3] = {{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}};
    double a[3][3] = {}, c[3][3] = {};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++)
                a[i][j] += rx1[i][k] * ry[k][j];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++)
                c[i][j] += a[i][k] * rx2[k][j];
    // The turn is multiplied on the right, so it acts in the handle's own frame before the handle
    // is placed in the world. Rows are four floats wide with the position in the fourth, hence the
    // stride of 4.
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            double expected = 0;
            for (int k = 0; k < 3; k++)
                expected += plain.m[i * 4 + k] * c[k][j];
            EXPECT_NEAR(turned.m[i * 4 + j], expected, 1e-5) << i << "," << j;
        }
        EXPECT_FLOAT_EQ(turned.m[i * 4 + 3], plain.m[i * 4 + 3]); // the handle stays where it is
    }
}

TEST_F(CallbackTest, LandingsNearTheCameraThrowSnowOrGrains)
{
    struct Case {
        const char *name;
        int32_t surface;
        float camera2;
        size_t body_particles;
    } cases[] = { // a drone: no snow off the tread
        {"snow", 0, 100.0f, 8},
        {"grains", 5, 100.0f, 32},
        {"ice", 1, 100.0f, 0},
        {"snow beyond 8000", 0, 8001.0f, 0},
    };
    ship->type = SNSHIP_DRONE;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ship->surface_kind = c.surface;
        ship->camera_distance2 = c.camera2;
        ship->ride_state = SNPHYSIC_LANDING; // no sprays while landing
        // The two frames differ in the ride state alone, so particles common to both cancel and
        // the difference is what the landing threw. The counts are unsigned: more particles in
        // flight would give a huge number and fail.
        size_t landing = frame();
        ship->ride_state = SNPHYSIC_AIR;
        size_t flying = frame();
        EXPECT_EQ(landing - flying, c.body_particles);
    }
}

TEST_F(CallbackTest, BreakUpThrowsOnePiecePerObjectOntoTheGround)
{
    explod3d_start();
    ship->speed = 0.5f;
    // Brings the parts' world matrices up to date before the break-up.
    frame();
    snship_explode(ship);
    int pieces = 0;
    for (int i = 0; i < EXPLOD3D_MAX_PIECES; i++) {
        const explod3d_piece_t *p = explod3d_get_piece(i);
        if (!p->in_use)
            continue;
        pieces++;
        EXPECT_EQ(p->ground_callback, snship_explosion_ground_height);
        EXPECT_FLOAT_EQ(p->gravity, 0.011f);
        EXPECT_FLOAT_EQ(p->drag, 0.99f);
        EXPECT_EQ(p->vertex_colors, 2);
        EXPECT_STREQ(p->setup_name, "snship");
        // The shortest life of 230 outlasts the 200 frames stepped further down, so the pieces are
        // still in use when their resting height is checked.
        EXPECT_GE(p->life, 230);
        EXPECT_LE(p->life, 250);
    }
    EXPECT_EQ(pieces, ship->object_count);
    // Outside a piece's update there is no piece: the height comes back.
    EXPECT_EQ(snship_explosion_ground_height(0.0f, 3.0f, 20.0f, reinterpret_cast<intptr_t>(ship->object_box[0])),
              3.0f);
    // After a while every piece lies with its lowest corner near the floor (height 0), not in it.
    vemko_step(200);
    // The pool was freshly started, so the pieces fill its first slots in object order; piece i
    // can be paired with the box of object i.
    for (int i = 0; i < ship->object_count; i++) {
        const explod3d_piece_t *p = explod3d_get_piece(i);
        ASSERT_TRUE(p->in_use);
        const Matrix &m = p->display.ownMatrix;
        float lowest = 1.0e9f;
        // The second matrix row gives a corner's world height, m[7] being the piece's own height.
        // The lowest of the 8 corners is what should rest on the floor, whichever way the piece
        // has turned.
        for (const Vector &c : ship->object_box[i])
            lowest = std::min(lowest, m.m[4] * c.x + m.m[5] * c.y + m.m[6] * c.z + m.m[7]);
        EXPECT_GT(lowest, -0.3f) << i; // they keep spinning as they slide
        EXPECT_LT(lowest, 0.5f) << i;
    }
    explod3d_stop();
}

} // namespace
