// Snow spray against the recording Glide, on the effects library's test set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "drstate.h"
#include "sfxfixture.h"
#include "sndraw.h"
#include "spew.h"
#include "testlib.h"

namespace
{

// Runs sprays through creation, updates and drawing, and compares the ring, the draw list and the
// recorded triangles with values worked out by hand. The fixture brings up the effects set-up
// first, then the draw states and the textures that the sprays need, and takes them down in
// reverse. Most tests share one static spray; creating it clears the record, so each test, or each
// row of a table, begins with a create call. The trail helper moves a flat edge along z, which
// makes distances and projected positions easy to work out.
struct Spray : testing::Test {
    static inline spew_t spew;
    void SetUp() override
    {
        sfx_fixture_setup();
        Spew_Init();
        Spew_LoadTextures();
    }
    void TearDown() override
    {
        Spew_UnloadTextures();
        Spew_Exit();
        sfx_fixture_teardown();
    }
    // One trail update moving the edge (-1..1 across x) to depth z.
    static void trail(float z, float distance, int on, int surface = 0)
    {
        const Vector a = {-1, 0, z}, b = {1, 0, z};
        Spew_TrailSpewUpdate(&spew, surface, 0x102030, &a, &b, distance, on);
    }
};

TEST_F(Spray, CreatesAddEntriesAndShareThreeStates)
{
    // Static because the draw list keeps pointers to these records until Spew_Exit.
    static spew_t side, trail0, trail1;
    Spew_SideSpewCreate(&side);
    Spew_TrailSpewCreate(&trail0, 32, 1.0f, 0);
    Spew_TrailSpewCreate(&trail1, 24, 1.5f, 1);
    std::vector<pexa_draw_object_t> entries = sfx_draw_entries(SPEW_DRAW_ID);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].order, 301); // the list is in draw order
    EXPECT_EQ(entries[0].data, &trail1);
    EXPECT_EQ(entries[1].order, 302);
    EXPECT_EQ(entries[2].order, 506);
    EXPECT_EQ(entries[2].data, &side);

    EXPECT_EQ(side.num_points, 8);
    EXPECT_EQ(side.restart, 0);
    EXPECT_EQ(side.color, 0xFFFFFFFFu);
    EXPECT_EQ(trail0.restart, 1);
    // Four times the repeat distance: 1.0 gives 4 and 1.5 gives 6.
    EXPECT_EQ(trail0.segment_length, 4.0f);
    EXPECT_EQ(trail1.segment_length, 6.0f);
    EXPECT_EQ(trail1.kind, 1);

    const GameDrawState *s = side.draw_state;
    ASSERT_NE(s, nullptr);
    // Pairs of word index and value. The depth bias is missing because it is where the trail
    // states differ from this one, as checked below.
    const uint32_t words[][2] = {{0, 1}, {1, 5}, {2, 4}, {3, 0}, {4, 3},  {5, 3},  {6, 0},  {7, 1},  {8, 0},
                                 {9, 7}, {13, 3}, {14, 1}, {15, 1}, {16, 1}, {17, 0}, {19, 0}, {21, 3}, {22, 0}, {30, 3}};
    for (const auto &w : words)
        EXPECT_EQ(s->words[w[0]], w[1]) << "word " << w[0];
    ASSERT_NE(trail0.draw_state, nullptr);
    // The trail states must be two objects with equal words, so a later change to one would not
    // reach the other.
    ASSERT_NE(trail1.draw_state, trail0.draw_state);
    EXPECT_EQ(static_cast<int32_t>(trail0.draw_state->words[GDS_DEPTH_BIAS]), -1500);
    for (int w = 0; w < GAMEDRAWSTATE_WORDS; w++) {
        EXPECT_EQ(trail1.draw_state->words[w], trail0.draw_state->words[w]);
        if (w != GDS_DEPTH_BIAS) {
            EXPECT_EQ(trail0.draw_state->words[w], s->words[w]);
        }
    }

    Spew_Exit();
    EXPECT_TRUE(sfx_draw_entries(SPEW_DRAW_ID).empty());
    // Puts back the states that Spew_Exit deleted, so TearDown finds the module set up as after
    // the other tests.
    Spew_Init();
}

