// Collision grids: resolving, square search through the strips, the candidate list with its
// limits, special areas and fake polygons.
#include <cstring>

#include "scene_test_support.h"

namespace
{

// Builds small collision grids in memory, loads them as chunks of a scene file through the test
// fixture and compares what the grid library answers with values worked out by hand. A row of
// three squares serves the search, candidate, refusal and removal tests, and a larger grid built
// in place drives the list to its limits. The library keeps its row cursors, candidate list and
// fake polygons between calls, so the steps inside a test depend on their order.
GridPoly triangle_at(float x, float z, uint32_t flags = 0)
{
    return mkscene_grid_triangle({x, 0, z}, {x, 0, z + 0.5f}, {x + 0.5f, 0, z}, 0xFFFFFF, flags);
}

// One row of squares with x indexes 2, 5 and 9 (spot size 1); square 5 lists polygon 1 twice.
mkscene_grid sparse_row()
{
    mkscene_grid g;
    g.squaresX = 10;
    g.squaresZ = 1;
    for (int i = 0; i < 3; i++)
        g.polys.push_back(triangle_at(static_cast<float>(i), 0.0f));
    // Listed out of x order, yet the cursors expected by the strip test (x 2 at 0, 5 at 1, 9 at 2)
    // count in x order.
    g.squares = {{9, 0, {2}}, {2, 0, {0}}, {5, 0, {1, 0, 1}}};
    return g;
}

class GridlibTest : public SceneTest
{
  protected:
    GridInfo *floor_info() { return Gridlib_GetInfoStructure(GRIDLIB_FLOOR); }
};

TEST_F(GridlibTest, StripSearchWalksFromTheLastCursor)
{
    ASSERT_EQ(load("G.MIF", {{MIFF_TAG_FLOOR_GRID, mkscene_grid_chunk(sparse_row())}}), 0);
    // The cursor carries over from step to step, so the rows cannot be reordered. A miss moves it
    // too: from square 5 at cursor 1, looking for 6 stops at square 9, cursor 2. An x outside the
    // grid, such as 10.0, leaves it at 0.
    struct Step {
        float x;
        int found_x; // -1 for none
        int cursor;
    } steps[] = {{9.5f, 9, 2},  {5.0f, 5, 1},   {6.0f, -1, 2}, {2.0f, 2, 0},
                 {0.5f, -1, 0}, {10.0f, -1, 0}, {-0.5f, -1, 0}};
    for (const Step &s : steps) {
        GridSquare *sq = Gridlib_FindSquare(floor_info(), s.x, 0.5f);
        EXPECT_EQ(sq ? sq->x : -1, s.found_x) << s.x;
        EXPECT_EQ(floor_info()->strips[0].cursor, s.cursor) << s.x;
    }
    int ix, iz;
    // A plain cast to int would turn -0.5 into 0 and accept it as the first square.
    EXPECT_EQ(Gridlib_GetGridIndexes(GRIDLIB_FLOOR, -0.5f, 0.5f, &ix, &iz), 0); // below the origin: outside
    EXPECT_EQ(Gridlib_GetGridIndexes(GRIDLIB_FLOOR, 9.99f, 0.99f, &ix, &iz), 1);
    EXPECT_EQ(ix, 9);
}

TEST_F(GridlibTest, CandidatesAreDistinctThenAreasThenFakes)
{
    ASSERT_EQ(load("G.MIF", {{MIFF_TAG_FLOOR_GRID, mkscene_grid_chunk(sparse_row())}}), 0);
    // Square 5 lists 1, 0, 1; the repeat is dropped and first-seen order kept, giving polygons 1
    // and 0.
    Gridlib_ClearAndAddToPolyList(GRIDLIB_FLOOR, 5.5f, 0, 0.5f);
    int count = 0;
    GridPoly **list = Gridlib_GetPolyList(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], &floor_info()->polys[1]);
    EXPECT_EQ(list[1], &floor_info()->polys[0]);
    EXPECT_EQ(list[2], nullptr);

