// Track and object drawing against the recording Glide, on small tracks of two or three sectors
// written by the scene writer. The camera matrix is set by hand to x = X / z, y = Y / z, q = 1 / z,
// so that a test places a vertex on the screen and at a depth exactly.
#include "sndraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "camera.h"
#include "glide.h"
#include "miff.h"
#include "mkscene.h"
#include "objlib.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "render_fakes.h"
#include "sectorm.h"
#include "sntest.h"
#include "snship.h"
#include "testlib.h"
#include "tracklib.h"

namespace
{

// The same number goes into the id of the fake textures and into Tracklib_LoadTextures, so that
// the two agree.
constexpr uint32_t CONTEXT = 3;

// Goes into the pexa interface in SetUp and finds a texture by handle, or gives null for one that
// set_textures did not make. The pointer leads into fake_textures, so it is good only until that
// vector is next cleared or grown.
pexa_texture_t *get_texture(uint32_t handle)
{
    for (pexa_texture_t &t : fake_textures)
        if (t.handle == handle)
            return &t;
    return nullptr;
}

// Texture i of the track is "t<i>", handle 100 + i, of the given Glide format.
void set_textures(const std::vector<int32_t> &formats)
{
    fake_textures.clear();
    for (size_t i = 0; i < formats.size(); i++) {
        pexa_texture_t t{};
        std::snprintf(t.name, sizeof t.name, "t%zu", i);
        t.id = CONTEXT;
        t.handle = 100 + (uint32_t)i;
        t.format = formats[i];
        fake_textures.push_back(t);
    }
}

// RGB_565 has no alpha bits and ARGB_4444 has four; the tests use this difference of format to say
// which triangles must go to the deferred pass.
constexpr int32_t OPAQUE = GR_TEXFMT_RGB_565, TRANSLUCENT = GR_TEXFMT_ARGB_4444;

void set_screen_camera()
{
    // The matrix is symmetric, so it reads the same by rows or columns: x and y pass through, w
    // takes z and the third output is 1. A vertex (20, 20, 2) thus lands at x = 10, y = 10 with q
    // = 0.5.
    Matrix m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0}};
    *camera_get_camera_matrix() = m;
    // A plane far behind the eye and facing along +z has all the test geometry on its inner side,
    // so no sector is rejected until a test moves a plane.
    for (CameraPlane &p : camera_get_view_volume()->planes)
        p = {{0, 0, -1e9f}, {0, 0, 1}};
}

// Track 1's sector lists for a 3-sector track: sector 0's forward list is `list`; the sled
// reading it stands in sector 0.
void set_inclusion_list(const std::vector<int> &list)
{
    // Builds the text of six lists, f and b for sectors 0 to 2. Sector 0 gets `list` under both
    // letters and the others just sector 0; {2, 0} gives the line "t1msf0 2 0 SECTORM_EOL".
    std::string text = "SECTORM_TRACK1_COUNT 3\n";
    for (char letter : {'f', 'b'})
        for (int s = 0; s < 3; s++) {
            text += std::string("t1ms") + letter + std::to_string(s);
            for (int v : s == 0 ? list : std::vector<int>{0})
                text += " " + std::to_string(v);
            text += " SECTORM_EOL\n";
        }
    // A failed ASSERT in a helper returns from the helper only; the calling test goes on.
    ASSERT_EQ(sectorm_parse_sector_file(1, text.data(), text.size()), 1);
    testlib_continue_on_assert(); // no local sled here: the test's own follows
    sectorm_system_init(0);
    testlib_throw_on_assert();
    // Static because its address is handed to sectorm_set_ship and has to stay good after this
    // function returns.
    static snow_ship_t ship;
    ship.sector = 0;
    ship.sector_list = 1;
    sectorm_set_ship(&ship);
}

// Keeps the draw calls and texture selections in the order they were recorded and leaves out the
// rest, so that a test can compare the whole sequence without listing state changes. rfind(prefix,
// 0) == 0 is a test for a prefix.
std::vector<std::string> draws()
{
    std::vector<std::string> out;
    for (const std::string &t : rec_texts())
        if (t.rfind("grDraw", 0) == 0 || t.rfind("pexa_select_texture", 0) == 0)
            out.push_back(t);
    return out;
}

// A test first fills `track` with add_tri, then calls load, which writes the chunk and builds the
// cache, and only then draws. Whatever is added to `track` after load does not reach the loaded
// track; later changes have to go through the Tracklib getters, as set_box does.
class Sndraw : public ::testing::Test
{
  protected:
    mkscene_track track;
    mkscene_bytes chunk;
    ObjlibObject object;

