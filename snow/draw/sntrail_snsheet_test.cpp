// Ski trails and sled sheets over the effects library, against the recording Glide.
#include <gtest/gtest.h>

#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sfxfixture.h"
#include "snsheet.h"
#include "sntrail.h"
#include "testlib.h"

namespace
{

// The effects fixture has to be up before the two loads, and both modules stop before it is torn
// down.
struct SledEffects : testing::Test {
    void SetUp() override
    {
        sfx_fixture_setup();
        sntrail_load();
        snsheet_load();
    }
    void TearDown() override
    {
        sntrail_exit();
        snsheet_exit();
        sfx_fixture_teardown();
    }
};

TEST_F(SledEffects, FailedTextureLeavesCreatesRefused)
{
    // SetUp has already loaded both textures, so the loads are repeated here with the names set to
    // fail. The second result replaces the first, which is what makes the creates refuse.
    sfx_failing_textures = {"track_a0.vrk", "sheet1.vrk"};
    sntrail_load();
    snsheet_load();
    sfx_failing_textures.clear();
    static trail_t trail;
    static snsheet_t sheet;
    CapturedOutput out;
    sntrail_create(&trail, 0.25f, 0.0134f, 60, 1.0f, 1.0f);
    snsheet_create(&sheet, 0.25f, 0.05f, 0.075f, 0.035f, 0.05f, 10, 255.0f, 255.0f);
    // The text is compared whole, so it also proves the order of the two messages and that nothing
    // else was printed.
    EXPECT_EQ(out.text(), "sntrail_create : ERROR Global init failed. trail_t cannot be created\n"
                          "snsheet_create : ERROR Global init failed. Sheets cannot be created\n");
    // A refused create must leave nothing behind: no draw entry for either effect and no trail
    // process.
    EXPECT_TRUE(sfx_draw_entries(TRAIL_DRAW_ID).empty());
    EXPECT_TRUE(sfx_draw_entries(SHEET_DRAW_ID).empty());
    EXPECT_EQ(existp(TRAIL_PROCESS_CLASS, 0xFFFF), 0);
}

TEST_F(SledEffects, TrailOffsetsWrapOnceAndQuadsNeedTwoContactFrames)
{
    // Static, because TearDown calls sntrail_exit after the test body has returned, and the ribbon
    // must still exist then.
    static trail_t trail;
    sntrail_create(&trail, 0.25f, 0.0134f, 60, 1.0f, 1.0f);
    std::vector<pexa_draw_object_t> entries = sfx_draw_entries(TRAIL_DRAW_ID);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].order, SNTRAIL_DRAW_ORDER);
    EXPECT_EQ(trail.ribbon.texture_handle, sfx_texture_handle("track_a0.vrk"));

    Vector side = {1, 0, 0};
    // With a step of 0.3 and a wrap of 1 the offset runs 0.3, 0.6, 0.9, then 1.2 - 1 = 0.2. Only
    // frame 2 follows a contact frame while in contact itself; frame 4 touches the snow but frame
    // 3 did not, so the count stays at 1.
    struct Frame {
        int contact;
        float v_offset;
        int live; // quads in the ribbon after the frame
    } frames[] = {{1, 0.3f, 0}, {1, 0.6f, 1}, {0, 0.9f, 1}, {1, 0.2f, 1}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i + 1);
        // The point moves one unit along z each frame, so the quad laid in frame 2 spans z 10 to
        // 11.
        Vector point = {0, 0, 10.0f + i};
        sntrail_update(&trail, &point, &side, 0.8f, 0.0f, 0.3f, frames[i].contact);
        // Compared with a tolerance because repeated float additions of 0.3 are not exact; the u
        // offset gets steps of 0 and can be compared exactly.
        EXPECT_NEAR(trail.v_offset, frames[i].v_offset, 1e-6);
        EXPECT_EQ(trail.u_offset, 0.0f);
        EXPECT_EQ(trail.ribbon.live, frames[i].live);
    }
    const trail_quad_t &q = trail.ribbon.quads[0];
    EXPECT_EQ(q.life, 60);
    EXPECT_EQ(q.alpha, 0.8f);
    EXPECT_EQ(q.alpha_fade, 0.0134f);
    // The offset is advanced before the quad is filled, so the quad of frame 2 carries 0.6 and not
    // 0.3.
    EXPECT_NEAR(q.uv_offset[1], 0.6f, 1e-6);
    const Vector corners[4] = {{-0.25f, 0, 10}, {0.25f, 0, 10}, {0.25f, 0, 11}, {-0.25f, 0, 11}};
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(q.corner[c].x, corners[c].x);
        EXPECT_EQ(q.corner[c].z, corners[c].z);
    }
}

TEST_F(SledEffects, SheetSegmentCarriesTheRecordAndTheCall)
{
    static snsheet_t sheet;
    snsheet_create(&sheet, 0.25f, 0.05f, 0.075f, 0.035f, 0.05f, 10, 1.0f, 255.0f);
    std::vector<pexa_draw_object_t> entries = sfx_draw_entries(SHEET_DRAW_ID);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].order, SNSHEET_DRAW_ORDER);

    Vector parent = {1, 2, 3}, velocity = {0, 0.1f, 0}, u = {1, 0, 0}, v = {0, 1, 0};
    // Cleared after the create, so the check below passes only if the handle is set again during
    // the updates.
    sheet.effect.texture_handle = 0;
    for (int i = 0; i < 4; i++)
        snsheet_update(&sheet, &parent, &velocity, &u, &v, 7, 0.9f, 0.3f, 2.0f, 0xAB123456);
    EXPECT_EQ(sheet.effect.texture_handle, sfx_texture_handle("sheet1.vrk"));
    EXPECT_EQ(sheet.effect.live, 4);
    // Four updates lay four segments, so index 3 is the newest and holds the offsets after the
    // last step.
    const sheet_segment_t &s = sheet.effect.segments[3];
    EXPECT_EQ(s.life, 10);
    // The address itself is compared: the segment refers to its parent, and its own position stays
    // 0 although parent.x is 1.
    EXPECT_EQ(s.parent, &parent);
    EXPECT_EQ(s.position.x, 0.0f);
    EXPECT_EQ(s.velocity.y, 0.1f);
    EXPECT_EQ(s.axis_v.y, 1.0f);
    // The first two sizes given to the create, 0.25 and 0.05, end up on the v axis; 0.075 and
    // 0.035 end up on the u axis.
    EXPECT_EQ(s.scale_u, 0.075f);
    EXPECT_EQ(s.scale_u_rate, 0.035f);
    EXPECT_EQ(s.scale_v, 0.25f);
    EXPECT_EQ(s.scale_v_rate, 0.05f);
    EXPECT_EQ(s.unused2, 7);
    EXPECT_EQ(s.alpha, 0.9f);
    EXPECT_EQ(s.alpha_fade, 0.05f);
    // The top byte of the colour passed in, 0xAB, is dropped.
    EXPECT_EQ(s.color, 0x123456u);
    EXPECT_NEAR(s.uv_offset[0], 0.2f, 1e-6); // 0.3, 0.6, 0.9, 1.2 - 1
    // Four steps of 2 make 8, far below the v wrap of 255, so this offset never wraps.
    EXPECT_EQ(s.uv_offset[1], 8.0f);

    // The process moves the segment with its parent from the next pass on.
    vemko_step(1);
    // The updates alone left the life at 10; one step of the scheduler takes it to 9.
    EXPECT_EQ(sheet.effect.segments[3].life, 9);
}

} // namespace
