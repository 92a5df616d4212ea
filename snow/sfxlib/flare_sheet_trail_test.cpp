// Lens flares, sheets and trail ribbons against the recording Glide.
#include "flare.h"
#include "sheet.h"
#include "trail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sfxfixture.h"
#include "testlib.h"

namespace
{

// Runs flares, sheets and trail ribbons on the recording Glide and compares the recorded
// triangles, colours and draw entries with values worked out by hand. Each fixture loads its
// textures in SetUp and then clears the recording, so the tests see just their own drawing. Flares
// are drawn by a direct call, while sheets and trails also age through vemko_step.
struct Flares : testing::Test {
    flare_element_t list[1] = {{"FlareA1.vrk", 0, 2.0f, 10.0f, 0.0f}};
    void SetUp() override
    {
        sfx_fixture_setup();
        flare_start();
        ASSERT_EQ(flare_set_list(1, list, 3), 1);
        flare_set_axis(100, 200, 10, -5);
        rec_clear();
    }
    void TearDown() override
    {
        flare_stop();
        sfx_fixture_teardown();
    }
};

TEST_F(Flares, IntensityAndThreshold)
{
    struct Case {
        float intensity, threshold, size;
        bool drawn;
        uint32_t alpha;
        float edge;
    };
    // In order: intensity equal to the threshold gives no opacity; 0.1 / 0.5 x 255 = 51; 0.05 is
    // under the minimum intensity; 1.7 is cut to 1; 0.2 x 2 = 0.4 is under the minimum edge; a
    // threshold of 1 does not show.
    for (Case c : {Case{0.5f, 0.5f, 10, false, 0, 0}, Case{0.6f, 0.5f, 10, true, 51, 6},
                   Case{0.05f, 0.0f, 10, false, 0, 0}, Case{1.7f, 0.0f, 10, true, 255, 10},
                   Case{0.2f, 0.0f, 2, false, 0, 0}, Case{1.0f, 1.0f, 10, false, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.intensity << " " << c.threshold << " " << c.size);
        rec_clear();
        // Changing the fixture's array is enough, because flare_set_list kept a pointer to it.
        list[0].threshold = c.threshold;
        list[0].size = c.size;
        flare_set_intensity(c.intensity);
        flare_draw(nullptr);
        std::vector<RecVertex> v = sfx_triangle_vertices();
        // A square is two triangles, hence six vertices.
        ASSERT_EQ(v.size(), c.drawn ? 6u : 0u);
        if (!c.drawn)
            continue;
        EXPECT_EQ(sfx_triangle_colors()[0], c.alpha << 24 | 0xFFFFFF);
        // Centre 100 + 10 x 2, 200 - 5 x 2; corner 0 left and top, corner 1 right.
        EXPECT_FLOAT_EQ(v[0].x, 120 - c.edge / 2);
        EXPECT_FLOAT_EQ(v[0].y, 190 - c.edge / 2);
        EXPECT_FLOAT_EQ(v[1].x, 120 + c.edge / 2);
        EXPECT_FLOAT_EQ(v[0].q, 1.0f);
        EXPECT_FLOAT_EQ(v[1].s, 255.5f);
        EXPECT_FLOAT_EQ(v[2].t, 255.5f);
    }
}

TEST_F(Flares, ProjectAndLists)
{
    int x, y;
    const Vector source = {1, 2, 4};
    flare_set_source(&source);
    flare_project_source(camera_get_camera_matrix(), &x, &y);
    // The camera scales by 32 around (320, 240): 320 + 32 x 1 / 4 = 328 and 240 + 32 x 2 / 4 =
    // 256.
    EXPECT_EQ(x, 328);
    EXPECT_EQ(y, 256);
    // On the camera plane w is taken as 0.00001.
    const Vector plane = {1.0f / 32, 0, 0};
    flare_set_source(&plane);
    flare_project_source(camera_get_camera_matrix(), &x, &y);
    // 32 x 1/32 = 1, divided by 0.00001, is 100000; the tolerance covers single-precision
    // rounding.
    EXPECT_NEAR(x, 100000, 1);
    EXPECT_EQ(y, 0);

    // A failed load leaves no list.
    flare_element_t bad[2] = {{"FlareA1.vrk", 0, 0, 10, 0}, {"gone.vrk", 0, 0, 10, 0}};
    // The first texture loads and the second fails. The list from SetUp must be gone as well, so a
    // draw at full intensity gives no triangles.
    sfx_failing_textures = {"gone.vrk"};
    CapturedOutput out;
    EXPECT_EQ(flare_set_list(2, bad, 3), 0);
    EXPECT_NE(out.text().find("flare_set_list(): ERROR could not create texture gone.vrk\n"), std::string::npos);
    flare_set_intensity(1.0f);
    flare_draw(nullptr);
    EXPECT_TRUE(sfx_calls({"grDraw"}).empty());
    // Losing the list does not remove the draw object.
    EXPECT_EQ(sfx_draw_entries(FLARE_DRAW_ID).size(), 1u);
}

// Sheet segments hang on a parent point at depth 10, where one unit is 3.2 pixels. SetUp creates
// one sheet, which the ring, motion and drawing tests fill.
struct Sheets : testing::Test {
    sheet_t sheet;
    Vector parent = {0, 0, 10};
    // The entry with a null name ends the table, which is passed without a count.
    particle_texture_t table[2] = {{"sheet1.vrk", 0}, {nullptr, 0}};

    void SetUp() override
    {
        sfx_fixture_setup();
        ASSERT_EQ(sheet_load_textures(table, 3), 1);
        sheet_create(&sheet, 505, table[0].handle);
        rec_clear();
    }
    void TearDown() override
    {
        sheet_stop();
        sfx_fixture_teardown();
    }
    // Builds a segment at rest on its parent. Velocity and position stay zero from the
    // initialiser, and the parent pointer refers to the fixture's member, which outlives the test
    // body.
    sheet_segment_t segment(float alpha, float fade, int life = 100)
    {
        sheet_segment_t s{};
        s.life = life;
        s.axis_u = {1, 0, 0};
        s.axis_v = {0, 1, 0};
        s.parent = &parent;
        s.scale_u = s.scale_v = 1.0f;
        s.alpha = alpha;
        s.alpha_fade = fade;
        s.color = 0x102030;
        s.uv_offset[0] = 1;
        s.uv_offset[1] = 2;
        return s;
    }
};

TEST_F(Sheets, CreateAndRing)
{
    EXPECT_EQ(sfx_texture_loads, std::vector<std::string>{"load sheet1.vrk 3 0 0 0 0 1 1"});
    std::vector<pexa_draw_object_t> entries = sfx_draw_entries(SHEET_DRAW_ID);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].order, 505);
    EXPECT_EQ(entries[0].data, &sheet);
    EXPECT_EQ(existp(SHEET_PROCESS_CLASS, 0xFFFF), 1);
    for (int i = 0; i < 16; i++) {
        sheet_segment_t s = segment(1, 0);
        sheet_add_segment(&sheet, &s);
    }
    // The ring holds 15: the 16th segment overwrites slot 0, so the live count stays at 15 and the
    // next slot is 1.
    EXPECT_EQ(sheet.live, 15);
    EXPECT_EQ(sheet.next, 1);
}

