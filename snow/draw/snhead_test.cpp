// Headlights and tail lights on a small track of the scene writer against the recording Glide.
// The camera looks straight down: screen x = X + 320, y = Z + 100, q = 1.
#include "headlight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "camera.h"
#include "geolib.h"
#include "glide.h"
#include "mathlib.h"
#include "miff.h"
#include "mkscene.h"
#include "objlib.h"
#include "render_fakes.h"
#include "sfxfixture.h"
#include "sectorm.h"
#include "sndraw.h"
#include "sneaspp.h"
#include "sntest.h"
#include "snship.h"
#include "testlib.h"
#include "tracklib.h"

namespace
{

constexpr uint32_t CONTEXT = 3;

// Puts a camera in place that drops the height and keeps w at 1, so recorded positions can be read
// as track coordinates.
void set_screen_camera()
{
    Matrix m = {{1, 0, 0, 320, 0, 0, 1, 100, 0, 0, 0, 0, 0, 0, 0, 1}};
    *camera_get_camera_matrix() = m;
}

// Of two sectors, only sector 0 is in the viewer's visible list; the sled stands in it.
void set_visible(snow_ship_t *ship)
{
    // Each sector's list names just the sector itself, so a viewer in sector 0 does not see sector
    // 1.
    std::string text = "SECTORM_TRACK1_COUNT 2\nt1msf0 0 SECTORM_EOL\nt1msf1 1 SECTORM_EOL\n"
                       "t1msb0 0 SECTORM_EOL\nt1msb1 1 SECTORM_EOL\n";
    ASSERT_EQ(sectorm_parse_sector_file(1, text.data(), text.size()), 1);
    // Asserts are let through during the system's set-up alone and throw again afterwards.
    testlib_continue_on_assert();
    sectorm_system_init(0);
    testlib_throw_on_assert();
    // Static, because it is handed over by address and has to outlive this function.
    static snow_ship_t viewer;
    viewer.sector = 0;
    viewer.sector_list = 1;
    sectorm_set_ship(&viewer);
    ship->sector = 0;
}

// Counts recorded draw calls by their prefix, whichever Glide draw function was used.
int drawn()
{
    int n = 0;
    for (const std::string &t : rec_texts())
        n += t.rfind("grDraw", 0) == 0;
    return n;
}

// Light space of a sled at `m` with range r: (u, h, v) of a world point.
Vector light_space(const Matrix &l, const Vector &p)
{
    // One row of the matrix applied to the point, its translation included.
    auto row = [&](int r) { return l.m[r * 4] * p.x + l.m[r * 4 + 1] * p.y + l.m[r * 4 + 2] * p.z + l.m[r * 4 + 3]; };
    return {row(0), row(1), row(2)};
}

// Heading 0 faces +z, and a positive heading turns the sled towards +x.
Matrix sled_matrix(float heading, const Vector &at)
{
    float c = std::cos(heading), s = std::sin(heading);
    // Columns side, up, forward; forward = (s, 0, c).
    return {{c, 0, s, at.x, 0, 1, 0, at.y, -s, 0, c, at.z, 0, 0, 0, 1}};
}

// Sets up the drawing, track and texture layers that the headlight code reads, and lets each test
// build a small track with add_tri, then load() and place().
class Headlight : public ::testing::Test
{
  protected:
    mkscene_track track;
    mkscene_bytes chunk;
    snow_ship_t ship{};
    ObjlibObject body;

    void SetUp() override
    {
        sfx_fixture_setup();
        Draw_InitDrawStates();
        sntest_reset();
        Tracklib_Init();
        Geolib_SetTextureContext(CONTEXT);
        // The camera comes from global state, so each test sets it anew.
        set_screen_camera();
        pexa_texture_t *wash = pexa_load_texture("litbm_t0.vrk", (int)Geolib_GetTextureContext(), 0, 0, 1, 1, 1, 1);
        ASSERT_NE(wash, nullptr);
        fake_textures = {*wash}; // where the lookup by name finds it
        // Comes after the draw states are made, since the wash state starts as a copy of one of
        // them.
        headlight_start();
        // As many sectors as the sector text in set_visible describes.
        track.sectors.resize(2);
        Objlib_InitObject(&body);
    }

    void TearDown() override
    {
        headlight_stop();
        Objlib_RemoveAll();
        Tracklib_FreeAll();
        fake_textures.clear();
        sfx_fixture_teardown();
    }