    void SetUp() override
    {
        fake_pexa_install();
        // Set after fake_pexa_install, so that lookups by handle end in fake_textures.
        pexa_interface->get_texture = get_texture;
        GameDrawState_Reset();
        Draw_InitDrawStates();
        sntest_reset();
        Tracklib_Init();
        set_screen_camera();
        Objlib_InitObject(&object);
        // Has to follow Draw_InitDrawStates, which makes the preset this pointer takes.
        object.drawState = draw_state_track;
        // Three empty sectors to begin with, matching the three that set_inclusion_list writes;
        // add_tri may use sectors 0 to 2.
        track.sectors.resize(3);
    }

    void TearDown() override
    {
        // The cache goes first, while the track it was built from is still loaded.
        Draw_FreeTrackInfoCache();
        Tracklib_FreeAll();
        fake_textures.clear();
        rec_clear();
    }

    // A small triangle with its corner at screen (x, y) and depth z; gives its polygon index.
    int add_tri(int sector, float x, float y, float z, int texture)
    {
        // Three new vertices are added for every triangle, so none are shared unless a test
        // rewrites the indices afterwards.
        int32_t base = (int32_t)track.verts.size();
        const float corner[3][2] = {{x, y}, {x + 4, y}, {x, y + 4}};
        // x and y are multiplied by z because the camera divides by it again: screen x 10 at depth
        // 2 is stored as 20 and projected back to 10.
        for (const auto &c : corner)
            track.verts.push_back({c[0] * z, c[1] * z, z, 0, 0, 0x102030, 0, 0});
        track.polys.push_back({0, 0, {base, base + 1, base + 2}, (uint32_t)texture});
        int index = (int)track.polys.size() - 1;
        // A sector lists polygons by index, so the same triangle can be put into a second sector
        // by pushing its index there too.
        track.sectors[sector].push_back(index);
        return index;
    }

    void load(const std::vector<int32_t> &formats)
    {
        // The textures have to exist before Tracklib_LoadTextures, and the names pushed below must
        // be the "t<i>" made here. The cache is built last because it sorts by the formats of the
        // loaded textures.
        set_textures(formats);
        for (size_t i = 0; i < formats.size(); i++)
            track.textures.push_back("t" + std::to_string(i));
        chunk = mkscene_track_chunk(track);
        Tracklib_MiffHandler(MIFF_MODE_ADD, chunk.data(), (int)chunk.size());
        ASSERT_EQ(Tracklib_GetNumSectors(), (int)track.sectors.size());
        ASSERT_EQ(Tracklib_LoadTextures(CONTEXT), 1);
        Draw_InitTrackInfoCache();
        // Drops what loading recorded, so that a test sees drawing calls only.
        rec_clear();
    }

    void frame()
    {
        // The order matters: the first callback draws the opaque triangles and fills the pool of
        // translucent ones, which the second draws and empties.
        Draw_AllSectorsCallback(&object);
        Draw_TrackDeferredCallback(&object);
    }

    std::vector<int> starts(int sector)
    {
        const TrackSectorInfo *info = Draw_GetSectorInfo(sector);
        // One entry more than there are groups, to take in the end entry. The cache must exist,
        // since the info is null without it.
        return std::vector<int>(info->groupStart, info->groupStart + info->numTriangleGroups + 1);
    }
};

TEST_F(Sndraw, CacheOrdersTranslucentFirstAndGroupsByTexture)
{
    // Sector 0: opaque 0, translucent 1, opaque 0, translucent 1, opaque 2.
    // Sector 1: 385 triangles of one texture. Sector 2: translucent only.
    const int kinds0[] = {0, 1, 0, 1, 2};
    int tri0[5];
    for (int i = 0; i < 5; i++)
        tri0[i] = add_tri(0, 10.0f * i, 10, 2, kinds0[i]);
    for (int i = 0; i < 385; i++)
        add_tri(1, 100, 100, 3, 0);
    add_tri(2, 10, 10, 4, 1);
    add_tri(2, 20, 10, 4, 3);
    load({OPAQUE, TRANSLUCENT, OPAQUE, TRANSLUCENT});

    TrackPoly **list = Tracklib_GetSectorPolys(0);
    // Textures 1 and 3 are the translucent ones, so triangles 1 and 3 move to the front, and
    // within both halves the order of the file is kept: textures 1, 1, 0, 0, 2 give groups
    // starting at 0, 2 and 4.
    const int order[] = {1, 3, 0, 2, 4};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(list[i], &Tracklib_GetPolys()[tri0[order[i]]]) << i;

    // In sector 1 the 385 triangles exceed the 384 allowed in a group, so a second group of one
    // starts at 384 although the texture is the same. In sector 2 both groups are translucent, so
    // the two counts are equal.
    struct Case {
        int sector, translucent;
        std::vector<int> starts;
    } cases[] = {{0, 1, {0, 2, 4, 5}}, {1, 0, {0, 384, 385}}, {2, 2, {0, 1, 2}}};
    for (const Case &c : cases) {
        EXPECT_EQ(Draw_GetSectorInfo(c.sector)->numTranslucentGroups, c.translucent) << c.sector;
        EXPECT_EQ(starts(c.sector), c.starts) << c.sector;
    }
}

