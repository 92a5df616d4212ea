// The sample tracks as the cabinet gets them: every database answers what the writer wrote,
// the start grid stands on the first sector, each track is long enough for its race, and
// freeing the file empties them all; the countdown a race starts with and its checkpoints' bonuses
// pay what a good driver needs for the track, and a few seconds more.
#include "mkscript.h"
#include "mktrack.h"
#include "scene_test_support.h"
#include "track.h"

#include <cmath>
#include <set>

namespace
{

class SampleTrackTest : public SceneTest
{
};

constexpr int END_POINT = 994; // the last end path point of the track table

// The floor candidates at (x, z) hold a polygon facing up; gives how many.
int floor_polys_at(float x, float z, bool *ramp)
{
    Gridlib_ClearAndAddToPolyList(GRIDLIB_FLOOR, x, 500.0f, z);
    int count = 0;
    GridPoly **list = Gridlib_GetPolyList(&count);
    for (int i = 0; i < count; i++)
        *ramp |= list[i]->flags == 4 && list[i]->normal[1] > 0.8f;
    return count;
}

TEST_F(SampleTrackTest, EveryTrackLoadsAndEveryDatabaseAnswers)
{
    std::set<int> sector_counts;
    for (int track = 0; track < MKTRACK_COUNT; track++) {
        SCOPED_TRACE(track);
        std::string n = std::to_string(track + 1);
        write("LVL" + n + ".MIF", mktrack_build(track));
        ASSERT_EQ(Miff_LoadFile(("lvl" + n).c_str()), 0);
        Miff_ProcessChunks();

        PathInfo *path = Pathlib_FindPath(("LVL" + n + "PTH").c_str());
        ASSERT_NE(path, nullptr);
        EXPECT_GT(path->numVerts, END_POINT);
        Pathlib_SetCurrentPath(path);
        EXPECT_EQ(Tracklib_GetNumSectors(), mktrack_sectors(track));
        sector_counts.insert(Tracklib_GetNumSectors());
        // The drone AI's target time (110 to 126 s) at the race speed, up to a sector more.
        EXPECT_GE(mktrack_length(track), 110 * MKTRACK_RACE_SPEED);
        EXPECT_LT(mktrack_length(track), 126 * MKTRACK_RACE_SPEED + MKTRACK_SECTOR_LENGTH);

        // The start grid (x -5 .. 5, z -15 .. -45) stands on snow of the first sector.
        for (float x : {-5.0f, 5.0f})
            for (float z : {-15.0f, -45.0f}) {
                Vector place = {x, 0, z};
                EXPECT_EQ(Pathlib_GetNearestSector(&place), 0);
                bool ramp = false;
                EXPECT_GT(floor_polys_at(x, z, &ramp), 0);
            }
        // The path runs away from the grid and ends far from it.
        const PathVert &last = path->verts[path->numVerts - 1];
        EXPECT_GT(std::hypot(last.x, last.z), 3000.0f);
        EXPECT_EQ(last.sector, mktrack_sectors(track) - 1);

        // Ramp polygons carry flag 4 in the track and in the floor grid.
        int ramps = 0;
        for (int i = 0; i < Tracklib_GetNumPolys(); i++)
            ramps += (Tracklib_GetPolys()[i].surface & 4) != 0;
        EXPECT_GT(ramps, 0);
        bool ramp_in_grid = false;
        for (int i = 0; i < path->numVerts && !ramp_in_grid; i += 2)
            floor_polys_at(path->verts[i].x, path->verts[i].z, &ramp_in_grid);
        EXPECT_TRUE(ramp_in_grid);

        EXPECT_EQ(Geolib_CountObjsWithPrefix(("lvl" + n + "_tree").c_str()), mktrack_sectors(track) - 1);
        EXPECT_EQ(Tracklib_LoadTextures(3), 1);

        EXPECT_EQ(Miff_FreeAll(), 0);
        EXPECT_EQ(Geolib_GetCount(), 0);
        EXPECT_EQ(Pathlib_GetNumPaths(), 0);
        EXPECT_EQ(Pathlib_GetCurrentPath(), nullptr);
        EXPECT_EQ(Tracklib_GetNumSectors(), 0);
        EXPECT_EQ(Gridlib_GetInfoStructure(GRIDLIB_FLOOR)->polys, nullptr);
    }
    EXPECT_GT(sector_counts.size(), 2u); // the tracks differ
}

TEST_F(SampleTrackTest, DronePathsFollowTheTrack)
{
    write("AI_LVL3.MIF", mktrack_build_drones(2));
    ASSERT_EQ(Miff_LoadFile("ai_lvl3"), 0);
    Miff_ProcessChunks();
    for (int k = 0; k < MKTRACK_DRONE_PATHS; k++) {
        PathInfo *p = Pathlib_FindPath(("drone_p" + std::to_string(k)).c_str());
        ASSERT_NE(p, nullptr);
        Vector first = {p->verts[0].x, 0, p->verts[0].z};
        EXPECT_LT(std::hypot(first.x, first.z + p->seglength / 2), MKTRACK_HALF_WIDTH);
    }
}

// The start time and the three bonuses together against a good driver's time to the end: the
// start time covers the first stretch (with what it has over), each checkpoint its stretch and
// its spare seconds, and no more (a bonus rounds up to a whole second).
TEST(SampleCheckpoints, StartTimeAndBonusesPayAGoodDriversTimeToTheEnd)
{
    for (int track = 0; track < MKTRACK_COUNT; track++) {
        SCOPED_TRACE(track);
        const float start = track_table[track].level_time / 1000.0f;
        const float first = mktrack_path_distance(track, mkscript_checkpoint(track, 0)) / MKSCRIPT_GOOD_SPEED;
        const float need = mktrack_path_distance(track, track_table[track].end_path_point) / MKSCRIPT_GOOD_SPEED;
        ASSERT_GE(start, first);
        float paid = start;
        for (int k = 0; k < MKSCRIPT_CHECKPOINTS; k++)
            paid += static_cast<float>(mkscript_checkpoint_bonus(track, k));
        const float spares = static_cast<float>(MKSCRIPT_CHECKPOINTS * mkscript_checkpoint_spare(track));
        EXPECT_GE(paid, need + spares);
        EXPECT_LE(paid, need + spares + (start - first) + MKSCRIPT_CHECKPOINTS);
    }
}

// Each track's spare seconds: the first track's the most, the last track's the least, never
// more on a later track.
TEST(SampleCheckpoints, SpareSecondsFallFromTheFirstTrackToTheLast)
{
    EXPECT_EQ(mkscript_checkpoint_spare(0), MKSCRIPT_SPARE_FIRST);
    EXPECT_EQ(mkscript_checkpoint_spare(MKTRACK_COUNT - 1), MKSCRIPT_SPARE_LAST);
    for (int track = 1; track < MKTRACK_COUNT; track++) {
        SCOPED_TRACE(track);
        EXPECT_LE(mkscript_checkpoint_spare(track), mkscript_checkpoint_spare(track - 1));
        EXPECT_GE(mkscript_checkpoint_spare(track), MKSCRIPT_SPARE_LAST);
    }
}

} // namespace