    // A flat triangle on the ground at height y, corners (x, z), (x + w, z), (x, z + w).
    int add_tri(float x, float z, float w, uint32_t surface, float y = 0.0f)
    {
        // The polygon refers to its vertices by index, so the position of its first one is noted
        // before they are added.
        int32_t base = (int32_t)track.verts.size();
        track.verts.push_back({x, y, z, 0, 0, 0, 0, 0});
        track.verts.push_back({x + w, y, z, 0, 0, 0, 0, 0});
        track.verts.push_back({x, y, z + w, 0, 0, 0, 0, 0});
        track.polys.push_back({0, surface, {base, base + 1, base + 2}, 0});
        track.sectors[0].push_back((int)track.polys.size() - 1);
        return (int)track.polys.size() - 1;
    }

    void load()
    {
        // add_tri lists every triangle in sector 0, so the next two lines move this one to sector
        // 1.
        add_tri(-95, -95, 1, 0); // sector 1, far from every light
        track.sectors[0].pop_back();
        track.sectors[1].push_back((int)track.polys.size() - 1);
        track.textures = {"t0"};
        track.cellX = track.cellZ = 10;
        // Twenty cells of ten units from -100 cover the track from -100 to 100 on both axes.
        track.cellsX = track.cellsZ = 20;
        track.originX = track.originZ = -100;
        // Kept in a member, so the bytes last as long as the loaded track is in use.
        chunk = mkscene_track_chunk(track);
        Tracklib_MiffHandler(MIFF_MODE_ADD, chunk.data(), (int)chunk.size());
        // Forgets the calls made so far, so that tests count their own drawing.
        rec_clear();
    }

