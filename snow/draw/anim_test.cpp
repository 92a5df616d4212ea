// Bone animation libraries written with the ".sal" writer: the loader refuses damaged files, the
// cache matches whole names, the decoder gives defaults outside an animation, and the animation
// process plays, loops, holds, blends and pauses.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "anim.h"
#include "hobj.h"
#include "mksal.h"
#include "os/osfile.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "testlib.h"

namespace
{

// Two bones; animation 0 runs frames 10..12: bone 0 rotation per frame (count -4), scale
// constant, translation per frame; bone 1 only a constant translation. Animation 1 is empty.
mksal_lib two_bone_lib()
{
    mksal_lib lib;
    lib.bones = {"Hip", "knee"};
    mksal_anim a;
    a.first_frame = 10;
    a.last_frame = 12;
    a.entries = {
        {0,
         {mksal_frames(-4, {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}),
          mksal_constant({2, 3, 4}),
          mksal_frames(3, {1, 0, 0, 2, 0, 0, 3, 0, 0})}},
        {1, {{}, {}, mksal_constant({0, 5, 0})}},
    };
    // Animation 1 has no bone entries, which gives the decoder test a valid animation index for
    // which the decoder returns 0.
    lib.anims = {a, mksal_anim{}};
    return lib;
}

class Anim : public ::testing::Test
{
  protected:
    std::filesystem::path folder;

    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template must be a writable array,
        // and the folder is taken from it after the call.
        char tmpl[] = "/tmp/animtestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
        vemko_reset();
        vemko_set_step_mode(true);
        vemko_set_game_folder(folder.c_str());
        // Tests reuse names such as "lib.sal" in different folders, and the cache goes by name, so
        // a library left from an earlier test must not answer for this one.
        anim_reset_lib_cache();
        anim_set_pause(0);
    }
    void TearDown() override
    {
        // Some tests switch asserts to continuing. The mode goes back to throwing here, so that
        // the choice does not leak into the next test.
        testlib_throw_on_assert();
        anim_reset_lib_cache();
        anim_set_pause(0);
        vemko_reset();
        std::filesystem::remove_all(folder);
    }
    void write(const std::string &name, const mksal_bytes &bytes)
    {
        // A failed ASSERT leaves this helper but not the test that called it. The caller runs on
        // and stops at its own check of the loaded library.
        ASSERT_TRUE(os_write_file((folder / name).c_str(), bytes.data(), bytes.size()));
    }
};