TEST_F(Sndraw, TooManyGroupsAssert)
{
    testlib_continue_on_assert();
    testlib_reset_asserts();
    // Triangles are not sorted by texture beyond the translucent split: a group ends wherever the
    // next triangle has another texture. Alternating two opaque textures therefore gives one group
    // per triangle, 126 in sector 0 and 125 in sector 1.
    for (int i = 0; i < 126; i++)
        add_tri(0, 10, 10, 2, i & 1);
    for (int i = 0; i < 125; i++)
        add_tri(1, 10, 10, 2, i & 1);
    load({OPAQUE, OPAQUE});
    // groupStart has 128 - 2 = 126 entries and one is needed for the end, so 125 groups are the
    // most that fit. Sector 1 reaches that limit without an assert; only sector 0 goes over it.
    ASSERT_EQ(testlib_assert_count(), 1);
    EXPECT_EQ(testlib_last_assert().message, "Draw_InitTrackInfoCache(): MAXTRIGROUPSPERSECTOR exceeded");
    EXPECT_EQ(testlib_last_assert().expression, "tsInfo->numTriangleGroups >= MAXTRIGROUPSPERSECTOR - 2");
    EXPECT_EQ(testlib_last_assert().file, "sndraw");
    // The groups that fit are kept and drawn.
    EXPECT_EQ(Draw_GetSectorInfo(0)->numTriangleGroups, 125);
    // The end entry takes the last element of the array and counts just the triangles kept, so the
    // 126th is left out.
    EXPECT_EQ(Draw_GetSectorInfo(0)->groupStart[125], 125);
    EXPECT_EQ(Draw_GetSectorInfo(1)->numTriangleGroups, 125);
    EXPECT_EQ(Draw_GetSectorInfo(1)->groupStart[125], 125);
}

TEST_F(Sndraw, OneBatchPerOpaqueGroupTexturesBoundOnChange)
{
    // 390 triangles split into 384 and 6, hence 1152 and 18 vertices with a single texture
    // selection. Sector 1 goes on with texture 101 without selecting it again, but still gets an
    // array of its own.
    for (int i = 0; i < 390; i++)
        add_tri(0, 10, 10, 2, 0);
    add_tri(0, 20, 10, 2, 1);
    add_tri(1, 30, 10, 2, 1);
    load({OPAQUE, OPAQUE});
    frame();
    EXPECT_EQ(draws(), (std::vector<std::string>{"pexa_select_texture(100)", "grDrawVertexArray(6, 1152)",
                                                 "grDrawVertexArray(6, 18)", "pexa_select_texture(101)",
                                                 "grDrawVertexArray(6, 3)", "grDrawVertexArray(6, 3)"}));
    EXPECT_EQ(Draw_GetSectorVisStatus(0), DRAW_SECTOR_INSIDE);
}

// Sector 0 and 1 share a triangle (listed in both) and a vertex (used by a triangle of each).
TEST_F(Sndraw, SharedTrianglesAndVerticesOnceAFrame)
{
    int shared = add_tri(0, 10, 10, 2, 0);
    track.sectors[1].push_back(shared);
    add_tri(1, 50, 10, 2, 0);
    // The second triangle's first corner becomes the shared vertex, so it must appear at x = 10
    // and not at 50.
    track.polys.back().v[0] = track.polys[shared].v[0];
    load({OPAQUE});
    // The second pass checks that the marks left by the first frame do not hide the triangle or
    // the vertex in the next.
    for (int f = 0; f < 2; f++) {
        rec_clear();
        frame();
        std::vector<RecCall> arrays;
        for (const RecCall &c : rec_calls())
            if (c.text.rfind("grDrawVertexArray", 0) == 0)
                arrays.push_back(c);
        ASSERT_EQ(arrays.size(), 2u) << f;
        EXPECT_EQ(arrays[0].verts.size(), 3u);
        EXPECT_EQ(arrays[1].verts.size(), 3u); // the shared triangle only in sector 0
        // Equal pointers show that both arrays refer to one entry of the screen-vertex cache, not
        // to two equal copies.
        EXPECT_EQ(arrays[0].verts[0].ptr, arrays[1].verts[0].ptr);
        EXPECT_FLOAT_EQ(arrays[1].verts[0].x, 10.0f);
        EXPECT_FLOAT_EQ(arrays[1].verts[0].q, 0.5f);
    }
}

// Box corners set by hand (the writer's boxes hold the geometry): screen (100..200) at depth z.
void set_box(int sector, float z0, float z1)
{
    Vector *c = Tracklib_GetSectors()[sector].corners;
    // Bit 0 of i chooses x, bit 1 y and bit 2 the depth: corner 0 is (100, 100) at z0, corner 3
    // (200, 200) at z0 and corner 7 (200, 200) at z1.
    for (int i = 0; i < 8; i++) {
        float z = (i & 4) ? z1 : z0;
        c[i] = {((i & 1) ? 200.0f : 100.0f) * z, ((i & 2) ? 200.0f : 100.0f) * z, z};
    }
}

