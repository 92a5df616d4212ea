// Geometry library: resolving objects, refusing bad ones, searches, zones, texture contexts.
#include <cmath>
#include <cstring>

#include "scene_test_support.h"

namespace
{

// Drives the geometry library through whole scene files: a test builds chunks with the mkscene
// helpers, loads them under a file name and then looks at the tables through the public functions.
// Some chunks are patched at byte offsets to break one rule at a time, and the expected message
// shows which check caught them. Several tests also free the file and expect the count to return
// to zero, which covers the removal half of the handlers. Texture tests look at what the fake
// texture layer recorded.
class GeolibTest : public SceneTest
{
};

TEST_F(GeolibTest, VertexWordGivesTheCountAndBothSetsAndVolumesResolve)
{
    struct Case {
        int verts;
        bool second;
        int bvolume;
    } cases[] = {{1, false, -1}, {2, true, GEOLIB_BVOLUME_BOX}, {3, true, GEOLIB_BVOLUME_SPHERE}};
    int n = 0;
    // Each case frees its file before the next loads, so the name G.MIF can be used again and
    // Geolib_GetLastAdded can only be this case's object.
    for (const Case &c : cases) {
        mkscene_geometry g = small_geometry("OBJ" + std::to_string(n++), c.verts);
        if (c.second)
            g.verts2 = g.verts;
        g.bvolume = c.bvolume;
        ASSERT_EQ(load("G.MIF", {{MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g)}}), 0);
        GeolibObject *o = Geolib_GetLastAdded();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->numVerts, c.verts); // vertex word 0 gives 1, 7 gives 2, 14 gives 3
        EXPECT_EQ(o->verts2 != nullptr, c.second);
        EXPECT_EQ(o->bvolume != nullptr, c.bvolume >= 0);
        // The last vertex is read because a wrong count or stride shows there first; its expected
        // y is its index squared, so 4 for index 2.
        EXPECT_EQ(Geolib_GetVertex(o, c.verts - 1)->y, static_cast<float>((c.verts - 1) * (c.verts - 1)));
        if (c.bvolume == GEOLIB_BVOLUME_SPHERE) {
            EXPECT_FLOAT_EQ(o->bvolume->data[3], std::hypot(1.0f, 2.0f));
        }
        EXPECT_EQ(Miff_FreeFile("G.MIF"), 0);
        EXPECT_EQ(Geolib_GetCount(), 0);
    }
}

TEST_F(GeolibTest, VertexWordThirteenResolvesTwoVertices)
{
    mkscene_bytes chunk = mkscene_geometry_chunk(small_geometry("TWO", 2));
    // 13 is one short of the step to a third vertex: 13 / 7 + 1 = 2, the same count as the word 7
    // gives.
    int32_t word = 13;
    std::memcpy(&chunk[52], &word, 4);
    ASSERT_EQ(load("G.MIF", {{MIFF_TAG_GEOMETRY, chunk}}), 0);
    EXPECT_EQ(Geolib_FindObject("two", 0)->numVerts, 2);
}