// Alpha 0.5 less 0.125 a pass: drawn (at 0) after the 4th update, freed in the 5th. It drifts,
// slows and falls: a vertical speed of 0 becomes -0.005, then -0.0099.
TEST_F(Sheets, FadesDriftsAndFalls)
{
    sheet_segment_t s = segment(0.5f, 0.125f);
    sheet_add_segment(&sheet, &s);
    vemko_step(1);
    EXPECT_FLOAT_EQ(sheet.segments[0].velocity.y, -0.005f);
    vemko_step(1);
    // The old speed is damped before the fall is added: -0.005 x 0.98 - 0.005 = -0.0099.
    EXPECT_FLOAT_EQ(sheet.segments[0].velocity.y, -0.0099f);
    // The position lags one update behind, since the first move still used a speed of 0.
    EXPECT_FLOAT_EQ(sheet.segments[0].position.y, -0.005f);
    vemko_step(2);
    EXPECT_EQ(sheet.live, 1);
    sheet_draw(&sheet);
    ASSERT_EQ(sfx_triangle_colors().size(), 2u);
    EXPECT_EQ(sfx_triangle_colors()[0], 0x00102030u);
    vemko_step(1);
    EXPECT_EQ(sheet.live, 0);
    EXPECT_EQ(sheet.segments[0].life, 0);
}