TEST_F(Sndraw, SectorStatusFromBoxAndSphere)
{
    add_tri(0, 100, 100, 2, 0);
    add_tri(1, 100, 100, 2, 0);
    load({OPAQUE});
    // The near limit is q = 10: z 0.11 gives about 9.09 and passes, while 0.1 gives 10 and already
    // counts as too near. Equal first and last corners make the box invalid, and the sector is
    // then clipped even with a plane that would reject it.
    struct Case {
        const char *what;
        float z0, z1;
        bool behindPlane;
        int status;
    } cases[] = {
        {"on screen", 2, 3, false, DRAW_SECTOR_INSIDE},
        {"w 0.11", 0.11f, 3, false, DRAW_SECTOR_INSIDE},
        {"w 0.1 gives q 10", 0.1f, 3, false, DRAW_SECTOR_CLIPPED},
        {"first and last corners equal", 2, 2, true, DRAW_SECTOR_CLIPPED},
        {"near and behind one plane", 0.1f, 3, true, DRAW_SECTOR_HIDDEN},
        {"off screen, inside the planes", 2, 3, false, DRAW_SECTOR_CLIPPED},
    };
    for (const Case &c : cases) {
        set_box(0, c.z0, c.z1);
        if (c.z0 == c.z1)
            Tracklib_GetSectors()[0].corners[7] = Tracklib_GetSectors()[0].corners[0];
        // Corner 3 lies at depth 2, so x = 1400 projects to 700, beyond the 640 of the screen.
        if (std::strcmp(c.what, "off screen, inside the planes") == 0)
            Tracklib_GetSectors()[0].corners[3].x = 700.0f * 2;
        // Restores the planes, since an earlier case may have moved one.
        set_screen_camera();
        if (c.behindPlane)
            camera_get_view_volume()->planes[3] = {{0, 0, 1e6f}, {0, 0, 1}};
        // This plane stands at z = 1,000,000 facing away from the eye, so the whole box is behind
        // it.
        rec_clear();
        Draw_AllSectorsCallback(&object);
        EXPECT_EQ(Draw_GetSectorVisStatus(0), c.status) << c.what;
        int arrays = 0;
        for (const std::string &t : rec_texts())
            arrays += t.rfind("grDrawVertexArray", 0) == 0;
        // Sector 1 keeps its box wholly on screen: no plane is asked.
        EXPECT_EQ(arrays, (c.status != DRAW_SECTOR_HIDDEN) + 1) << c.what;
    }
}

TEST_F(Sndraw, TrackCallbackDrawsTheInclusionList)
{
    for (int s = 0; s < 3; s++)
        add_tri(s, 10.0f + 50 * s, 10, 2, 0);
    load({OPAQUE});
    // Sector 2 comes before 0 to show that drawing follows the order of the list: x = 10 + 50 * 2
    // = 110 first, then 10. Sector 1 is not listed and stays hidden.
    set_inclusion_list({2, 0});
    Draw_TrackCallback(&object);
    std::vector<float> xs;
    for (const RecCall &c : rec_calls())
        if (c.text.rfind("grDrawVertexArray", 0) == 0)
            xs.push_back(c.verts[0].x);
    EXPECT_EQ(xs, (std::vector<float>{110, 10}));
    EXPECT_EQ(Draw_GetSectorVisStatus(0), DRAW_SECTOR_INSIDE);
    EXPECT_EQ(Draw_GetSectorVisStatus(1), DRAW_SECTOR_HIDDEN);
    EXPECT_EQ(Draw_GetSectorVisStatus(2), DRAW_SECTOR_INSIDE);
}

