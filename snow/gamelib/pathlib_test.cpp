// Path library: resolving, the current path, nearest vertices, direction, interpolation and
// sector ranges.
#include "scene_test_support.h"

namespace
{

// Fixture for tests that load one path into a scene and then query it.
class PathlibTest : public SceneTest
{
  protected:
    PathInfo *path = nullptr;
    // Builds a scene file holding a single path chunk, loads it and keeps the pointer found under
    // the path's name. The file is named P.MIF whatever the path is called, so a test can free it
    // by that name.
    void load_path(const mkscene_path &p)
    {
        ASSERT_EQ(load("P.MIF", {{MIFF_TAG_PATH, mkscene_path_chunk(p)}}), 0);
        path = Pathlib_FindPath(p.name.c_str());
        ASSERT_NE(path, nullptr);
    }
};

TEST_F(PathlibTest, SizeMismatchIsRefused)
{
    mkscene_bytes chunk = mkscene_path_chunk(line_path("P", 3));
    // Four surplus bytes make the chunk 92 long while its counts still resolve to 88. The load
    // itself reports success; the refusal shows in the message and in the path count of zero.
    chunk.resize(chunk.size() + 4);
    CapturedOutput out;
    ASSERT_EQ(load("P.MIF", {{MIFF_TAG_PATH, chunk}}), 0);
    EXPECT_EQ(out.text(), "Pathlib_ResolveObject(): ERROR resolved size doesn't match chunk size\n"
                          "                        (resolved:88 chunk:92)\n");
    EXPECT_EQ(Pathlib_GetNumPaths(), 0);
}

TEST_F(PathlibTest, NearestVertexTiesGoToTheLaterIndexAndRangesClamp)
{
    mkscene_path p = line_path("L", 30);
    p.verts[5].z = p.verts[3].z; // vertices 3 and 5 at the same place
    load_path(p);
    Vector at = {0, 0, 3.0f};
    float distance = -1;
    EXPECT_EQ(Pathlib_FindNearestPathVert(path, &at, &distance), 5);
    EXPECT_EQ(distance, 0.0f);
    struct Case {
        int hint, window;
        float z;
        int expected;
    } cases[] = {
        {-1, 0, 20.2f, 20}, // no hint: whole path
        {29, 20, 2.0f, 9},  // last 21 vertices only
        {10, 2, 0.0f, 8},   // nearest inside 8..12
        {40, 2, 7.0f, 7},   // hint past the end: whole path
    };
    for (const Case &c : cases) {
        Vector q = {0, 0, c.z};
        // With hint 29 and window 20 the search starts at 29 - 20 = 9, so z 2 gives vertex 9
        // although vertex 2 is nearer.
        EXPECT_EQ(Pathlib_FindNearestPathVertInRange(path, c.hint, &q, c.window, nullptr), c.expected) << c.hint;
    }
    EXPECT_EQ(Pathlib_FindNearestVert(&at), 0); // no current path
    EXPECT_EQ(Pathlib_GetNearestSector(&at), -1);
    Pathlib_SetCurrentPath(path);
    Vector far = {0, 0, 25.0f};
    // Vertex 25 is the true nearest, but a search from hint 0 stops 20 vertices ahead. The sector
    // query below is not held to that window and reaches vertex 25, in sector 6.
    EXPECT_EQ(Pathlib_FindNearestVertFromHint(0, &far), 20);
    EXPECT_EQ(Pathlib_GetNearestSector(&far), 25 / 4);
}

TEST_F(PathlibTest, DirectionInterpolationAndSectorRanges)
{
    mkscene_path p = line_path("D", 9); // sectors 0,0,0,0,1,1,1,1,2
    // Pulls the last vertex back from z 8 to z 4, so the segment from vertex 7 to 8 points the
    // opposite way to the others.
    p.verts[8] = {0, 0, 4.0f, 2, 0};
    load_path(p);
    Vector back = {0, 0, -1};
    EXPECT_EQ(Pathlib_GetDirectionSign(path, 0, &back), -1);
    EXPECT_EQ(Pathlib_GetDirectionSign(path, 8, &back), 1); // last segment runs back toward z 4
    Vector out;
    // Position 8.5 wraps round: midway between z 4 at vertex 8 and z 0 at vertex 0 is 2.
    Pathlib_Interpolate(8.5f, path, &out); // halfway from the last vertex to vertex 0
    EXPECT_FLOAT_EQ(out.z, 2.0f);
    Pathlib_Interpolate(2.25f, path, &out);
    EXPECT_FLOAT_EQ(out.z, 2.25f);
    int first = -1, last = -1;
    EXPECT_EQ(Pathlib_FindSectorRange(path, 0, 0, &first, &last), 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(Pathlib_FindSectorRange(path, 1, 2, &first, &last), 1);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(last, 8);
    // No vertex lies in sector 5, so the search reports 0.
    EXPECT_EQ(Pathlib_FindSectorRange(path, 5, 5, &first, &last), 0);
    // Nine vertices allow positions below 9; exactly 9.0 already asserts.
    EXPECT_THROW(Pathlib_Interpolate(9.0f, path, &out), AssertionFailure);
}

TEST_F(PathlibTest, FreeingTheCurrentPathClearsIt)
{
    load_path(line_path("C", 4));
    Pathlib_SetCurrentPath(path);
    ASSERT_EQ(Miff_FreeFile("P.MIF"), 0);
    EXPECT_EQ(Pathlib_GetCurrentPath(), nullptr);
    // The free has already removed the path, so removing it a second time asserts.
    EXPECT_THROW(Pathlib_MiffHandler(MIFF_MODE_REMOVE, path, 0), AssertionFailure);
}

} // namespace