    // A sled at (0, 1, 10) facing +z, lit at full intensity, its camera distance d.
    void place(float d = 5.0f)
    {
        ship.headlight.on = 1;
        ship.headlight.intensity = 1.0f;
        ship.headlight.range = HEADLIGHT_RANGE;
        ship.headlight.matrix = sled_matrix(0.0f, {0, 1, 10});
        // With equal positions the flicker limit is 0, which makes the expected alphas exact.
        ship.position = ship.prev_position = {0, 1, 10};
        ship.camera_distance2 = d * d;
        // Also puts the sled back into sector 0, which undoes a case that moved it.
        set_visible(&ship);
    }
};

// Checks both fades at their corners and at the points where drawing stops: at 92.8 the tail is
// down to 1 - 82.8 / 90 = 0.08, and at 138 the wash to 1 - 108 / 120 = 0.1.
TEST(HeadlightFade, DistanceAndSpeed)
{
    struct Case {
        float distance, wash, tail;
    } cases[] = {{0, 1, 1}, {5, 1, 1}, {30, 1, 0.7778f}, {55, 0.7917f, 0.5f}, {92.8f, 0.4767f, 0.08f},
                 {100, 0.4167f, 0}, {138, 0.1f, 0}, {150, 0, 0}, {400, 0, 0}};
    for (const Case &c : cases) {
        EXPECT_NEAR(headlight_wash_intensity(1.0f, c.distance), c.wash, 1e-4f) << c.distance;
        EXPECT_NEAR(headlight_tail_fade(c.distance), c.tail, 1e-4f) << c.distance;
    }
    struct Move {
        // The limit is half the step until it is capped: 0.2 gives 0.1, while 0.5 and 10 both give
        // 0.25.
        float step, limit;
    } moves[] = {{0, 0}, {0.2f, 0.1f}, {0.5f, 0.25f}, {10, 0.25f}};
    for (const Move &m : moves) {
        snow_ship_t s{};
        s.prev_position = {1, 2, 3};
        s.position = {1, 2, 3 + m.step};
        EXPECT_NEAR(headlight_flicker_limit(&s), m.limit, 1e-6f) << m.step;
    }
}

// Intensity is held between 0 and 1. A range of 0 or -5 leaves the starting 50, and 300 is cut to
// 200.
TEST(HeadlightPathpoint, IntensityAndRange)
{
    struct Case {
        float intensity, range, want_intensity, want_range;
    } cases[] = {{0.5f, 80, 0.5f, 80}, {2, 0, 1, 50}, {-1, -5, 0, 50}, {1, 300, 1, 200}};
    for (const Case &c : cases) {
        headlight_t hl{};
        hl.range = HEADLIGHT_RANGE;
        EASPathpoint p{};
        p.group = HEADLIGHT_PATHPOINT_KIND;
        p.floats[0] = c.intensity;
        p.floats[1] = c.range;
        headlight_apply_pathpoint(&hl, &p);
        EXPECT_EQ(hl.intensity, c.want_intensity) << c.intensity;
        EXPECT_EQ(hl.range, c.want_range) << c.range;
    }
    // A path point that was not found leaves the light as it was.
    headlight_t hl{};
    hl.intensity = 0.3f;
    headlight_apply_pathpoint(&hl, nullptr);
    EXPECT_EQ(hl.intensity, 0.3f);
}

// Several headings show that the mapping turns with the sled and does not follow the world's axes.
TEST(HeadlightMatrix, FootprintCornersMapOntoTheTexture)
{
    for (float heading : {0.0f, 0.7f, 3.0f}) {
        Matrix sled = sled_matrix(heading, {10, 2, -20});
        Vector side = {sled.m[0], sled.m[4], sled.m[8]}, fwd = {sled.m[2], sled.m[6], sled.m[10]};
        Matrix l;
        ASSERT_EQ(headlight_light_matrix(&sled, 80.0f, &l), 1);
        // Turns distances along the sled's own side, forward and up directions into a world point.
        auto at = [&](float a, float f, float up) {
            return light_space(l, {10 + side.x * a + fwd.x * f, 2 + up, -20 + side.z * a + fwd.z * f});
        };
        struct Corner {
            // At range 80 the light reaches 40 to each side, 20 back and 80 ahead. The sled itself
            // lies at v = 51.5, a fifth of the way along the texture.
            float across, along, u, v;
        } corners[] = {{-40, 0, 0.5f, 51.5f}, {40, 0, 255.5f, 51.5f}, {0, -20, 128, 0.5f}, {0, 80, 128, 255.5f}};
        for (const Corner &c : corners) {
            Vector p = at(c.across, c.along, 3.0f);
            EXPECT_NEAR(p.x, c.u, 1e-3f) << heading << " " << c.across << " " << c.along;
            // Height passes through unscaled whatever the heading.
            EXPECT_NEAR(p.y, 3.0f, 1e-4f);
            EXPECT_NEAR(p.z, c.v, 1e-3f) << heading << " " << c.across << " " << c.along;
        }
    }
    // The up axis is all zeros, so the matrix has no inverse and the call has to report failure.
    Matrix flat = {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    Matrix l = math_identity_matrix;
    EXPECT_EQ(headlight_light_matrix(&flat, 50.0f, &l), 0);
}

TEST_F(Headlight, WashesEachPolygonOnceSkippingExcludedSurfaces)
{
    // Its legs of 30 units cross cell borders, so the polygon is listed more than once and tests
    // the frame stamp.
    int big = add_tri(-5, 12, 30, 0); // across several cells
    add_tri(2, 20, 2, 1);
    for (uint32_t kind : {2u, 4u, 8u, 9u, 11u, 12u, 13u, 14u})
        add_tri(-2, 15, 2, kind);
    // Kind 10 lies between excluded kinds but is lit, so a check by range in place of the list
    // would fail here.
    add_tri(3, 30, 2, 10);
    add_tri(80, 80, 2, 0); // outside the footprint's cells
    load();
    place();
    headlight_draw_track(&ship);
    // The big triangle, the one of kind 1 and the one of kind 10.
    EXPECT_EQ(drawn(), 3);
    EXPECT_EQ(Tracklib_GetPolys()[big].frame, Draw_GetFrameCounter());
    // One texture selection for the whole sled, not one for each polygon.
    EXPECT_EQ(sfx_calls({"pexa_select_texture"}),
              std::vector<std::string>{"pexa_select_texture(" + std::to_string(sfx_texture_handle("litbm_t0.vrk")) + ")"});

    rec_clear();
    headlight_draw_track(&ship); // a new frame washes them again
    EXPECT_EQ(drawn(), 3);
}

TEST_F(Headlight, WashesNothingWhenDarkOffFarOrHidden)
{
    add_tri(-5, 12, 10, 0);
    load();
    // Each case spoils a single condition of an otherwise lit sled, so a draw points at the check
    // that failed.
    struct Case {
        const char *what;
        void (*set)(snow_ship_t *);
    } cases[] = {
        {"off", [](snow_ship_t *s) { s->headlight.on = 0; }},
        {"dark", [](snow_ship_t *s) { s->headlight.intensity = 0.05f; }},
        {"far", [](snow_ship_t *s) { s->camera_distance2 = 150.0f * 150.0f; }},
        {"no sector", [](snow_ship_t *s) { s->sector = -1; }},
        {"sector not visible", [](snow_ship_t *s) { s->sector = 1; }},
    };
    for (const Case &c : cases) {
        // Restores every field that a case may have changed, so the cases do not build on each
        // other.
        place();
        c.set(&ship);
        rec_clear();
        headlight_draw_track(&ship);
        EXPECT_EQ(drawn(), 0) << c.what;
    }
    // The same sled without a change does draw, which shows that the zeros above came from the
    // conditions and not from an empty scene.
    place();
    rec_clear();
    headlight_draw_track(&ship);
    EXPECT_EQ(drawn(), 1);
}

TEST_F(Headlight, VertexAlphaFadesWithHeightAndDistance)
{
    add_tri(-1, 20, 2, 0, 1.0f);  // on the light plane
    add_tri(-1, 25, 2, 0, 101.0f); // 100 above it: out of the wash's reach in h only
    load();
    // On the light's plane alpha is full, and 100 units above it 255 - 100 = 155 is left. At a
    // distance of 90 the intensity is 0.5, which gives 127.5 and 77.5, both cut down.
    struct Case {
        float distance;
        uint32_t alpha_low, alpha_high;
    } cases[] = {{5, 255, 155}, {90, 127, 77}};
    for (const Case &c : cases) {
        place(c.distance);
        rec_clear();
        headlight_draw_track(&ship);
        std::vector<uint32_t> alphas;
        for (const RecCall &call : rec_calls())
            for (const RecVertex &v : call.verts)
                alphas.push_back(v.argb >> 24);
        // The first and last elements are read next, so an empty list has to stop the test here.
        ASSERT_FALSE(alphas.empty()) << c.distance;
        // The low triangle is drawn first and the high one last, so the two ends of the list stand
        // for them.
        EXPECT_EQ(alphas.front(), c.alpha_low) << c.distance;
        EXPECT_EQ(alphas.back(), c.alpha_high) << c.distance;
    }
}

TEST_F(Headlight, TailLightFadesHidesAndFollowsTheBody)
{
    // The tail is put together by hand, so the test needs no geometry file.
    ship.headlight.has_tail = 1;
    Objlib_InitObject(&ship.headlight.tail);
    Objlib_AddObject(&ship.headlight.tail, "tail", HEADLIGHT_ID, HEADLIGHT_TAIL_ORDER, nullptr, Draw_ObjectCallback);
    ship.headlight.tail_state.words[GDS_CONSTANT_COLOR] = 0xFFFCF800u;
    ship.headlight.intensity = 1.0f;
    body.ownMatrix = sled_matrix(0.5f, {4, 5, 6});
    // At 55 the fade is 0.5 and the top byte 0x7F. At 93 it is 1 - 83 / 90 = 0.078, just under the
    // limit, so the tail is hidden.
    struct Case {
        float distance;
        bool shown;
        uint32_t color;
    } cases[] = {{5, true, 0xFFFCF800u}, {55, true, 0x7FFCF800u}, {93, false, 0}, {120, false, 0}};
    for (const Case &c : cases) {
        ship.camera_distance2 = c.distance * c.distance;
        headlight_update(&ship, &body);
        auto *entry = static_cast<pexa_draw_object_t *>(ship.headlight.tail.drawObject);
        EXPECT_EQ(!(entry->word & PEXA_DRAW_HIDDEN), c.shown) << c.distance;
        // A hidden tail returns before its colour and matrix are written, so they are checked only
        // while it is shown.
        if (c.shown) {
            EXPECT_EQ(ship.headlight.tail_state.words[GDS_CONSTANT_COLOR], c.color) << c.distance;
            EXPECT_EQ(std::memcmp(&ship.headlight.tail.ownMatrix, &body.ownMatrix, sizeof(Matrix)), 0);
        }
        // The wash's matrix follows the body even while the tail is hidden.
        EXPECT_EQ(std::memcmp(&ship.headlight.matrix, &body.ownMatrix, sizeof(Matrix)), 0);
    }
}

TEST_F(Headlight, RemovingEverySledLeavesNoEntryOrLiveTail)
{
    // Two sleds, because removing one also sweeps the draw list by the id they share.
    snow_ship_t ships[2]{};
    for (snow_ship_t &s : ships) {
        s.headlight.draw_object = pexa_add_draw_object("headtrak", HEADLIGHT_ID, 0, HEADLIGHT_WASH_ORDER, &s,
                                                       headlight_draw_track);
        s.headlight.on = 1;
        s.headlight.has_tail = 1;
        Objlib_InitObject(&s.headlight.tail);
        Objlib_AddObject(&s.headlight.tail, "tail", HEADLIGHT_ID, HEADLIGHT_TAIL_ORDER, nullptr, Draw_ObjectCallback);
    }
    for (snow_ship_t &s : ships) {
        headlight_remove(&s);
        EXPECT_EQ(s.headlight.on, 0);
        EXPECT_EQ(s.headlight.draw_object, nullptr);
        // The freed mark shows that the tail object itself was released, not just its draw entry.
        EXPECT_EQ(s.headlight.tail.magic, OBJLIB_MAGIC_FREED);
    }
    // Neither the object list nor the draw list may hold anything under the headlight id.
    EXPECT_EQ(Objlib_FindObjectById(HEADLIGHT_ID), nullptr);
    EXPECT_TRUE(sfx_draw_entries(HEADLIGHT_ID).empty());
}

} // namespace