// memcpy avoids an unaligned or wrongly typed access, and the value goes in with the host's byte
// order. There is no bounds check: the caller must keep at + 4 within the buffer.
void put32(mksal_bytes *b, size_t at, int32_t v) { std::memcpy(b->data() + at, &v, 4); }
int32_t get32(const mksal_bytes &b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST_F(Anim, DamagedFilesAreRefusedWithTheirMessage)
{
    mksal_bytes good = mksal_file(two_bone_lib());
    // Two steps lead to the record: header offset 20 holds the position of the animation table,
    // and the table's first value holds the position of animation 0.
    size_t anim0 = static_cast<size_t>(get32(good, get32(good, 20)));
    // The entries start right after the animation's 32-byte head. In an entry the bone index comes
    // first, so entry0 + 4 is the offset of its rotation block.
    size_t entry0 = anim0 + SAL_ANIM_BYTES;
    // Each row spoils one field of a good file, so a refusal can be traced to one check. The bone
    // table offset 0x7FFFFFF0 is positive, yet adding the table's 2 * 32 bytes gives 2147483696,
    // past the largest signed 32-bit value, so a bounds check done in 32 bits could wrap and let
    // it through. The last frame of 1012 asks for 1012 - 10 + 1 = 1003 frames of 4 floats, or
    // 16048 bytes.
    struct Case {
        const char *what;
        // Null means that no file is written. The lambdas that capture do so by reference, so
        // anim0 and entry0 must stay alive while the cases run.
        std::function<void(mksal_bytes *)> damage;
        const char *message; // null: missing, nothing printed
    } cases[] = {
        {"missing", nullptr, nullptr},
        {"short", [](mksal_bytes *b) { b->resize(10); }, "Bad SAL signature\n"},
        {"signature", [](mksal_bytes *b) { (*b)[2] = 'M'; }, "Bad SAL signature\n"},
        {"version 2", [](mksal_bytes *b) { put32(b, 4, 2); }, "Bad SAL signature\n"},
        {"41 bones", [](mksal_bytes *b) { put32(b, 8, 41); }, "ERROR: Number of bones exceeds MAX_JOINTS\n"},
        {"negative bones", [](mksal_bytes *b) { put32(b, 8, -1); }, "negative count"},
        {"negative anims", [](mksal_bytes *b) { put32(b, 16, -3); }, "negative count"},
        {"negative entries", [&](mksal_bytes *b) { put32(b, anim0 + 16, -1); }, "negative bone entry count"},
        {"bone table", [](mksal_bytes *b) { put32(b, 12, 0x7FFFFFF0); }, "bone table past the end"},
        {"anim table", [](mksal_bytes *b) { put32(b, 20, static_cast<int32_t>(b->size()) - 2); },
         "animation table past the end"},
        {"anim record", [&](mksal_bytes *b) { put32(b, get32(*b, 20), static_cast<int32_t>(b->size()) - 8); },
         "animation past the end"},
        {"entries", [&](mksal_bytes *b) { put32(b, anim0 + 16, 1000); }, "bone entries past the end"},
        {"block", [&](mksal_bytes *b) { put32(b, entry0 + 4, static_cast<int32_t>(b->size()) - 2); },
         "channel block past the end"},
        // Three frames of 4 floats no longer fit once the last frame moves on by 1000.
        {"frames", [&](mksal_bytes *b) { put32(b, anim0 + 24, 1012); }, "channel values past the end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        anim_reset_lib_cache();
        // With the file gone, the "missing" case finds nothing wherever it stands in the list.
        std::filesystem::remove(folder / "bad.sal");
        if (c.damage) {
            // The damage is done to a fresh copy, so that one case's change does not carry over
            // into the next.
            mksal_bytes bytes = good;
            c.damage(&bytes);
            write("bad.sal", bytes);
        }
        // Capturing starts after the file is written, so the text compared below comes from the
        // load.
        CapturedOutput out;
        EXPECT_EQ(anim_load_anim_lib("bad.sal"), nullptr);
        if (c.message)
            EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
        else
            EXPECT_EQ(out.text(), "");
    }
}

TEST_F(Anim, BoneEntriesOutsideTheTableAreDroppedAndCountsCapped)
{
    mksal_lib lib = two_bone_lib();
    // The library has two bones, so 7 lies past the table and -1 before it. Both entries must go,
    // leaving the original two of four.
    lib.anims[0].entries.push_back({7, {mksal_constant({9, 9, 9, 9}), {}, {}}});
    lib.anims[0].entries.push_back({-1, {mksal_constant({9, 9, 9, 9}), {}, {}}});
    // A count of 6 copies only the 3 floats a translation has.
    lib.anims[0].entries[1].block[ANIM_BLOCK_TRANSLATION] = mksal_constant({0, 5, 0, 8, 8, 8});
    write("lib.sal", mksal_file(lib));
    anim_lib_t *l = anim_load_anim_lib("lib.sal");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->anims[0].entries.size(), 2u);
    // The guard is longer than the 3 floats of a translation: if the decoder copied all 6 from the
    // block, guard[3] would become 8 instead of staying -1.
    float guard[8] = {-1, -1, -1, -1, -1, -1, -1, -1}, rot[4], scale[3];
    EXPECT_EQ(anim_get_indexed_bone_frame_values(l, 1, 0, 10, rot, scale, guard), 1);
    EXPECT_EQ(guard[1], 5.0f);
    EXPECT_EQ(guard[3], -1.0f);
    anim_free_anim_lib(l);
}

TEST_F(Anim, CacheMatchesWholeNamesAndRetriesFailures)
{
    write("dir.sal", mksal_file(two_bone_lib()));
    write("rider2.sal", mksal_file(two_bone_lib()));
    anim_lib_t *dir = anim_load_anim_lib("dir.sal");
    ASSERT_NE(dir, nullptr);
    // Letter case does not matter to the cache, and the next request shows that the extension may
    // be left out as well.
    EXPECT_EQ(anim_load_anim_lib("DIR.SAL"), dir);
    EXPECT_EQ(anim_load_anim_lib("dir"), dir);
    anim_lib_t *rider2 = anim_load_anim_lib("rider2.sal");
    ASSERT_NE(rider2, nullptr);
    EXPECT_EQ(anim_load_anim_lib("rider"), nullptr); // a prefix is no match, and there is no "rider"
    anim_free_anim_lib(rider2);

    // A cached failure is loaded again, into the same entry: later requests find the library.
    mksal_bytes bad = mksal_file(two_bone_lib());
    bad[0] = 'X';
    write("retry.sal", bad);
    EXPECT_EQ(anim_load_anim_lib("retry.sal"), nullptr);
    write("retry.sal", mksal_file(two_bone_lib()));
    // The file is good now, so this load must read it again instead of repeating the remembered
    // failure. Getting the same pointer from the next request shows that the result was kept.
    anim_lib_t *retry = anim_load_anim_lib("retry.sal");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(anim_load_anim_lib("retry.sal"), retry);
    anim_free_anim_lib(retry);
    // Three requests returned this one pointer, so it is freed once, not once per request.
    anim_free_anim_lib(dir);
}

TEST_F(Anim, EighthNameIsLoadedEachTimeAndNeverCached)
{
    std::vector<anim_lib_t *> libs;
    // Eight names for seven places: lib0 to lib6 fill the cache, and lib7 finds no room.
    for (int i = 0; i < ANIM_CACHE_SIZE + 1; i++) {
        std::string name = "lib" + std::to_string(i) + ".sal";
        write(name, mksal_file(two_bone_lib()));
        libs.push_back(anim_load_anim_lib(name.c_str()));
        ASSERT_NE(libs.back(), nullptr);
    }
    EXPECT_EQ(anim_load_anim_lib("lib6.sal"), libs[6]);
    // A name without a place in the cache gives a new library on each request, so the caller has a
    // separate copy to free each time.
    anim_lib_t *again = anim_load_anim_lib("lib7.sal");
    EXPECT_NE(again, libs[7]);
    anim_free_anim_lib(again);
    for (anim_lib_t *l : libs)
        anim_free_anim_lib(l);
    // The free of null below raises an assert. Continuing past it lets the test read the recorded
    // message.
    testlib_continue_on_assert();
    testlib_reset_asserts();
    anim_free_anim_lib(nullptr);
    EXPECT_EQ(testlib_last_assert().message, "anim_free_anim_lib() - tried to free NULL\n");
}

TEST_F(Anim, DecoderGivesFramesConstantsAndDefaults)
{
    write("lib.sal", mksal_file(two_bone_lib()));
    anim_lib_t *lib = anim_load_anim_lib("lib.sal");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(anim_find_bone_index(lib, "KNEE"), 1);
    EXPECT_EQ(anim_find_bone_index(lib, "foot"), -1);
    struct Case {
        int frame;
        float rot[4], scale[3], trans[3];
    } cases[] = {
        {10, {0, 0, 0, 1}, {2, 3, 4}, {1, 0, 0}},
        {12, {0, 1, 0, 0}, {2, 3, 4}, {3, 0, 0}}, // floats 8..11 of the block
        {9, {0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}},  // out of range: defaults, constants too
        {13, {0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}},
        {0, {0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        // The 7s are values that the library does not hold, so a default that was never written
        // would show up.
        float rot[4] = {7, 7, 7, 7}, scale[3] = {7, 7, 7}, trans[3] = {7, 7, 7};
        ASSERT_EQ(anim_get_indexed_bone_frame_values(lib, 0, 0, c.frame, rot, scale, trans), 1);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(rot[i], c.rot[i]) << i;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(scale[i], c.scale[i]) << i;
            EXPECT_EQ(trans[i], c.trans[i]) << i;
        }
    }
    // No entry for the bone: outputs untouched. A missing block: the default.
    float rot[4] = {7, 7, 7, 7}, scale[3] = {7, 7, 7}, trans[3] = {7, 7, 7};
    // Animation 1 has no entry for bone 1, so the result is 0 and the 7s remain. This differs from
    // a frame out of range, where the result is 1 and the defaults are written.
    EXPECT_EQ(anim_get_indexed_bone_frame_values(lib, 1, 1, 0, rot, scale, trans), 0);
    EXPECT_EQ(rot[0], 7.0f);
    // The entry for bone 1 has a translation block alone: rotation and scale come out as the
    // identity, and the constant translation holds at frame 11 as at any frame from 10 to 12.
    EXPECT_EQ(anim_get_indexed_bone_frame_values(lib, 1, 0, 11, rot, scale, trans), 1);
    EXPECT_EQ(rot[3], 1.0f);
    EXPECT_EQ(scale[0], 1.0f);
    EXPECT_EQ(trans[1], 5.0f);

    testlib_continue_on_assert();
    struct Bad {
        anim_lib_t *lib;
        int bone, anim;
        const char *message;
    } bad[] = {
        {nullptr, 0, 0, "anim_get_indexed_bone_frame_values(): NULL lib"},
        {lib, 2, 0, "anim_get_indexed_bone_frame_values(): bad bone index"},
        {lib, -1, 0, "anim_get_indexed_bone_frame_values(): bad bone index"},
        {lib, 0, 2, "anim_get_indexed_bone_frame_values(): bad anim index"},
    };
    for (const Bad &b : bad) {
        // Without this, a call that raised no assert could pass on the message of the row before.
        testlib_reset_asserts();
        EXPECT_EQ(anim_get_indexed_bone_frame_values(b.lib, b.bone, b.anim, 10, rot, scale, trans), 0);
        EXPECT_EQ(testlib_last_assert().message, b.message);
        EXPECT_EQ(testlib_last_assert().file, "Anim");
    }
    anim_free_anim_lib(lib);
}

TEST_F(Anim, KindsOtherThanOneAndTwoAndCountZero)
{
    mksal_lib l;
    l.bones = {"a"};
    mksal_anim a;
    a.entries = {{0, {mksal_block{5, 4, {9, 9, 9, 9}}, mksal_block{SAL_KIND_CONSTANT, 0, {}}, mksal_constant({1, 2})}}};
    l.anims = {a};
    write("k.sal", mksal_file(l));
    anim_lib_t *lib = anim_load_anim_lib("k.sal");
    ASSERT_NE(lib, nullptr);
    float rot[4] = {7, 7, 7, 7}, scale[3] = {7, 7, 7}, trans[3] = {7, 7, 7};
    // The animation keeps the writer's default frame range. The result 1 would not prove that
    // frame 0 lies inside it, but the 2 read from the translation block does.
    ASSERT_EQ(anim_get_indexed_bone_frame_values(lib, 0, 0, 0, rot, scale, trans), 1);
    EXPECT_EQ(rot[3], 1.0f);   // another kind: the default
    EXPECT_EQ(scale[0], 7.0f); // count 0 writes nothing
    EXPECT_EQ(trans[1], 2.0f); // two floats written, the third kept
    EXPECT_EQ(trans[2], 7.0f);
    anim_free_anim_lib(lib);
}

TEST_F(Anim, JointsAndNames)
{
    skeleton_joint joints[3] = {};
    joints[0] = {"Root", {1, 0, 0}, {}, {}, 2, {1, 2}};
    joints[1] = {"a", {0, 2, 0}, {}, {}, 0, {}};
    joints[2] = {"b", {0, 0, 3}, {}, {}, 0, {}};
    // Each joint's absolute position is its parent's plus its own offset: the root gets 10 + 1 =
    // 11, joint "a" becomes (11, 2, 0) and joint "b" (11, 0, 3).
    anim_offset_joint(joints, 0, 10, 0, 0);
    EXPECT_EQ(joints[1].absolute[0], 11.0f);
    EXPECT_EQ(joints[1].absolute[1], 2.0f);
    EXPECT_EQ(joints[2].absolute[2], 3.0f);
    EXPECT_EQ(anim_find_joint_index(joints, 3, "ROOT"), 0);
    EXPECT_EQ(anim_find_joint_index(joints, 3, "c"), -1);
    CapturedOutput out;
    EXPECT_EQ(anim_find_joint_index(joints, 3, nullptr), -1);
    joints[1].name = nullptr;
    // Joint 2 is named "b", yet the search gives -1: it ends with an error at the null name of
    // joint 1 and does not skip over it.
    EXPECT_EQ(anim_find_joint_index(joints, 3, "b"), -1);
    EXPECT_NE(out.text().find("ERROR: anim_find_joint_index() - NULL name\n"), std::string::npos);
    EXPECT_NE(out.text().find("ERROR: anim_find_joint_index() - NULL joints[i].name\n"), std::string::npos);
}

// ---- the process over a two-piece object

class AnimProcess : public Anim
{
  protected:
    anim_lib_t *lib = nullptr;
    anim_control_t control{};
    hobj_t hobj{};
    skeleton_row skeleton{};

    void SetUp() override
    {
        // The base set-up comes first because it resets the process system and the cache and makes
        // the folder, all of which the steps below depend on.
        Anim::SetUp();
        write("lib.sal", mksal_file(loop_lib()));
        lib = anim_load_anim_lib("lib.sal");
        ASSERT_NE(lib, nullptr);
        skeleton.num_joints = 2;
        skeleton.joints[0].name = "hip";
        skeleton.joints[1].name = "knee";
        // A nonzero animation offset on the knee alone lets the blending test see that it is added
        // after the channels are mixed, whatever their weights.
        skeleton.joints[1].anim_offset[2] = 0.5f;
        // The maps are filled by hand, one to one, so bone, joint and object numbers agree: 0 is
        // the hip and 1 the knee.
        skeleton.maps.bone_to_joint[0] = 0;
        skeleton.maps.bone_to_joint[1] = 1;
        skeleton.maps.joint_to_object[0] = 0;
        skeleton.maps.joint_to_object[1] = 1;
        control.lib = lib;
        control.flags = 0xFF; // the process starts the record afresh
        // The process gets the addresses of fixture members, so they must outlive it. It runs as
        // far as its first wait at once: the first test finds the flags cleared before any step.
        // Channels must therefore be set after this call, while the library must be in the record
        // before it.
        iqcreate("animate", 2004, anim_animate_proc, reinterpret_cast<intptr_t>(&control),
                 reinterpret_cast<intptr_t>(&hobj), reinterpret_cast<intptr_t>(&skeleton), 0);
    }
    void TearDown() override
    {
        // The process goes first, because it still holds pointers to the library and to the
        // fixture's record, object and skeleton.
        killall(2004, 0xFFFF);
        anim_free_anim_lib(lib);
        Anim::TearDown();
    }
    // Animation 0: frames 2..5, bone 0 moves x = frame. Animation 1: bone 0 rotated half a turn
    // about z, bone 1 moved y = 4. Animation 2: bone 1 scaled by 3.
    static mksal_lib loop_lib()
    {
        mksal_lib l;
        l.bones = {"hip", "knee"};
        mksal_anim a;
        a.first_frame = 2;
        a.last_frame = 5;
        a.entries = {{0, {{}, {}, mksal_frames(3, {2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0})}}};
        mksal_anim b;
        b.entries = {{0, {mksal_constant({0, 0, 1, 0}), {}, {}}}, {1, {{}, {}, mksal_constant({0, 4, 0})}}};
        mksal_anim c;
        c.entries = {{1, {{}, mksal_constant({3, 3, 3}), {}}}};
        l.anims = {a, b, c};
        return l;
    }
    void play(int anim, int frame, bool loop)
    {
        // The animation must be set before the frame, since the frame setter checks against the
        // range of the channel's current animation and ignores a frame outside it.
        anim_set_chan0_anim(&control, anim);
        anim_set_chan0_frame(&control, frame);
        anim_play_chan0(&control);
        // The loop bit is set or cleared explicitly, because a test may play twice on one record
        // and the earlier choice would otherwise remain.
        loop ? anim_loop_chan0(&control) : anim_unloop_chan0(&control);
    }
    float hip_x() const { return hobj.objects[0].translation[0]; }
};

TEST_F(AnimProcess, StartsTheRecordAndWaitsForChannelZero)
{
    EXPECT_EQ(control.flags, 0u);
    EXPECT_EQ(control.lib, lib);
    for (auto &chan : control.chan)
        EXPECT_EQ(chan.anim, -1);
    // With no animation on channel 0 the process keeps waiting and leaves the object's pose alone.
    vemko_step(3);
    EXPECT_EQ(hobj.objects[0].translation[0], 0.0f);
    // Accessors refuse what the library does not hold.
    anim_set_chan0_anim(&control, 3);
    // The library holds animations 0 to 2, so 3 is one too many and the channel stays at -1.
    EXPECT_EQ(control.chan[0].anim, -1);
    anim_set_chan0_frame(&control, 1);
    EXPECT_EQ(control.chan[0].frame, 0);
    anim_set_chan0_anim(&control, 0);
    anim_set_chan0_frame(&control, 6);
    // The range is 2..5, so 6 is ignored. The frame is still 0, which shows that choosing an
    // animation does not move the frame to its first one: the caller has to set it.
    EXPECT_EQ(control.chan[0].frame, 0);
    anim_set_chan0_frame(&control, 5);
    EXPECT_EQ(control.chan[0].frame, 5);
}

TEST_F(AnimProcess, LoopingWrapsToTheFirstFrameAndHoldingStops)
{
    play(0, 4, true);
    std::vector<float> seen;
    for (int i = 0; i < 5; i++) {
        vemko_step(1);
        seen.push_back(hip_x());
    }
    // A step poses the current frame and then advances it, so the starting frame 4 is seen first.
    // After the last frame, 5, comes the first frame, 2, not 0.
    EXPECT_EQ(seen, (std::vector<float>{4, 5, 2, 3, 4}));
    EXPECT_TRUE(anim_chan0_playing(&control));

    play(0, 4, false);
    // Four steps are more than the two frames left. The pose stays on frame 5, and the playing bit
    // is cleared when the end is reached.
    vemko_step(4);
    EXPECT_EQ(hip_x(), 5.0f);
    EXPECT_EQ(control.chan[0].frame, 5);
    EXPECT_FALSE(anim_chan0_playing(&control));
}

TEST_F(AnimProcess, PauseAdvancesFramesWithoutPosing)
{
    play(0, 2, true);
    vemko_step(1);
    EXPECT_EQ(hip_x(), 2.0f);
    anim_set_pause(1);
    vemko_step(2);
    EXPECT_EQ(hip_x(), 2.0f);
    // The first step posed frame 2 and moved on to 3, and the two paused steps moved it to 5. The
    // pose catches up on the first step after the pause, jumping from 2 to 5.
    EXPECT_EQ(control.chan[0].frame, 5);
    anim_set_pause(0);
    vemko_step(1);
    EXPECT_EQ(hip_x(), 5.0f);
}

TEST_F(AnimProcess, WeightsClampAndBlend)
{
    play(0, 2, false);
    // A stopped channel still poses its current frame, so channel 0 remains a fixed base for the
    // blend in each case.
    anim_stop_chan0(&control);
    anim_set_chan1_anim(&control, 1);
    // Channel 0 leaves the knee at y = 0 and channel 1 puts it at 4, so a weight of 0.5 gives 2.
    // The hip lies halfway between no turn and a half turn, a quarter turn about z, whose
    // quaternion z is sin 45° = 0.7071.
    struct Case {
        float w1, w2;
        float want_w1, want_w2;
        float knee_y, hip_rot_z;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, // all zero: channel 0 alone
        {1.5f, 0.0f, 1.0f, 0.0f, 4.0f, 1.0f},
        {-0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.5f, 0.7f, 0.5f, 0.0f, 2.0f, 0.70710677f}, // channel 2 has no animation: its weight drops
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w1);
        anim_set_chan1_weight(&control, c.w1);
        anim_set_chan2_weight(&control, c.w2);
        vemko_step(1);
        EXPECT_EQ(control.weight[0], c.want_w1);
        EXPECT_EQ(control.weight[1], c.want_w2);
        EXPECT_NEAR(hobj.objects[1].translation[1], c.knee_y, 1e-5f);
        EXPECT_NEAR(hobj.objects[0].rotation.z, c.hip_rot_z, 1e-5f);
        EXPECT_EQ(hobj.objects[1].translation[2], 0.5f); // the joint's animation offset
    }
}

// Two objects from one library: a bone that one channel does not move keeps this process's own
// values, not the other process's.
TEST_F(AnimProcess, EachProcessKeepsItsOwnBuffers)
{
    anim_control_t other{};
    hobj_t other_hobj{};
    other.lib = lib;
    iqcreate("animate", 2004, anim_animate_proc, reinterpret_cast<intptr_t>(&other),
             reinterpret_cast<intptr_t>(&other_hobj), reinterpret_cast<intptr_t>(&skeleton), 0);
    // This comes after the process was created, because its start sets the channels back to -1.
    // The animation poses at frame 0 without being played.
    anim_set_chan0_anim(&other, 2); // scales the knee, leaves the hip
    play(1, 0, false);              // turns the hip
    vemko_step(2);
    EXPECT_EQ(other_hobj.objects[1].scale[0], 3.0f);
    EXPECT_EQ(hobj.objects[1].scale[0], 1.0f);
    EXPECT_EQ(hobj.objects[0].rotation.z, 1.0f);
    EXPECT_EQ(other_hobj.objects[0].rotation.z, 0.0f); // never the other object's hip
    EXPECT_EQ(other_hobj.objects[0].rotation.w, 1.0f);
    // The second process points at this test's local record and object, so it must end before they
    // go out of scope. The kill in TearDown would come too late.
    killall(2004, 0xFFFF);
}

} // namespace