TEST_F(Spray, RefusalsGiveTheirTexts)
{
    const Vector v{};
    struct Row {
        // std::function and not a plain pointer, because some rows capture the vector v.
        std::function<void()> call;
        const char *message, *expression;
    } rows[] = {
        {[] { Spew_CommonDraw(nullptr, 0, 1, 0, 1); }, "Spew_CommonDraw(): NULL spew", "!spew"},
        {[] { Spew_SideSpewDraw(nullptr); }, "Spew_SideSpewDraw(): NULL spew", "!spew"},
        {[&] { Spew_SideSpewUpdate(nullptr, 0, 0, &v, &v, 0, 0, 1); }, "Spew_SideSpewUpdate(): NULL spew", "!spew"},
        {[] { Spew_SideSpewCreate(nullptr); }, "Spew_SideSpewCreate(): NULL spew", "!spew"},
        {[] { Spew_TrailSpewDraw(nullptr); }, "Spew_TrailSpewDraw(): NULL spew", "!spew"},
        {[&] { Spew_TrailSpewUpdate(nullptr, 0, 0, &v, &v, 0, 1); }, "Spew_TrailSpewUpdate(): NULL spew", "!spew"},
        {[] { Spew_TrailSpewCreate(nullptr, 32, 1, 0); }, "Spew_TrailSpewCreate(): NULL spew", "!spew"},
        {[] { Spew_TrailSpewCreate(&spew, 32, 0.0005f, 0); }, "Spew_TrailSpewCreate(): Bad distanceRepeat",
         "distanceRepeat < ROUGHEPSILON"},
        // More points than the ring holds would write past it.
        {[] { Spew_TrailSpewCreate(&spew, 33, 1, 0); }, "Spew_TrailSpewCreate(): Bad numPoints",
         "numPoints < 2 || numPoints > MAX_POINTS"},
        {[] { Spew_LoadATexture("none.vrk"); }, "Spew_LoadATexture(): Couldn't load texture none.vrk", ""},
    };
    // Makes the loader refuse this name, which the last row needs.
    sfx_failing_textures = {"none.vrk"};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        try {
            row.call();
            // Reached when the call returns without a report.
            ADD_FAILURE();
        } catch (const AssertionFailure &f) {
            EXPECT_EQ(f.message, row.message);
            EXPECT_EQ(f.expression, row.expression);
        }
    }
    sfx_failing_textures.clear();
    // The refused creations must not have left an entry, which would point to a spray that was
    // never set up.
    EXPECT_TRUE(sfx_draw_entries(SPEW_DRAW_ID).empty());
}

TEST_F(Spray, SideSpewFansOutAndFades)
{
    Spew_SideSpewCreate(&spew);
    // An old point given a level by hand shows the fading by itself: three updates take 0.8 x 0.95
    // x 0.95 x 0.95 = 0.6859.
    spew.points[7].level = 0.8f;
    const Vector a = {0, 0, 10}, b = {1, 1, 10};
    struct Row {
        int no_texture;
        float strength;
        float level; // of the newest point after its update
    } rows[] = {{0, 0.01f, 0.0f}, {0, 1.0f, 0.95f}, {1, 1.0f, 0.95f}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        Spew_SideSpewUpdate(&spew, rows[i].no_texture, 0xABCDEF, &a, &b, 1.0f, rows[i].strength, 1.0f);
        const spew_point_t &n = spew.points[spew.head];
        // The first update already moves head from 0 to 1.
        EXPECT_EQ(spew.head, i + 1);
        EXPECT_NEAR(n.level, rows[i].level, 1e-5);
        EXPECT_NEAR(n.edge_a.alpha, rows[i].level * 255.0f, 1e-3);
        EXPECT_EQ(spew.points[(spew.head + 1) % 8].level, 0.0f); // the ring is cut after the newest
        if (rows[i].no_texture || rows[i].level == 0.0f)
            continue;
        // The variant is picked at random, so any of the three is right.
        EXPECT_TRUE(n.texture == sfx_texture_handle("sss_a0.vrk") || n.texture == sfx_texture_handle("sss_a1.vrk") ||
                    n.texture == sfx_texture_handle("sss_a2.vrk"));
    }
    // The third update asked for no texture, yet its point has a level like the second.
    EXPECT_EQ(spew.points[3].texture, 0u);
    EXPECT_NEAR(spew.points[7].level, 0.6859f, 1e-4);
    // Point 2 (laid at full strength, spread 2/3) grew once, drifted out by 2 x (1, 0, 0) and sank.
    const spew_point_t &p = spew.points[2];
    EXPECT_FLOAT_EQ(p.edge_a.position.x, 2.0f);
    // The edge to (1, 1) was sqrt(2) long and grew by 2/3 along its own direction, so its x part
    // goes from 1 to about 1.471.
    EXPECT_NEAR(p.edge_b.position.x - p.edge_a.position.x, (std::sqrt(2.0f) + 2.0f / 3) / std::sqrt(2.0f), 1e-5);
    EXPECT_NEAR(p.edge_b.position.y, (std::sqrt(2.0f) + 2.0f / 3) / std::sqrt(2.0f) - 0.06666667f, 1e-5);
    EXPECT_EQ(spew.color, 0xABCDEFu);
}

