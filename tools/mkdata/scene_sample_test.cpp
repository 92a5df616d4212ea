// The sample track as the cabinet gets it: every database answers what the writer wrote, and
// freeing the file empties them all.
#include "mktrack.h"
#include "scene_test_support.h"

namespace
{

class SampleTrackTest : public SceneTest
{
};

TEST_F(SampleTrackTest, SampleTrackLoadsAndEveryDatabaseAnswers)
{
    write("LVL1.MIF", mktrack_build());
    ASSERT_EQ(Miff_LoadFile("lvl1"), 0);
    Miff_ProcessChunks();

    PathInfo *path = Pathlib_FindPath("LVL1PTH");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->numVerts, MKTRACK_PATH_VERTS);
    Pathlib_SetCurrentPath(path);
    Vector start = {5.0f, 0, -15.0f};
    Vector mid = {0, 0, -250.0f};
    EXPECT_EQ(Pathlib_GetNearestSector(&mid), 2);
    int first, last;
    ASSERT_EQ(Pathlib_FindSectorRange(path, 1, 1, &first, &last), 1);
    EXPECT_EQ(first, MKTRACK_PATH_VERTS / 4);
    EXPECT_EQ(last, MKTRACK_PATH_VERTS / 2 - 1);

    EXPECT_EQ(Geolib_CountObjsWithPrefix("lvl1_tree"), 1);
    EXPECT_NE(Geolib_FindObject("LVL1_TREE01", 0)->bvolume, nullptr);
    EXPECT_EQ(Geolib_GetZoneCount(), 1);

    EXPECT_EQ(Tracklib_GetNumSectors(), MKTRACK_SECTORS);
    const int32_t *cell = Tracklib_GetCellPolys(0, 0, -250.0f);
    ASSERT_NE(cell, nullptr);
    TrackPoly *poly = &Tracklib_GetPolys()[*cell < 0 ? -1 - *cell : *cell];
    EXPECT_GE(Tracklib_GetPolyVert(poly, 0)->z, -260.0f);
    EXPECT_EQ(Tracklib_LoadTextures(3), 1);
    // The track runs toward -z from the start grid, which stands on its first sector.
    EXPECT_EQ(Pathlib_GetNearestSector(&start), 0);
    EXPECT_GT(path->verts[0].z, path->verts[MKTRACK_PATH_VERTS - 1].z);
    EXPECT_EQ(fake_pexa().loads, 4); // snow, ramp, wall and the ice sheet

    // On the ramp the floor candidates hold a polygon whose plane gives the ramp's height.
    Gridlib_ClearAndAddToPolyList(GRIDLIB_FLOOR, -1.0f, 50.0f, -255.0f);
    int count = 0;
    GridPoly **list = Gridlib_GetPolyList(&count);
    ASSERT_GT(count, 0);
    bool ramp = false;
    for (int i = 0; i < count; i++)
        ramp |= list[i]->flags == 4 && list[i]->normal[1] > 0.9f;
    EXPECT_TRUE(ramp);
    Gridlib_ClearAndAddToPolyList(GRIDLIB_WALL, -MKTRACK_HALF_WIDTH + 0.5f, 2.0f, -100.5f);
    Gridlib_GetPolyList(&count);
    EXPECT_GT(count, 0);

    EXPECT_EQ(Miff_FreeAll(), 0);
    EXPECT_EQ(Miff_GetFileCount(), 0);
    EXPECT_EQ(Geolib_GetCount(), 0);
    EXPECT_EQ(Geolib_GetZoneCount(), 0);
    EXPECT_EQ(Pathlib_GetNumPaths(), 0);
    EXPECT_EQ(Pathlib_GetCurrentPath(), nullptr);
    EXPECT_EQ(Tracklib_GetNumSectors(), 0);
    EXPECT_EQ(Gridlib_GetInfoStructure(GRIDLIB_FLOOR)->polys, nullptr);
    EXPECT_EQ(Gridlib_GetInfoStructure(GRIDLIB_WALL)->polys, nullptr);
}

} // namespace