TEST_F(GeolibTest, BadObjectsAreRefusedWithAMessage)
{
    auto poly_word = [](int poly_word_index, int32_t value) {
        mkscene_geometry g = small_geometry("BAD", 3);
        mkscene_bytes chunk = mkscene_geometry_chunk(g);
        // Skips the 92-byte head and three vertices of 28 bytes, so the first polygon starts at
        // 176. Words 0 and 1 of it are vertex offsets, and word 5 is the texture index.
        std::memcpy(&chunk[92 + 3 * 28 + poly_word_index * 4], &value, 4);
        return chunk;
    };
    // The layout adds up to 92 + 84 + 24 + 36 = 236, so four more bytes make 240 and break the
    // exact match.
    mkscene_bytes longer = mkscene_geometry_chunk(small_geometry("BAD", 3));
    longer.resize(longer.size() + 4);
    mkscene_bytes many = mkscene_geometry_chunk(small_geometry("BAD", 3));
    int32_t huge = 1000;
    // Overwrites the polygon count: 92 + 84 + 1000 * 24 + 36 = 24212, far more than the 236 bytes
    // present.
    std::memcpy(&many[72], &huge, 4);
    struct Case {
        const char *what;
        mkscene_bytes chunk;
        const char *message;
    } cases[] = {
        {"size", longer, "(resolved: 236 chunk: 240)"},
        {"count", many, "(resolved: 24212 chunk: 236)"},
        {"vertex", poly_word(1, 21), "polygon 0 has a bad vertex offset 21"},
        {"offset", poly_word(0, 3), "polygon 0 has a bad vertex offset 3"},
        {"texture", poly_word(5, 1), "polygon 0 has a bad texture index 1"},
    };
    for (const Case &c : cases) {
        CapturedOutput out;
        // A refused chunk does not fail the load: the file still loads with 0 and can be freed,
        // but no object is in the table.
        ASSERT_EQ(load("B.MIF", {{MIFF_TAG_GEOMETRY, c.chunk}}), 0);
        EXPECT_NE(out.text().find(c.message), std::string::npos) << c.what << ": " << out.text();
        EXPECT_EQ(Geolib_GetCount(), 0);
        EXPECT_EQ(Miff_FreeFile("B.MIF"), 0);
    }
}

TEST_F(GeolibTest, BadBoundingVolumeTypeAsserts)
{
    mkscene_geometry g = small_geometry("BV", 3);
    g.bvolume = GEOLIB_BVOLUME_SPHERE;
    mkscene_bytes chunk = mkscene_geometry_chunk(g);
    // The sphere block is the last 20 bytes and begins with its type word, so this changes the
    // type and leaves the size right.
    chunk[chunk.size() - 20] = 7;
    // The handler has to run on after the assertion for its refusal to be seen.
    testlib_continue_on_assert();
    ASSERT_EQ(load("B.MIF", {{MIFF_TAG_GEOMETRY, chunk}}), 0);
    EXPECT_EQ(testlib_last_assert().message, "Geolib_ResolveObject(): Bad bounding volume type");
    EXPECT_EQ(Geolib_GetCount(), 0);
}

TEST_F(GeolibTest, SearchesByNamePrefixAndIndex)
{
    ASSERT_EQ(load("S.MIF", {{MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(small_geometry("TREE01"))},
                             {MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(small_geometry("rock"))},
                             {MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(small_geometry("Tree02"))}}),
              0);
    EXPECT_EQ(Geolib_CountObjsWithPrefix(""), 3);
    EXPECT_EQ(Geolib_CountObjsWithPrefix("tree"), 2);
    EXPECT_STREQ(Geolib_GetIndexedObjWithPrefix("TREE", 1)->name, "Tree02");
    // Valid indexes run from 0 to the count less one, so the count itself finds nothing.
    EXPECT_EQ(Geolib_GetIndexedObjWithPrefix("tree", Geolib_CountObjsWithPrefix("tree")), nullptr);
    EXPECT_STREQ(Geolib_FindObject("ROCK", 0)->name, "rock");
    EXPECT_EQ(Geolib_FindObject("none", 0), nullptr);
    EXPECT_STREQ(Geolib_GetNth(2)->name, "Tree02");
    // This search leaves the iterator on entry 1, which the two calls below depend on.
    EXPECT_STREQ(Geolib_GetIndexedObjWithPrefix("ROCK", 0)->name, "rock");
    EXPECT_STREQ(Geolib_GetNextObj()->name, "Tree02"); // on from where the search stopped
    EXPECT_EQ(Geolib_GetNextObj(), nullptr);
    GeolibObjectList *list = Geolib_GetListOfObjsWithPrefix("tr");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    EXPECT_STREQ(list->objects[1]->name, "Tree02");
    // The list and its pointer array are one allocation, so one free is enough.
    std::free(list);
    EXPECT_EQ(Geolib_GetListOfObjsWithPrefix("x"), nullptr);
    EXPECT_THROW(Geolib_GetNth(3), AssertionFailure);
}

