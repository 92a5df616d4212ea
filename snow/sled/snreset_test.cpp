// Sled resets on a path of 1000 points: the target ahead and its limits near the end, the
// search for ground, the heading along the path, and the drone paths.
#include <gtest/gtest.h>

#include <cmath>

#include "scene_fixture.h"
#include "scene_test_support.h"
#include "sled_fixture.h"
#include "sntest.h"
#include "snphysic.h"
#include "snai.h"
#include "snreset.h"

namespace
{

constexpr int POINTS = 1000;

class ResetTest : public SceneTest
{
  protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        sntest_reset();
    }
    void TearDown() override
    {
        snai_exit();
        Pathlib_ClearCurrentPath();
        SceneTest::TearDown();
    }
    // The path "track" of 1000 points from d 0 by 1 along x 5 (dx per point across), ground over d
    // from..to; the drone paths given as (x, d0) of 100 points.
    void course(float from, float to, float dx = 0.0f, std::vector<std::pair<float, float>> drones = {})
    {
        Pathlib_ClearCurrentPath();
        Miff_FreeAll();
        Gridlib_FreeAll();
        scene_fixture_init();
        fake_pexa_install();
        std::vector<std::pair<uint32_t, mkscene_bytes>> chunks;
        if (to > from)
            chunks.push_back({MIFF_TAG_FLOOR_GRID, sled_fixture_floor({{-1000, 1000, from, to, 0.0f, 0.0f}})});
        chunks.push_back({MIFF_TAG_PATH, sled_fixture_path("track", 5.0f, 1.0f, 0.0f, 1.0f, POINTS, dx)});
        for (size_t n = 0; n < drones.size(); n++)
            chunks.push_back({MIFF_TAG_PATH, sled_fixture_path("drone_p" + std::to_string(n), drones[n].first, 1.0f,
                                                               drones[n].second, 1.0f, 100)});
        ASSERT_EQ(load("reset.mif", chunks), 0);
        Pathlib_SetCurrentPath(Pathlib_FindPath("track"));
        snai_init(0); // the drone paths of the level
    }
    static snow_ship_t *sled_at(int32_t index, float d = 0.0f)
    {
        snow_ship_t *ship = sled_fixture_ship(0, SNSHIP_LOCAL, sled_world(50.0f, 30.0f, d), 90.0f);
        ship->path_index = index;
        ship->speed = ship->drive_speed = 1.0f;
        return ship;
    }
};

TEST_F(ResetTest, TargetGoesAheadUnlessNearTheEnd)
{
    course(0.0f, 1000.0f);
    struct Case {
        int32_t index, ahead;
        float d; // where the sled lands
    } cases[] = {{100, 15, 115}, {934, 15, 949}, {935, 15, 935}, {960, 15, 960}, {999, 0, 998}, {0, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        snow_ship_t *ship = sled_at(c.index);
        ship->ground.vert_state = ship->ride_state = SNPHYSIC_AIR;
        ship->stuck = ship->no_ground = 9;
        snreset_reset_ship(ship, c.ahead, 0);
        EXPECT_EQ(ship->position.z, -c.d);
        EXPECT_EQ(ship->position.x, 5.0f);
        EXPECT_EQ(ship->position.y, 0.0f);
        EXPECT_EQ(ship->prev_position.z, -c.d);
        EXPECT_FLOAT_EQ(ship->heading, 180.0f);
        EXPECT_EQ(ship->path_index, static_cast<int32_t>(c.d));
        EXPECT_EQ(ship->ground.vert_state, SNPHYSIC_GROUND);
        EXPECT_EQ(ship->ride_state, SNPHYSIC_GROUND);
        EXPECT_EQ(ship->ground.h1, 0.0f);
        EXPECT_EQ(ship->ground.vert_y, 0.0f);
        EXPECT_EQ(ship->stuck + ship->no_ground, 0);
        EXPECT_EQ(ship->relocated, 1);
        EXPECT_EQ(ship->speed, 1.0f); // kept
    }
    snow_ship_t *ship = sled_at(100);
    snreset_reset_ship(ship, 5, 1);
    EXPECT_EQ(ship->speed, 0.0f);
    EXPECT_EQ(ship->drive_speed, 0.0f);
}

TEST_F(ResetTest, NearTheEndMeansWithinTheLast49Points)
{
    course(0.0f, 1000.0f);
    struct Case {
        int32_t index, near;
    } cases[] = {{-1, 0}, {0, 0}, {POINTS - 50, 0}, {POINTS - 49, 1}, {POINTS - 1, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(snreset_near_path_end(sled_at(c.index)), c.near) << c.index;
    Pathlib_ClearCurrentPath();
    EXPECT_EQ(snreset_near_path_end(sled_at(POINTS - 1)), 0);
}

TEST_F(ResetTest, NothingChangesWithoutAPathOrGround)
{
    struct Case {
        const char *what;
        float from, to;
        bool path;
        int32_t index;
    } cases[] = {
        {"no current path, no drone paths", 0, 1000, false, 100},
        {"index -1", 0, 1000, true, -1},
        {"no ground under the target and the 20 after it", 122, 1000, true, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        course(c.from, c.to);
        if (!c.path)
            Pathlib_ClearCurrentPath();
        snow_ship_t *ship = sled_at(c.index, 40.0f);
        snreset_reset_ship(ship, 1, 1);
        EXPECT_EQ(ship->position.z, -40.0f);
        EXPECT_EQ(ship->heading, 90.0f);
        EXPECT_EQ(ship->speed, 1.0f);
    }
    // One point less of hole: the 21st point has ground.
    course(121, 1000);
    snow_ship_t *ship = sled_at(100);
    snreset_reset_ship(ship, 1, 0);
    EXPECT_EQ(ship->position.z, -121.0f);
}

// Ground under the last point only: the sled stands there, facing along the last segment.
TEST_F(ResetTest, LastPointFacesAlongTheSegmentBeforeIt)
{
    course(998.5f, 1000.0f, -0.5f); // the path drifts toward -x
    snow_ship_t *ship = sled_at(990);
    snreset_reset_ship(ship, 1, 0);
    EXPECT_EQ(ship->position.z, -999.0f);
    EXPECT_FLOAT_EQ(ship->position.x, 5.0f - 0.5f * 999);
    // Direction (-0.5, 0, -1): 180 - 26.565 degrees from +z, on the -x side.
    EXPECT_NEAR(ship->heading, 360.0f - 153.43495f, 1e-3);
    EXPECT_FALSE(std::isnan(ship->matrix.m[0]));
    EXPECT_NEAR(ship->forward.x, -0.4472136f, 1e-4);
}

TEST_F(ResetTest, NearestDronePathWins)
{
    course(0.0f, 1000.0f, 0.0f, {{100.0f, 500.0f}, {40.0f, 600.0f}, {60.0f, 300.0f}});
    snow_ship_t *ship = sled_at(10, 305.0f); // x 50, d 305
    int32_t index = -1;
    EXPECT_EQ(snreset_nearest_drone_path(ship, &index), Pathlib_FindPath("drone_p2"));
    EXPECT_EQ(index, 5);
    snreset_reset_ship(ship, 3, 0);
    EXPECT_EQ(ship->position.x, 60.0f);
    EXPECT_EQ(ship->position.z, -308.0f);
    EXPECT_EQ(ship->path_index, 308); // the current path's nearest point, searched whole

    course(0.0f, 1000.0f);
    EXPECT_EQ(snreset_nearest_drone_path(ship, &index), Pathlib_GetCurrentPath());
    EXPECT_EQ(index, ship->path_index);
}

} // namespace