TEST_F(Sheets, Corners)
{
    sheet_segment_t s = segment(1.0f, 0);
    // A different scale on u makes a swap of the two axes visible in the corners.
    s.scale_u = 2.0f;
    sheet_add_segment(&sheet, &s);
    sheet_draw(&sheet);
    EXPECT_EQ(sfx_calls({"pexa_select_texture"}),
              std::vector<std::string>{"pexa_select_texture(" + std::to_string(table[0].handle) + ")"});
    std::vector<RecVertex> v = sfx_triangle_vertices();
    ASSERT_EQ(v.size(), 6u);
    // (P3, P1, P0) then (P2, P1, P3); P3 = c - v - u, P1 = c + v + u; q = 1/10.
    EXPECT_FLOAT_EQ(v[0].x, 320 - 3.2f * 2);
    EXPECT_FLOAT_EQ(v[0].y, 240 - 3.2f);
    // Texture offset 1 plus 255 is 256 for s, and 2 plus 255 is 257 for t, each multiplied by q.
    EXPECT_FLOAT_EQ(v[0].s, 256 * 0.1f);
    EXPECT_FLOAT_EQ(v[0].t, 257 * 0.1f);
    EXPECT_FLOAT_EQ(v[1].x, 320 + 3.2f * 2);
    EXPECT_FLOAT_EQ(v[1].y, 240 + 3.2f);
    EXPECT_FLOAT_EQ(v[3].x, 320 - 3.2f * 2);
    EXPECT_FLOAT_EQ(v[3].y, 240 + 3.2f);
    EXPECT_EQ(sfx_triangle_colors()[0], 0xFF102030u);

    // TearDown calls sheet_stop again afterwards, so a second stop has to be accepted.
    sheet_stop();
    EXPECT_TRUE(sfx_draw_entries(SHEET_DRAW_ID).empty());
    EXPECT_EQ(existp(SHEET_PROCESS_CLASS, 0xFFFF), 0);
}

// Trail quads are given by their four corners directly. SetUp registers one ribbon, and trail_stop
// in TearDown covers any further ribbon a test creates.
struct Trails : testing::Test {
    trail_ribbon_t trail;
    void SetUp() override
    {
        sfx_fixture_setup();
        particle_texture_t table[2] = {{"track_a0.vrk", 0}, {nullptr, 0}};
        ASSERT_EQ(trail_load_textures(table, 3), 1);
        trail_create(&trail, 300, table[0].handle);
        rec_clear();
    }
    void TearDown() override
    {
        trail_stop();
        sfx_fixture_teardown();
    }
    // A unit square at depth 10 with its left edge at x, so its corners land 3.2 pixels apart on
    // screen.
    static trail_quad_t quad(float x, float alpha, float fade)
    {
        trail_quad_t q{};
        q.life = 100;
        q.corner[0] = {x, 0, 10};
        q.corner[1] = {x, 1, 10};
        q.corner[2] = {x + 1, 1, 10};
        q.corner[3] = {x + 1, 0, 10};
        q.alpha = alpha;
        q.alpha_fade = fade;
        return q;
    }
};

TEST_F(Trails, RingAndFade)
{
    EXPECT_EQ(sfx_draw_entries(TRAIL_DRAW_ID).size(), 1u);
    for (int i = 0; i < 61; i++) {
        trail_quad_t q = quad(0, 1, 0);
        trail_add_quad(&trail, &q);
    }
    // The 61st quad replaces the one in slot 0 of a 60-slot ring.
    EXPECT_EQ(trail.live, 60);
    EXPECT_EQ(trail.next, 1);

    // Static, so it outlives the test body: the ribbon is still registered when TearDown runs.
    static trail_ribbon_t other;
    trail_create(&other, 300, 0);
    trail_quad_t q = quad(0, 0.5f, 0.25f);
    trail_add_quad(&other, &q);
    vemko_step(2);
    // The alpha reaches 0 in the second update, yet the quad is freed in the third.
    EXPECT_EQ(other.live, 1);
    vemko_step(1);
    EXPECT_EQ(other.live, 0);
    EXPECT_EQ(sfx_draw_entries(TRAIL_DRAW_ID).size(), 2u);
}

// Slots from 59 down to 0, at 60 percent opacity; triangles (Q2, Q1, Q0) and (Q0, Q3, Q2).
TEST_F(Trails, Draw)
{
    trail_quad_t first = quad(0, 1.0f, 0), second = quad(2, 0.5f, 0);
    trail_add_quad(&trail, &first);
    trail_add_quad(&trail, &second);
    trail_draw(&trail);
    std::vector<RecVertex> v = sfx_triangle_vertices();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].x, 320 + 3.2f * 3); // slot 1's Q2
    EXPECT_FLOAT_EQ(v[6].x, 320 + 3.2f * 1); // slot 0's Q2
    EXPECT_FLOAT_EQ(v[2].x, 320 + 3.2f * 2); // slot 1's Q0
    // The texture edge 255 times q, which is 1/10 at this depth.
    EXPECT_FLOAT_EQ(v[6].s, 25.5f);
    EXPECT_FLOAT_EQ(v[6].t, 25.5f);
    EXPECT_FLOAT_EQ(v[8].x, 320 + 0.0f);
    EXPECT_FLOAT_EQ(v[8].s, 0.0f);
    // 0.5 x 0.6 x 255 = 76.5, truncated to 76. Index 2 is the first triangle of slot 0: 1 x 0.6 x
    // 255 = 153.
    EXPECT_EQ(sfx_triangle_colors()[0], 76u << 24 | 0xFFFFFF);
    EXPECT_EQ(sfx_triangle_colors()[2], 153u << 24 | 0xFFFFFF);
}

} // namespace
