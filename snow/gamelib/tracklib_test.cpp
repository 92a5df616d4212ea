// Track library: resolving the track chunk, refusing bad ones, cells, sectors, textures.
#include <cfloat>
#include <cstring>
#include <limits>

#include "scene_test_support.h"

namespace
{

// Two sectors of one quad each over a 3 x 2 grid of cells 5 by 10 units.
mkscene_track small_track()
{
    mkscene_track t;
    t.textures = {"snow.vrk", "ice.vrk"};
    // The height y equals the vertex index, so a test can tell from y alone which vertex it was
    // given. x alternates 0 and 12 while z climbs 0, 9, 18 in pairs: vertices 0 and 2 fall in cell
    // (0, 0), 1 and 3 in (2, 0), 4 in (0, 1), 5 in (2, 1) and none in the middle column.
    for (int i = 0; i < 6; i++)
        t.verts.push_back({(i % 2) * 12.0f, static_cast<float>(i), (i / 2) * 9.0f, 0, 0, 0xFF0000, 0, 0});
    t.polys = {{0, 0, {0, 1, 2}, 0}, {0, 1, {1, 3, 2}, 1}, {0, 0, {2, 3, 4}, 1}, {0, 0, {3, 5, 4}, 0}};
    t.sectors = {{0, 1}, {2, 3}};
    t.originX = 0;
    t.originZ = 0;
    t.cellX = 5;
    t.cellZ = 10;
    t.cellsX = 3;
    t.cellsZ = 2;
    return t;
}

class TracklibTest : public SceneTest
{
};

TEST_F(TracklibTest, TrackResolvesWithSectorsPolygonsAndVertexCopy)
{
    ASSERT_EQ(load("T.MIF", {{MIFF_TAG_TRACK, mkscene_track_chunk(small_track())}}), 0);
    EXPECT_EQ(Tracklib_GetNumSectors(), 2);
    EXPECT_EQ(Tracklib_GetNumPolys(), 4);
    EXPECT_EQ(Tracklib_GetNumVerts(), 6);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Tracklib_GetVerts()) % TRACK_VERT_ALIGN, 0u);
    EXPECT_EQ(Tracklib_GetVert(Tracklib_GetVerts(), 5)->y, 5.0f);
    EXPECT_THROW(Tracklib_GetVert(Tracklib_GetVerts(), 6), AssertionFailure);
    TrackSector *s = Tracklib_GetSectors();
    // lastPoly is an index within the sector's own list, one less than its polygon count: two
    // polygons give 1.
    EXPECT_EQ(s[1].lastPoly, 1);
    EXPECT_EQ(s[1].corners[7].z, 18.0f); // the box of its polygons
    TrackPoly **polys = Tracklib_GetSectorPolys(1);
    EXPECT_EQ(polys[0], &Tracklib_GetPolys()[2]);
    EXPECT_EQ(Tracklib_GetPolyVert(polys[1], 1)->y, 5.0f);
    EXPECT_EQ(Tracklib_GetPolys()[1].surface, 1u);
}

TEST_F(TracklibTest, CellLookUpsAndListEncoding)
{
    ASSERT_EQ(load("T.MIF", {{MIFF_TAG_TRACK, mkscene_track_chunk(small_track())}}), 0);
    const int32_t *v = Tracklib_GetCellVerts(0, 99, 0); // on the origin: cell (0, 0)
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], -1 - 2); // the last entry, vertex 2, ends the list
    // This point lies in cell (2, 1), whose single vertex 5 is both first and last, so the list
    // starts with -1 - 5 = -6. Counting down from -1 lets vertex 0 end a list too, which a plain
    // minus sign could not show.
    EXPECT_EQ(Tracklib_GetCellVerts(14.9f, 0, 19.9f)[0], -1 - 5);
    EXPECT_EQ(Tracklib_GetCellVerts(15.0f, 0, 0), nullptr); // x exactly at the grid's end
    EXPECT_EQ(Tracklib_GetCellVerts(-0.01f, 0, 0), nullptr);
    EXPECT_EQ(Tracklib_GetCellVerts(7.0f, 0, 5.0f), nullptr); // no vertex in cell (1, 0)...
    EXPECT_NE(Tracklib_GetCellPolys(7.0f, 0, 5.0f), nullptr); // ...but polygons cross it
}