    // Static because a lambda has to be free of captures to convert to the plain function pointer
    // the library takes.
    static int calls;
    static void *seen;
    calls = 0;
    // The upper edge is exclusive: the query at x 6.0 must not reach the callback.
    GridRect rect = {5.0f, 0.0f, 6.0f, 1.0f};
    int marker = 0;
    ASSERT_EQ(Gridlib_AddSpecialArea(
                  GRIDLIB_FLOOR, &rect, [](int, void *data, float, float, float) { calls++, seen = data; }, &marker),
              0);
    GridPoly fake = triangle_at(5, 0, 16);
    Gridlib_AddFakePoly(GRIDLIB_FLOOR, &fake, 7);
    fake.flags = 17;
    Gridlib_AddFakePoly(GRIDLIB_FLOOR, &fake, 7);        // same id: changed in place
    Gridlib_AddToPolyList(GRIDLIB_FLOOR, 6.0f, 0, 0.5f); // x 6: outside the area and every square
    EXPECT_EQ(calls, 0);
    // The list grows from 2 to 3 by the fake at x 6.0, then to 4 here, where the square's own
    // polygons are already listed and the fake alone is appended again.
    Gridlib_AddToPolyList(GRIDLIB_FLOOR, 5.5f, 0, 0.5f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, &marker);
    list = Gridlib_GetPolyList(&count);
    ASSERT_EQ(count, 4); // 2 from the square, the fake twice (no duplicate test for fakes)
    EXPECT_EQ(list[3]->flags, 17u);
    Gridlib_ClearPolyList();
    Gridlib_AddToPolyList(GRIDLIB_FLOOR, 5.5f, 0, 0.5f);
    Gridlib_GetPolyList(&count);
    EXPECT_EQ(count, 2); // the fake went with the clear
}

TEST_F(GridlibTest, ListStopsAt1023AndAt1022WithFakes)
{
    // 40 squares in one row, 32 distinct polygons each.
    mkscene_grid g;
    g.squaresX = 40;
    g.squaresZ = 1;
    for (int s = 0; s < 40; s++) {
        // Square s owns polygons 32s to 32s + 31, so no query meets a duplicate and each offers
        // exactly 32 new candidates.
        mkscene_square sq{s, 0, {}};
        for (int k = 0; k < 32; k++) {
            sq.polys.push_back(static_cast<int32_t>(g.polys.size()));
            g.polys.push_back(triangle_at(static_cast<float>(s), 0));
        }
        g.squares.push_back(sq);
    }
    ASSERT_EQ(load("G.MIF", {{MIFF_TAG_FLOOR_GRID, mkscene_grid_chunk(g)}}), 0);
    int count = 0;
    CapturedOutput out;
    for (int s = 0; s < 32; s++) // 1024 candidates offered
        Gridlib_AddToPolyList(GRIDLIB_FLOOR, s + 0.5f, 0, 0.5f);
    GridPoly **list = Gridlib_GetPolyList(&count);
    EXPECT_EQ(count, GRIDLIB_MAXPOLYSINSET);
    // The closing null stands at index 1023, so the list needs one slot more than its limit.
    EXPECT_EQ(list[count], nullptr);
    EXPECT_NE(out.text().find("Gridlib_AddToPolyList(): WARNING - GRIDLIB_MAXPOLYSINSET exceeded\n"),
              std::string::npos);

    // Fakes come in up to 1022 entries in all: 992 from 31 squares and 30 or 31 fakes.
    GridPoly fake = triangle_at(0, 0);
    for (int fakes : {30, 31}) {
        Gridlib_ClearPolyList();
        for (int s = 0; s < 31; s++)
            Gridlib_AddToPolyList(GRIDLIB_FLOOR, s + 0.5f, 0, 0.5f);
        // Added after the square queries, because each query appends the current fakes again.
        // Distinct ids keep one fake from replacing another.
        for (int id = 0; id < fakes; id++)
            Gridlib_AddFakePoly(GRIDLIB_FLOOR, &fake, static_cast<uint32_t>(id));
        Gridlib_AddToPolyList(GRIDLIB_FLOOR, -1.0f, 0, 0.5f); // outside every square: fakes only
        Gridlib_GetPolyList(&count);
        // 992 + 30 = 1022 just fits; 992 + 31 = 1023 does not, and then none of the fakes is taken
        // rather than the first 30.
        EXPECT_EQ(count, fakes == 30 ? 1022 : 992);
    }
    EXPECT_NE(out.text().find("exceeded (from fake polys)\n"), std::string::npos);
}