TEST_F(GeolibTest, TheObjectPastTheTableIsRefusedWithTheLimitMessage)
{
    // One chunk more than the table holds, numbered from 0, so the last name carries the limit
    // itself.
    std::vector<std::pair<uint32_t, mkscene_bytes>> chunks(GEOLIB_OBJECTS_MAX + 1);
    for (size_t i = 0; i < chunks.size(); i++)
        chunks[i] = {MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(small_geometry("O" + std::to_string(i)))};
    CapturedOutput out;
    ASSERT_EQ(load("M.MIF", chunks), 0);
    EXPECT_EQ(Geolib_GetCount(), GEOLIB_OBJECTS_MAX);
    EXPECT_EQ(Geolib_FindObject("O1500", 0), nullptr);
    // Comparing the whole output also proves that the refusal is reported just once.
    EXPECT_EQ(out.text(), "Geolib_AddObject(): nGeolib_Count max exceeded\n");
    EXPECT_EQ(Miff_FreeFile("M.MIF"), 0);
    EXPECT_EQ(Geolib_GetCount(), 0);
}

TEST_F(GeolibTest, ZonesMustBe88Bytes)
{
    Zone zone{};
    // The last of the 22 words in 88 bytes, so reading it back shows that the whole zone is there.
    zone.words[21] = 42;
    testlib_continue_on_assert();
    ASSERT_EQ(load("Z.MIF", {{MIFF_TAG_ZONE, mkscene_zone_chunk(zone)}, {MIFF_TAG_ZONE, mkscene_bytes(84, 0)}}), 0);
    EXPECT_EQ(testlib_last_assert().expression, "size != sizeof(Zone)");
    ASSERT_EQ(Geolib_GetZoneCount(), 1);
    EXPECT_EQ(Geolib_GetZone(0)->words[21], 42u);
    // From here an unexpected assertion during the removal would throw and fail the test.
    testlib_throw_on_assert();
    EXPECT_EQ(Miff_FreeFile("Z.MIF"), 0);
    EXPECT_EQ(Geolib_GetZoneCount(), 0);
}

// With base 100 the two contexts are 101 and 102. Closing the inner one must bring back 101, and
// closing the outer one 0.
TEST_F(GeolibTest, TextureContextsNestAndAnUnbalancedCloseDoesNothing)
{
    Geolib_SetTextureContextBase(100);
    Geolib_CreateTextureContext();
    Geolib_CreateTextureContext();
    Geolib_DestroyTextureContext();
    EXPECT_EQ(Geolib_GetTextureContext(), 101u);
    Geolib_DestroyTextureContext();
    EXPECT_EQ(Geolib_GetTextureContext(), 0u);
    testlib_continue_on_assert();
    Geolib_DestroyTextureContext();
    EXPECT_EQ(testlib_last_assert().message, "Geolib_DestroyTextureContext(): Not in context");
    ASSERT_EQ(fake_pexa().deleted.size(), 2u); // 102 and 101, never 0
    EXPECT_EQ(fake_pexa().deleted[1], std::make_pair(101, -1));
}

TEST_F(GeolibTest, TexturesLoadOncePerObjectAndFillHandles)
{
    mkscene_geometry a = small_geometry("A", 3);
    a.textures = {"tex_a.vrk", "tex_b.vrk"};
    // A second polygon using texture 1, so that a handle copied from the wrong list entry would
    // show.
    a.polys.push_back({{0, 7 / 7, 2}, 0, 0, 1});
    // Bit 1 of the flags is the option that reaches the texture load, seen below as clamp_s.
    a.flags = 2;
    a.id = 9;
    ASSERT_EQ(load("T.MIF", {{MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(a)}}), 0);
    Geolib_LoadTexturesList(0);
    // The repeat must load nothing, because the entry is already marked; the total stays at the
    // two textures.
    Geolib_LoadTexturesList(0);
    EXPECT_EQ(fake_pexa().loads, 2);
    GeolibObject *o = Geolib_FindObject("a", 0);
    EXPECT_EQ(o->polys[0].texture, o->textures[0].handle);
    EXPECT_EQ(o->polys[1].texture, o->textures[1].handle);
    EXPECT_NE(o->polys[0].texture, o->polys[1].texture);
    EXPECT_EQ(fake_pexa().textures[0].id, 9); // no context open: the object's id
    EXPECT_EQ(fake_pexa().textures[0].clamp_s, 1);
}

} // namespace