// Keys 1/z from 0.0005 to 0.3 in a shuffled order over two sectors: drawn far to near, with
// equal keys latest first, in runs of one texture.
TEST_F(Sndraw, DeferredBackToFront)
{
    // Bucket numbers are 1280 / z: z 2000 gives 0, 500 gives 2 and 100 gives 12. Depths 20, 16.7
    // and 3.3 give 64, 76 and 384, all beyond the last index 63, so a bucket number alone cannot
    // order them; the expected list still has them far to near.
    struct Tri {
        int sector;
        float z;
        int texture;
        float x; // tells equal keys apart
    } tris[] = {{0, 20, 1, 10}, {1, 2000, 1, 20},      {0, 1 / 0.3f, 2, 30}, {1, 100, 1, 40},
                {0, 20, 1, 50}, {1, 1 / 0.06f, 2, 60}, {0, 500, 2, 70}};
    for (const Tri &t : tris)
        add_tri(t.sector, t.x, 10, t.z, t.texture);
    add_tri(0, 300, 300, 2, 0); // opaque: drawn by the first callback
    load({OPAQUE, TRANSLUCENT, TRANSLUCENT});
    Draw_AllSectorsCallback(&object);
    EXPECT_EQ(Draw_GetDeferredCount(), 7);
    // Forgets the opaque triangle of the first callback, so that only the deferred pass is
    // examined.
    rec_clear();
    Draw_TrackDeferredCallback(&object);
    std::vector<std::pair<int, std::string>> seen; // x and the texture bound then
    std::string bound;
    for (const RecCall &c : rec_calls()) {
        if (c.text.rfind("pexa_select_texture", 0) == 0)
            bound = c.text;
        // Reads the first vertex of every three, so the result does not depend on how the
        // triangles are batched. `bound` carries over between draws because a texture is selected
        // only when it changes.
        if (c.text.rfind("grDraw", 0) == 0)
            for (size_t i = 0; i < c.verts.size(); i += 3)
                seen.push_back({(int)std::lround(c.verts[i].x), bound});
    }
    const std::string t1 = "pexa_select_texture(101)", t2 = "pexa_select_texture(102)";
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{
                        {20, t1}, {70, t2}, {40, t1}, {50, t1}, {10, t1}, {60, t2}, {30, t2}}));
    EXPECT_EQ(Draw_GetDeferredCount(), 0);
}

TEST_F(Sndraw, FullPoolRefusesAndDropsTheRestOfTheGroup)
{
    // The 770 triangles form groups of 384, 384 and 2. The first two fill the pool of 768; the
    // 769th is refused and the 770th is dropped with its group, uncounted. The five of sector 1
    // likewise add one refusal, which makes 2.
    for (int i = 0; i < 770; i++)
        add_tri(0, 10, 10, 2, 1);
    for (int i = 0; i < 5; i++)
        add_tri(1, 20, 10, 2, 2);
    load({OPAQUE, TRANSLUCENT, TRANSLUCENT});
    Draw_AllSectorsCallback(&object);
    EXPECT_EQ(Draw_GetDeferredCount(), DRAW_MAX_DEFERRED);
    EXPECT_EQ(Draw_GetDeferredRefused(), 2); // the 769th, then the first of sector 1
    Draw_TrackDeferredCallback(&object);
    size_t drawn = 0;
    for (const RecCall &c : rec_calls())
        drawn += c.text.rfind("grDraw", 0) == 0 ? c.verts.size() / 3 : 0;
    EXPECT_EQ(drawn, (size_t)DRAW_MAX_DEFERRED);
}

// Stamps in the file and fresh cache memory never pass for this frame's work.
TEST_F(Sndraw, FileStampEqualToTheCounterStillDrawn)
{
    add_tri(0, 10, 10, 2, 0);
    // The value the counter will have in the next frame, so the triangle would pass for already
    // drawn if the stamp from the file were kept.
    track.polys[0].frame = Draw_GetFrameCounter() + 1;
    load({OPAQUE});
    frame();
    EXPECT_EQ(draws(), (std::vector<std::string>{"pexa_select_texture(100)", "grDrawVertexArray(6, 3)"}));
    EXPECT_FLOAT_EQ(rec_calls().back().verts[0].q, 0.5f);
}