TEST_F(GridlibTest, BadGridsAreRefused)
{
    // Each call starts from a fresh chunk, so a case carries a single wrong word.
    auto patched = [](size_t offset, int32_t value) {
        mkscene_bytes chunk = mkscene_grid_chunk(sparse_row());
        std::memcpy(&chunk[offset], &value, 4);
        return chunk;
    };
    // Head, polygons, squares and strips follow each other: squares start at 48 + 468 = 516,
    // strips at 516 + 408 = 924.
    size_t squares_at = 48 + 3 * 156, strips_at = squares_at + 3 * 136;
    // Each value is just past its limit: 4 polygons where 3 are stored, 33 in a square that holds
    // 32, index 3 of polygons 0 to 2, a strip of 3 squares starting at 1, cursor 3 of 0 to 2.
    struct Case {
        const char *what;
        mkscene_bytes chunk;
        const char *message;
    } cases[] = {
        {"size", patched(24, 4), "(resolved:"},
        {"square count", patched(squares_at + 4, 33), "bad square polygon count (0)"},
        {"polygon index", patched(squares_at + 136 + 8, 3), "bad square polygon index (1)"},
        {"strip range", patched(strips_at + 8, 1), "bad strip range (0)"},
        {"strip cursor", patched(strips_at + 4, 3), "bad strip cursor (0)"},
    };
    for (const Case &c : cases) {
        CapturedOutput out;
        // The load itself still succeeds; a refused grid shows only in the message and the null
        // polygon pointer.
        ASSERT_EQ(load("B.MIF", {{MIFF_TAG_FLOOR_GRID, c.chunk}}), 0);
        EXPECT_NE(out.text().find(c.message), std::string::npos) << c.what << ": " << out.text();
        EXPECT_EQ(floor_info()->polys, nullptr);
        EXPECT_EQ(Miff_FreeFile("B.MIF"), 0);
    }
}

TEST_F(GridlibTest, RemovalClearsTheGridAndNullCallbacksAreRefused)
{
    GridRect rect = {0, 0, 1, 1};
    // Lets the refused calls return -1 instead of stopping at the assert.
    testlib_continue_on_assert();
    // The callback is valid here; the call fails because no wall grid is loaded yet.
    EXPECT_EQ(Gridlib_AddSpecialArea(
                  GRIDLIB_WALL, &rect, [](int, void *, float, float, float) {}, nullptr),
              -1);
    EXPECT_EQ(testlib_last_assert().expression, "!xi->bInitialized");
    ASSERT_EQ(load("G.MIF", {{MIFF_TAG_WALL_GRID, mkscene_grid_chunk(sparse_row())}}), 0);
    EXPECT_EQ(Gridlib_AddSpecialArea(GRIDLIB_WALL, &rect, nullptr, nullptr), -1);
    EXPECT_EQ(testlib_last_assert().message, "Gridlib_AddSpecialArea(): NULL callback");
    // Also leaves polygon 0 in the candidate list, so the checks after the free show that the list
    // is emptied; its entries point into the loaded block.
    Gridlib_ClearAndAddToPolyList(GRIDLIB_WALL, 2.5f, 0, 0.5f); // no area: nothing to call
    EXPECT_EQ(Miff_FreeFile("G.MIF"), 0);
    int count = -1;
    EXPECT_EQ(Gridlib_GetPolyList(&count)[0], nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Gridlib_GetInfoStructure(GRIDLIB_WALL)->polys, nullptr);
    EXPECT_EQ(Gridlib_GetGrid(GRIDLIB_WALL, 2.5f, 0, 0.5f), nullptr);
}

} // namespace