TEST_F(Spray, TrailSpewLaysPointsByGroundAndContact)
{
    struct Row {
        // The levels are the ground factor times 0.85: 0.8 gives 0.68, 0.9 gives 0.765 and 1 gives
        // 0.85. Without contact the texture is still set, but the level is 0.
        int kind, surface, on;
        const char *texture; // null: texture 0
        float level;
    } rows[] = {
        {0, 3, 1, "std_a0.vrk", 0.68f}, {0, 4, 0, "std_a0.vrk", 0.0f}, {1, 0, 1, "sks_a0.vrk", 0.765f},
        {1, 3, 1, "skd_a0.vrk", 0.68f}, {1, 1, 1, nullptr, 0.85f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.kind << " " << row.surface << " " << row.on);
        Spew_TrailSpewCreate(&spew, 32, 1.0f, row.kind);
        // The first update after creation just places the point, so head is still 0 after it.
        trail(10, 0, row.on, row.surface);
        // A move of 12 stays under the jump limit of 15, so it is filled with points and does not
        // break the strip.
        trail(22, 12, row.on, row.surface); // three spacings of 4
        EXPECT_EQ(spew.head, 3);
        for (int i = 1; i <= 3; i++) {
            EXPECT_EQ(spew.points[i].texture, row.texture ? sfx_texture_handle(row.texture) : 0u);
            EXPECT_FLOAT_EQ(spew.points[i].level, row.level);
        }
    }
    Spew_TrailSpewCreate(&spew, 32, 1.0f, 0);
    trail(10, 0, 1);
    trail(14, 4, 1);
    const uint32_t laid = spew.points[1].texture;
    bool one_of_four = false;
    // The snow trail texture is random too, so the handle may be any of the four.
    for (const char *name : {"sts_a0.vrk", "sts_a1.vrk", "sts_a2.vrk", "sts_a3.vrk"})
        one_of_four |= laid == sfx_texture_handle(name);
    EXPECT_TRUE(one_of_four);
}

TEST_F(Spray, JumpOfFifteenStartsANewStrip)
{
    // Squared, 15 gives 225 and meets the limit, while 14.9 gives 222.01 and does not.
    for (float jump : {15.0f, 14.9f}) {
        SCOPED_TRACE(jump);
        Spew_TrailSpewCreate(&spew, 32, 1.0f, 0);
        trail(10, 0, 1);
        // A distance of 0 lays no point and does not pull the head along, so just the jump test
        // can move it; that is why the shorter jump leaves the head at z = 10.
        trail(10 + jump, 0, 1);
        const bool broken = jump >= 15.0f;
        EXPECT_EQ(spew.head, broken ? 1 : 0);
        EXPECT_EQ(spew.points[spew.head].edge_a.position.z, broken ? 25.0f : 10.0f);
        EXPECT_EQ(spew.points[spew.head].level, 0.0f);
        // The flag is used up in the same update, so one jump makes one break.
        EXPECT_EQ(spew.reset, 0);
    }
}