TEST_F(Sndraw, PresetsWordByWord)
{
    struct Change {
        int word;
        uint32_t value;
    };
    // Lists just the words that differ from g_sDefaultDrawState. The alpha test passes values
    // above 0xFE, so in this pass only fully opaque texels, 0xFF, are drawn.
    const std::vector<Change> trackWords = {
        {GDS_BLEND_RGB_SRC, GR_BLEND_SRC_ALPHA},
        {GDS_BLEND_RGB_DST, GR_BLEND_ONE_MINUS_SRC_ALPHA},
        {GDS_BLEND_ALPHA_SRC, GR_BLEND_ONE},
        {GDS_BLEND_ALPHA_DST, GR_BLEND_ZERO},
        {GDS_ALPHA_FUNCTION, GR_COMBINE_FUNCTION_SCALE_OTHER},
        {GDS_ALPHA_FACTOR, GR_COMBINE_FACTOR_ONE},
        {GDS_ALPHA_LOCAL, GR_COMBINE_LOCAL_CONSTANT},
        {GDS_ALPHA_OTHER, GR_COMBINE_OTHER_TEXTURE},
        {GDS_ALPHA_INVERT, 0},
        {GDS_ALPHA_TEST_FUNCTION, GR_CMP_GREATER},
        {GDS_ALPHA_TEST_REFERENCE, 0xFE},
        {GDS_CHROMAKEY_MODE, GR_CHROMAKEY_DISABLE},
        {GDS_COLOR_FUNCTION, GR_COMBINE_FUNCTION_SCALE_OTHER},
        {GDS_COLOR_FACTOR, GR_COMBINE_FACTOR_LOCAL},
        {GDS_COLOR_LOCAL, GR_COMBINE_LOCAL_ITERATED},
        {GDS_COLOR_OTHER, GR_COMBINE_OTHER_TEXTURE},
        {GDS_COLOR_INVERT, 0},
        {GDS_VERTEX_FORMAT, 2},
    };
    std::vector<Change> deferredWords = trackWords;
    // Changes are applied in order, so a word pushed again replaces its earlier value. The
    // deferred preset lets alpha above 10 through and leaves the depth buffer unwritten.
    deferredWords.push_back({GDS_ALPHA_TEST_REFERENCE, 10});
    deferredWords.push_back({GDS_DEPTH_MASK, 0});
    const std::vector<Change> constantWords = {
        {GDS_BLEND_RGB_SRC, GR_BLEND_SRC_ALPHA},
        {GDS_BLEND_RGB_DST, GR_BLEND_ONE_MINUS_SRC_ALPHA},
        {GDS_BLEND_ALPHA_SRC, GR_BLEND_ONE},
        {GDS_BLEND_ALPHA_DST, GR_BLEND_ZERO},
        {GDS_ALPHA_FUNCTION, GR_COMBINE_FUNCTION_SCALE_OTHER},
        {GDS_ALPHA_FACTOR, GR_COMBINE_FACTOR_LOCAL},
        {GDS_ALPHA_LOCAL, GR_COMBINE_LOCAL_CONSTANT},
        {GDS_ALPHA_OTHER, GR_COMBINE_OTHER_TEXTURE},
        {GDS_ALPHA_INVERT, 0},
        {GDS_ALPHA_TEST_FUNCTION, GR_CMP_GREATER},
        {GDS_ALPHA_TEST_REFERENCE, 10},
        {GDS_CHROMAKEY_MODE, GR_CHROMAKEY_DISABLE},
        {GDS_COLOR_FUNCTION, GR_COMBINE_FUNCTION_SCALE_OTHER},
        {GDS_COLOR_FACTOR, GR_COMBINE_FACTOR_LOCAL},
        {GDS_COLOR_LOCAL, GR_COMBINE_LOCAL_CONSTANT},
        {GDS_COLOR_OTHER, GR_COMBINE_OTHER_TEXTURE},
        {GDS_COLOR_INVERT, 0},
        {GDS_CONSTANT_COLOR, 0xFFFFFFFF},
    };
    std::vector<Change> iteratedWords = constantWords;
    iteratedWords.push_back({GDS_COLOR_LOCAL, GR_COMBINE_LOCAL_ITERATED});
    iteratedWords.push_back({GDS_VERTEX_FORMAT, 2});
    std::vector<Change> lineWords = {
        {GDS_COLOR_FUNCTION, GR_COMBINE_FUNCTION_LOCAL},
        {GDS_COLOR_FACTOR, GR_COMBINE_FACTOR_ZERO},
        {GDS_COLOR_LOCAL, GR_COMBINE_LOCAL_CONSTANT},
        {GDS_COLOR_OTHER, GR_COMBINE_OTHER_CONSTANT},
        {GDS_COLOR_INVERT, 0},
        {GDS_VERTEX_FORMAT, 0},
    };
    // Relies on the texture combine words being consecutive; both ends are included.
    for (int w = GDS_TEX_RGB_FUNCTION; w <= GDS_TEX_ALPHA_INVERT; w++)
        lineWords.push_back({w, 0});
    std::vector<Change> lineNoDepthWords = lineWords;
    lineNoDepthWords.push_back({GDS_DEPTH_MASK, 0});

    struct Case {
        const char *name;
        const GameDrawState *state;
        // A reference, so the vectors above have to live as long as the cases.
        const std::vector<Change> &changes;
    } cases[] = {
        {"track", draw_state_track, trackWords},
        {"track deferred", draw_state_track_deferred, deferredWords},
        {"default", draw_state_default, constantWords},
        {"scenery", draw_state_scenery, iteratedWords},
        {"lines", draw_state_lines, lineWords},
        {"lines without depth", draw_state_lines_nodepth, lineNoDepthWords},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.state, nullptr) << c.name;
        GameDrawState expected = g_sDefaultDrawState;
        for (const Change &ch : c.changes)
            expected.words[ch.word] = ch.value;
        // Compares the whole state, so a word that a preset changes without being listed here
        // fails too.
        for (int w = 0; w < GAMEDRAWSTATE_WORDS; w++)
            EXPECT_EQ(c.state->words[w], expected.words[w]) << c.name << " word " << w;
    }
}