TEST_F(TracklibTest, BadTracksAreRefused)
{
    // Overwrites one 32-bit word of an otherwise good chunk, so each case below has a single
    // defect and must give the message for just that defect.
    auto patched = [](size_t offset, int32_t value) {
        mkscene_bytes chunk = mkscene_track_chunk(small_track());
        std::memcpy(&chunk[offset], &value, 4);
        return chunk;
    };
    auto patched_float = [&](size_t offset, float value) {
        int32_t word;
        // The bits are copied, not converted, so that minus zero, NaN and infinity reach the chunk
        // unchanged.
        std::memcpy(&word, &value, 4);
        return patched(offset, word);
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // The polygons follow two sectors of 108 bytes at 8248 and four list entries of 4 bytes, which
    // gives 8480. After them come four polygons of 24 bytes and six vertices of 32, so the "cell"
    // case patches the third word after the vertices.
    size_t polys_at = 8248 + 2 * 108 + 4 * 4;
    // In the "far corner" case the cell size itself is finite, but three cells of FLT_MAX / 2 end
    // at about 5.1e38, beyond the largest float (about 3.4e38).
    struct Case {
        const char *what;
        mkscene_bytes chunk;
        const char *message;
    } cases[] = {
        {"textures", patched(12, 257), "bad texture count (257)"},
        {"sector list", patched(8248 + 216, 4), "bad sector list entry (0)"},
        {"vertex", patched(polys_at + 24 + 12, 6), "bad polygon vertex index (1)"},
        {"texture", patched(polys_at + 20, 2), "bad polygon texture index (0)"},
        {"cell", patched(polys_at + 4 * 24 + 6 * 32 + 8, 99), "bad cell vertex list (1)"},
        {"size", patched(20, 7), "resolved:"},
        {"negative cell", patched_float(40, -1.0f), "bad cell size x (-1)"},
        {"minus zero cell", patched_float(44, -0.0f), "bad cell size z (-0)"},
        {"zero cell", patched_float(40, 0.0f), "bad cell size x (0)"},
        {"NaN cell", patched_float(44, nan), "bad cell size z (nan)"},
        {"infinite cell", patched_float(40, inf), "bad cell size x (inf)"},
        {"NaN origin", patched_float(32, nan), "grid x out of range (origin nan"},
        {"infinite origin", patched_float(36, -inf), "grid z out of range (origin -inf"},
        {"far corner", patched_float(40, FLT_MAX / 2), "grid x out of range (origin 0, end 5.1"},
    };
    for (const Case &c : cases) {
        CapturedOutput out;
        ASSERT_EQ(load("B.MIF", {{MIFF_TAG_TRACK, c.chunk}}), 0);
        EXPECT_NE(out.text().find(c.message), std::string::npos) << c.what << ": " << out.text();
        EXPECT_EQ(Tracklib_GetNumSectors(), 0);
        EXPECT_EQ(Tracklib_GetSectorPolys(0), nullptr);
        // A refused track still leaves its file loaded, as load returned 0, so it is freed before
        // the next case uses the same name.
        EXPECT_EQ(Miff_FreeFile("B.MIF"), 0);
    }
    // A wrong format word is reported through an assertion, not through the messages above. The
    // assertion has to return here, so that the test can see that no track is left behind.
    testlib_continue_on_assert();
    ASSERT_EQ(load("B.MIF", {{MIFF_TAG_TRACK, patched(4, 3)}}), 0);
    EXPECT_EQ(testlib_last_assert().message, "Tracklib_ResolveData(): Wrong track format");
    EXPECT_EQ(Tracklib_GetNumSectors(), 0);
}

TEST_F(TracklibTest, TexturesLoadOnceAndReloadFromTheIndices)
{
    mkscene_track t = small_track();
    // Entries 0 and 2 share a name, so polygons 0 and 1 must end up with the same handle although
    // their indices differ.
    t.textures = {"snow.vrk", "", "snow.vrk"};
    t.polys[1].texture = 2;
    ASSERT_EQ(load("T.MIF", {{MIFF_TAG_TRACK, mkscene_track_chunk(t)}}), 0);
    EXPECT_EQ(Tracklib_LoadTextures(5), 1);
    EXPECT_EQ(fake_pexa().loads, 1); // the empty name loads nothing, the repeat is found
    TrackPoly *polys = Tracklib_GetPolys();
    EXPECT_EQ(polys[0].texture, fake_pexa().textures[0].handle);
    EXPECT_EQ(polys[1].texture, fake_pexa().textures[0].handle);
    // The first load has put handles where the polygons held indices, so a second load gives the
    // right texture only if the indices are still known.
    EXPECT_EQ(Tracklib_LoadTextures(5), 1);
    EXPECT_EQ(polys[1].texture, fake_pexa().textures[0].handle);
    volatile int stop = 1;
    Tracklib_SetStopFlag(&stop);
    EXPECT_EQ(Tracklib_LoadTextures(6), 0);
    // The library holds a pointer to the local flag, so it must be cleared before the flag goes
    // out of scope.
    Tracklib_SetStopFlag(nullptr);
}

TEST_F(TracklibTest, FreeingTheFileClearsTheTrackAndAReloadKeepsOneCopy)
{
    ASSERT_EQ(load("T.MIF", {{MIFF_TAG_TRACK, mkscene_track_chunk(small_track())}}), 0);
    ASSERT_EQ(load("U.MIF", {{MIFF_TAG_TRACK, mkscene_track_chunk(small_track())}}), 0); // no leak (sanitizer)
    EXPECT_EQ(Miff_FreeFile("T.MIF"), 0);                                                // not the resolved one
    EXPECT_EQ(Tracklib_GetNumSectors(), 2);
    EXPECT_EQ(Miff_FreeFile("U.MIF"), 0);
    EXPECT_EQ(Tracklib_GetNumSectors(), 0);
    EXPECT_EQ(Tracklib_GetCellPolys(1, 0, 1), nullptr);
}

} // namespace