TEST_F(Spray, TailFadesInOverTheOldestQuarter)
{
    Spew_TrailSpewCreate(&spew, 24, 1.5f, 1);
    trail(10, 0, 1);
    // Thirty spacings go round the ring of 24 more than once, so every point has been laid with
    // the full level of 0.765.
    for (int i = 1; i <= 30; i++)
        trail(10 + 6.0f * i, 6, 1);
    for (int i = 0; i < 24; i++) {
        SCOPED_TRACE(i);
        const spew_point_t &p = spew.points[(spew.head + 1 + i) % 24];
        // The ramp ends between i = 5, at 0.217 of the way, and i = 6, at 0.261, which already has
        // the full alpha.
        const float x = i / 23.0f;
        const float alpha = 0.765f * 255.0f * (x < 0.25f ? x * 4.0f : 1.0f);
        EXPECT_NEAR(p.edge_a.alpha, alpha, 1e-3);
        EXPECT_NEAR(p.edge_b.alpha, alpha, 1e-3);
    }
    // With the distance a whole number of spacings, the tail end sits on the oldest point.
    const spew_point_t &o = spew.points[(spew.head + 1) % 24];
    EXPECT_EQ(o.edge_a.position.z, o.start_a.position.z);
}

TEST_F(Spray, DrawProjectsEachVertexOnceAFrame)
{
    Spew_TrailSpewCreate(&spew, 24, 1.5f, 1);
    trail(10, 0, 1);
    for (int i = 1; i <= 3; i++)
        trail(10 + 6.0f * i, 6, 1);
    trail(34, 6, 1, 1); // texture 0: the newest segment is not drawn
    // Depths of points 0 to 3, the ends of the three drawn segments.
    const float z[4] = {10, 16, 22, 28};
    // A new record has stamps of 0, so the counter moves on first; a vertex whose stamp equals the
    // frame count would be taken as projected.
    Draw_IncFrameCounter();
    sfx_draw_frame();
    const std::string select = "pexa_select_texture(" + std::to_string(sfx_texture_handle("sks_a0.vrk")) + ")";
    // Three segments with the same texture must select it once.
    EXPECT_EQ(sfx_calls({"pexa_select_texture"}), std::vector<std::string>{select});
    std::vector<RecVertex> v = sfx_triangle_vertices();
    ASSERT_EQ(v.size(), 3u * 6); // segments (3, 2), (2, 1) and (1, 0)
    for (int seg = 0; seg < 3; seg++) {
        SCOPED_TRACE(seg);
        // Segment 0 joins points 3 and 2, so its depths are 28 and 22; later segments go back
        // toward the oldest.
        const float zk = z[3 - seg], zl = z[2 - seg];
        const RecVertex *t = &v[seg * 6];
        EXPECT_FLOAT_EQ(t[0].x, 320 - 32 / zk); // K.edge_a at (s0, t0)
        EXPECT_FLOAT_EQ(t[0].q, 1 / zk);
        EXPECT_FLOAT_EQ(t[0].s, 0.5f / zk);
        EXPECT_FLOAT_EQ(t[1].x, 320 + 32 / zk); // K.edge_b at (s0, t1)
        EXPECT_FLOAT_EQ(t[1].t, 255.5f / zk);
        EXPECT_FLOAT_EQ(t[2].x, 320 + 32 / zl); // L.edge_b at (s1, t1)
        EXPECT_FLOAT_EQ(t[2].s, (255.0f * 4 + 0.5f) / zl);
        EXPECT_FLOAT_EQ(t[4].x, 320 - 32 / zl); // L.edge_a at (s1, t0)
        // The six vertices run a, b, c, c, d, a, so the last is the same object as the first.
        EXPECT_EQ(t[5].ptr, t[0].ptr);
    }
    for (uint32_t c : sfx_triangle_colors())
        EXPECT_EQ(c, 0xFF102030u);

    // Within the frame the cached screen values stand; the next frame projects again.
    spew.points[2].edge_a.position.x = -2;
    // The recording is emptied before each draw, so that index 4 counts from the start of that
    // draw.
    rec_clear();
    sfx_draw_frame();
    EXPECT_FLOAT_EQ(sfx_triangle_vertices()[4].x, 320 - 32 / z[2]);
    Draw_IncFrameCounter();
    rec_clear();
    sfx_draw_frame();
    EXPECT_FLOAT_EQ(sfx_triangle_vertices()[4].x, 320 - 64 / z[2]);
}

} // namespace