TEST_F(Sndraw, DebugLinesClippedToTheScreenAndNearLimit)
{
    // Screen points (x, y) at depth z: a segment across x = 640, one across x = 640 and y = 480,
    // one wholly above the screen, one from above the screen to nearer than the near limit.
    PathVert verts[] = {{100 * 2, 100 * 2, 2, 0, 0},
                        {1000 * 2, 100 * 2, 2, 0, 0},
                        {10 * 2, 600 * 2, 2, 0, 0},
                        {20 * 2, 700 * 2, 2, 0, 0},
                        {300 * 0.05f, 100 * 0.05f, 0.05f, 0, 0}};
    PathInfo path{};
    path.numVerts = 5;
    path.verts = verts;
    Draw_PathLinesCallback(&path);
    std::vector<RecCall> tris;
    for (const RecCall &c : rec_calls())
        if (c.text == "grDrawTriangle")
            tris.push_back(c);
    ASSERT_EQ(tris.size(), 6u); // three segments of the four drawn, two triangles each
    float maxX = 0;
    for (const RecCall &c : tris)
        for (const RecVertex &v : c.verts) {
            // The last point has z = 0.05 and so q = 20; the bound of 10 holds only if the segment
            // is cut at the near limit. The half pixel allowed at the screen edges is for the
            // width of the line.
            EXPECT_LE(v.q, 10.0f);
            EXPECT_GE(v.x, -0.5f);
            EXPECT_LE(v.x, 640.5f);
            EXPECT_GE(v.y, -0.5f);
            EXPECT_LE(v.y, 480.5f);
            maxX = std::fmax(maxX, v.x);
        }
    // Shows that the lines crossing the right edge are cut there and not dropped whole.
    EXPECT_NEAR(maxX, 640.0f, 0.5f);
    std::vector<std::string> texts = rec_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "grConstantColorValue(0xFFFFFF00)"), texts.end());
}

TEST_F(Sndraw, PathSectorLinesWithinTheInclusionList)
{
    std::vector<PathVert> verts;
    // The first point is in a sector that exists but is not listed, so 0-1 is not drawn. The
    // closing 2 and 1 are both listed and would add a segment if the walk went on after sector 3.
    const int sectors[] = {0, 1, 1, 2, 3, 2, 1};
    // The points run from x = 100 to 220 on the screen, so clipping removes none and the count
    // depends on the sectors alone.
    for (int i = 0; i < 7; i++)
        verts.push_back({(100.0f + 20 * i) * 2, 100 * 2, 2, sectors[i], 0});
    PathInfo path{};
    path.numVerts = 7;
    path.verts = verts.data();
    for (int s = 0; s < 3; s++)
        add_tri(s, 10, 10, 2, 0);
    load({OPAQUE});
    set_inclusion_list({2, 1});
    rec_clear();
    Draw_PathSectorLinesCallback(&path);
    int triangles = 0;
    for (const std::string &t : rec_texts())
        triangles += t == "grDrawTriangle";
    EXPECT_EQ(triangles, 2 * 2); // 1-1, 1-2; 2-3 leaves the range and 3 stops the walk
}

TEST(SndrawSphere, RitterSpheresHoldEveryPoint)
{
    std::vector<std::vector<float>> sets = {
        {0, 0, 0},
        {1, 2, 3, -1, -2, -3},
        {0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10, 5, 5, 5, -3, 7, 2},
    };
    std::vector<float> cloud;
    // A fixed seed gives the same 100 points on every run, with coordinates between -370 and 370.
    os_srand(7);
    for (int i = 0; i < 300; i++)
        cloud.push_back((float)(os_rand() % 2001 - 1000) * 0.37f);
    sets.push_back(cloud);
    for (const std::vector<float> &set : sets) {
        DrawSphere s{};
        int count = (int)set.size() / 3;
        ASSERT_EQ(Draw_GenerateBoundingSphere(count, set.data(), 3, &s), 1);
        EXPECT_EQ(s.valid, 1);
        for (int i = 0; i < count; i++) {
            float dx = set[3 * i] - s.x, dy = set[3 * i + 1] - s.y, dz = set[3 * i + 2] - s.z;
            // The relative part allows for rounding on large spheres; the absolute part is needed
            // for the single point, whose radius may be 0.
            EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), s.radius * 1.0001f + 1e-5f) << count << " " << i;
        }
    }
    // Two points of a 4-float stride give the sphere through both.
    const float two[] = {1, 2, 3, 99, -1, 2, 3, 99};
    DrawSphere s{};
    ASSERT_EQ(Draw_GenerateBoundingSphere(2, two, 4, &s), 1);
    EXPECT_EQ((std::vector<float>{s.x, s.y, s.z, s.radius}), (std::vector<float>{0, 2, 3, 1}));
}

TEST(SndrawSphere, BadArgumentsReported)
{
    // Asserts must return here, so that the 0 given after a bad argument can be checked as well as
    // the report.
    testlib_continue_on_assert();
    struct Case {
        int (*call)();
        const char *message, *expression;
    } cases[] = {
        {[] {
             DrawSphere s{};
             return Draw_GenerateBoundingSphere(1, nullptr, 3, &s);
         },
         "Draw_GenerateBoundingSphere(): NULL verts", "!verts"},
        {[] {
             const float one[] = {1, 2, 3};
             return Draw_GenerateBoundingSphere(1, one, 3, nullptr);
         },
         "Draw_GenerateBoundingSphere(): NULL sphere", "!sphere"},
        {[] { return Draw_BBoxIsValid(nullptr); }, "Draw_BBoxIsValid(): NULL box", "!psBox"},
    };
    for (const Case &c : cases) {
        testlib_reset_asserts();
        EXPECT_EQ(c.call(), 0) << c.message;
        ASSERT_EQ(testlib_assert_count(), 1);
        EXPECT_EQ(testlib_last_assert().message, c.message);
        EXPECT_EQ(testlib_last_assert().expression, c.expression);
        EXPECT_EQ(testlib_last_assert().file, "sndraw");
    }
    // An empty set of points is not an error: the result is 0, with no assert.
    testlib_reset_asserts();
    DrawSphere s{};
    const float one[] = {1, 2, 3};
    EXPECT_EQ(Draw_GenerateBoundingSphere(0, one, 3, &s), 0);
    EXPECT_EQ(testlib_assert_count(), 0);
}

// A geometry of 4,100 vertices: triangles on the first 3,999 are drawn, the others skipped with
// one warning for the geometry.
TEST_F(Sndraw, LargeGeometryDrawsWhatWasProjectedAndWarnsOnce)
{
    set_textures({OPAQUE});
    std::vector<GeolibVertex> verts(4100);
    // Screen x is i % 600 and y is 100, so the vertices used below stay on the screen.
    for (int i = 0; i < 4100; i++)
        verts[i] = {(float)(i % 600) * 2, 100 * 2, 2, 0, 0, 0, 0};
    // Vertex references count in floats, seven to a vertex, hence the factor 7. The 3,999
    // projected vertices end at index 3998, so the second triangle is the last that fits and the
    // two after it are skipped. The fifth shows that a skip does not end the walk: three
    // triangles, 9 vertices.
    std::vector<GeolibPoly> polys = {
        {{0, 7, 14}, 0, 100, 0},
        {{3998 * 7, 3997 * 7, 3996 * 7}, 0, 100, 0},
        {{3999 * 7, 1 * 7, 2 * 7}, 0, 100, 0},
        {{4099 * 7, 1 * 7, 2 * 7}, 0, 100, 0},
        {{5 * 7, 6 * 7, 8 * 7}, 0, 100, 0},
    };
    GeolibObject g{};
    std::strcpy(g.name, "big");
    g.numVerts = 4100;
    g.verts = verts.data();
    g.numPolys = (int)polys.size();
    g.polys = polys.data();
    // The second pass draws the same triangles but must stay silent, because the geometry has
    // already been reported.
    for (int pass = 0; pass < 2; pass++) {
        CapturedOutput out;
        rec_clear();
        Draw_GeometryNoClip(camera_get_camera_matrix(), &g);
        EXPECT_EQ(draws(), (std::vector<std::string>{"pexa_select_texture(100)", "grDrawVertexArray(6, 9)"}));
        size_t warnings = 0;
        for (size_t at = out.text().find("big"); at != std::string::npos; at = out.text().find("big", at + 1))
            warnings++;
        EXPECT_EQ(warnings, pass == 0 ? 1u : 0u) << out.text();
    }
}

TEST_F(Sndraw, VertexColorObjectsCarryOpaqueColours)
{
    set_textures({OPAQUE});
    GeolibVertex verts[3] = {{100 * 2, 100 * 2, 2, 0, 0, 0x123456, 0},
                             {140 * 2, 100 * 2, 2, 0, 0, 0x123456, 0},
                             {100 * 2, 140 * 2, 2, 0, 0, 0x654321, 0}};
    // Handle 100 is the first texture of set_textures; no track has to be loaded to draw an
    // object.
    GeolibPoly poly = {{0, 7, 14}, 0, 100, 0};
    GeolibObject g{};
    g.numVerts = 3;
    g.verts = verts;
    g.numPolys = 1;
    g.polys = &poly;
    object.geometry = &g;
    object.drawState = draw_state_scenery;
    Draw_VertexColorObjectCallback(&object);
    ASSERT_EQ(rec_calls().back().text, "grDrawVertexArray(6, 3)");
    // The vertex colours hold no alpha, so the draw has to fill the top byte with 0xFF: 0x123456
    // becomes 0xFF123456.
    EXPECT_EQ(rec_calls().back().verts[0].argb, 0xFF123456u);
    EXPECT_EQ(rec_calls().back().verts[2].argb, 0xFF654321u);
    EXPECT_FLOAT_EQ(rec_calls().back().verts[1].x, 140.0f);
}

} // namespace
