// Skinned hierarchical objects on the test figure against the recording Glide: set-up, centring,
// skin sets, matrices worked by hand, visibility, the seams' shared screen positions and levels of
// detail.
#include "hobj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "camera.h"
#include "figure.h"
#include "geolib.h"
#include "mathlib.h"
#include "miff.h"
#include "mkbank.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "render_fakes.h"
#include "scene_fixture.h"
#include "sndraw.h"
#include "testlib.h"

namespace
{

pexa_texture_t *no_texture(uint32_t) { return nullptr; }

// Each test gets its own folder with the figure's scene, a reset host and a recording renderer.
// The skeleton's maps stay uninitialized until a test calls hobj_setup_hobj.
class Hobj : public ::testing::Test
{
  protected:
    std::filesystem::path folder;
    skeleton_row skeleton{};
    hobj_t hobj{};

    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char tmpl[] = "/tmp/hobjtestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
        vemko_reset();
        vemko_set_step_mode(true);
        vemko_set_game_folder(folder.c_str());
        fake_pexa_install();
        pexa_interface->get_texture = no_texture;
        GameDrawState_Reset();
        scene_fixture_init();
        // Skin sets outlive a single object and are found by name, so a set left under the
        // figure's name would be reused instead of built.
        hobj_free_skin_sets();
        hobj_set_pause(0);
        ASSERT_TRUE(figure_write(folder.string()));
        ASSERT_EQ(Miff_LoadFile(FIGURE_SCENE), 0);
        Miff_ProcessChunks();
        figure_skeleton(&skeleton);
        // Drops what loading recorded, so the first recorded text in a test comes from the test
        // itself.
        rec_clear();
    }
    void TearDown() override
    {
        // Some tests let execution continue after an assert; this puts the throwing mode back for
        // the next one.
        testlib_throw_on_assert();
        hobj_free_skin_sets();
        hobj_set_pause(0);
        vemko_reset();
        Miff_FreeAll();
        std::filesystem::remove_all(folder);
    }
    // Goes through the skeleton's map, so it is valid only after set-up, and the joint name must
    // exist among the four.
    int piece(const char *joint) { return skeleton.maps.joint_to_object[anim_find_joint_index(skeleton.joints, 4, joint)]; }
    static GeolibObject *geometry(const char *name) { return Geolib_FindObject(name, 0); }
};

TEST_F(Hobj, SetUpSortsCentresAndStartsItsProcess)
{
    // Read before set-up, because centring changes the geometry itself.
    float spine_y = geometry("fig_spine")->verts[0].y;
    ASSERT_EQ(hobj_setup_hobj(FIGURE_ROOT, &hobj, &skeleton, 1, 0, 400, 1303), 1);
    EXPECT_EQ(hobj.num_objects, 4);
    EXPECT_STREQ(hobj.objects[0].object.geometry->name, "fig_arm"); // sorted by name
    EXPECT_EQ(piece("arm"), 0);
    EXPECT_EQ(skeleton.maps.object_to_joint[0], FIGURE_ARM);
    EXPECT_EQ(skeleton.maps.initialized, 1);
    // Four pieces of eight vertices each.
    EXPECT_EQ(hobj.num_verts, 32);
    EXPECT_EQ(hobj.id, 1303u);
    EXPECT_EQ(hobj.flags, HOBJ_FLAG_ENABLED);
    // The farthest vertex lies at 0.2, 1.9, 0.2 from the model's origin, about 1.92 away. Counting
    // happens before centring, so the joint positions are still included.
    EXPECT_NEAR(hobj.radius, std::sqrt(0.2f * 0.2f + 1.9f * 1.9f + 0.2f * 0.2f), 1e-5f);
    EXPECT_EQ(rec_texts().front(), "pexa_add_draw_object(fig, 1303, 0, 400)");
    ASSERT_NE(hobj.matrix_process, nullptr);
    // Centred on the joint, once: a second object of the same geometry leaves it.
    EXPECT_TRUE(*geometry("fig_spine")->userData & OTAG_ZEROED);
    EXPECT_FLOAT_EQ(geometry("fig_spine")->verts[0].y, spine_y - 0.1f);
    hobj_t again{};
    ASSERT_EQ(hobj_setup_hobj(FIGURE_ROOT, &again, &skeleton, 1, 0, 400, 1303), 1);
    EXPECT_FLOAT_EQ(geometry("fig_spine")->verts[0].y, spine_y - 0.1f);

    // With both objects removed no process may remain, which the null process head confirms.
    hobj_remove_hobj(&again);
    hobj_remove_hobj(&hobj);
    EXPECT_EQ(hobj.matrix_process, nullptr);
    EXPECT_EQ(hobj.draw_object, nullptr);
    EXPECT_EQ(get_process_head(), nullptr);
}

TEST_F(Hobj, SetUpRefusals)
{
    CapturedOutput out;
    EXPECT_EQ(hobj_setup_hobj("nothing", &hobj, &skeleton, 1, 0, 400, 1303), 0);
    EXPECT_NE(out.text().find("WARNING: object nothing has no geom objects\n"), std::string::npos);
    EXPECT_EQ(get_process_head(), nullptr);

    // 41 pieces of one root.
    mkscene_bytes file = mkscene_header();
    // One more than MAX_JOINTS, the smallest count that must be refused.
    for (int i = 0; i < MAX_JOINTS + 1; i++) {
        mkscene_geometry g;
        g.name = "many_" + std::to_string(i);
        g.verts = {{0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}};
        g.polys = {{{0, 1, 2}, 0, 0, 0}};
        mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g));
    }
    ASSERT_TRUE(mkbank_write_file((folder / "MANY.MIF").string(), file));
    ASSERT_EQ(Miff_LoadFile("MANY.MIF"), 0);
    Miff_ProcessChunks();
    // From here a failed assertion is only recorded, so the function goes on to its return value
    // of 0.
    testlib_continue_on_assert();
    EXPECT_EQ(hobj_setup_hobj("many", &hobj, &skeleton, 1, 0, 400, 1303), 0);
    EXPECT_EQ(testlib_last_assert().message, "hobj_setup_hobj(): Object many has too many joints (41)");
    EXPECT_EQ(testlib_last_assert().file, "hobj");
    // Clears the first message so that the next check cannot pass on an old one.
    testlib_reset_asserts();
    EXPECT_EQ(hobj_setup_hobj(nullptr, &hobj, &skeleton, 1, 0, 400, 1303), 0);
    EXPECT_EQ(testlib_last_assert().message, "hobj_setup_hobj(): NULL parm");
}

TEST_F(Hobj, SkinSetsAreBuiltOnceAndShared)
{
    ASSERT_EQ(hobj_setup_hobj(FIGURE_ROOT, &hobj, &skeleton, 1, 1, 400, 1303), 1);
    const hobj_subobj &root = hobj.objects[piece("root")], &spine = hobj.objects[piece("spine")];
    const hobj_subobj &head = hobj.objects[piece("head")], &arm = hobj.objects[piece("arm")];
    // Root first in the array, then the hierarchy: spine, head, arm.
    EXPECT_EQ(root.skin_verts, hobj.skin_verts);
    // Slices follow the hierarchy and not the sorted piece order: root at 0, spine at 8, head at
    // 16, arm at 24.
    EXPECT_EQ(spine.skin_verts, hobj.skin_verts + 8);
    EXPECT_EQ(arm.skin_verts, hobj.skin_verts + 24);
    // The root's top face owns 1..4; the spine's bottom takes them, its top owns 5..8; the head
    // takes the spine's top; the arm's two upper inner corners too (the farthest match wins: the
    // spine's own numbers, since the root is not touched).
    std::vector<int32_t> want_root = {0, 0, 0, 0, 1, 2, 3, 4}, want_spine = {-1, -2, -3, -4, 5, 6, 7, 8};
    std::vector<int32_t> want_head = {-5, -6, -7, -8, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<int32_t>(root.skin_verts, root.skin_verts + 8), want_root);
    EXPECT_EQ(std::vector<int32_t>(spine.skin_verts, spine.skin_verts + 8), want_spine);
    EXPECT_EQ(std::vector<int32_t>(head.skin_verts, head.skin_verts + 8), want_head);
    // Only the number of borrowed vertices is checked for the arm, not which slots they use.
    int seams = 0;
    for (int v = 0; v < 8; v++)
        seams += arm.skin_verts[v] < 0;
    EXPECT_EQ(seams, 2);

    // A second object of the name root takes the same set, untouched.
    hobj_t second{};
    // The geometry is centred by now, so building the indexes again would raise an assertion;
    // success shows that the stored set was taken.
    ASSERT_EQ(hobj_setup_hobj(FIGURE_ROOT, &second, &skeleton, 1, 1, 400, 1303), 1);
    EXPECT_EQ(second.skin_verts, hobj.skin_verts);
    EXPECT_EQ(std::vector<int32_t>(spine.skin_verts, spine.skin_verts + 8), want_spine);

    // A different vertex count under the same name root is refused.
    testlib_continue_on_assert();
    hobj_t third = second;
    // Must be null, or the "already setup" check would refuse the object before the counts are
    // compared.
    third.skin_verts = nullptr;
    third.num_verts = 31;
    hobj_setup_skinning(&third, FIGURE_ROOT);
    EXPECT_EQ(testlib_last_assert().message, "hobj_setup_skinning(): Skin vert cache count mismatch");
    // The refusal comes before the pointer is assigned, so the object stays unskinned.
    EXPECT_EQ(third.skin_verts, nullptr);
}

// Piece 0 is the root, piece 1 its child; the parent matrix moves x by 10.
class HobjMatrices : public ::testing::Test
{
  protected:
    skeleton_row skeleton{};
    hobj_t hobj{};
    Matrix parent = math_identity_matrix;

    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(true);
        hobj_init_hobj(&hobj);
        skeleton.num_joints = 2;
        skeleton.joints[0].num_children = 1;
        skeleton.joints[0].children[0] = 1;
        // The joint's animated offset, which must be added to the child's own translation.
        skeleton.joints[1].anim_offset[2] = 0.5f;
        skeleton.maps = {1, {}, {0, 1}, {0, 1}};
        // Zero would be a valid index, so the unused entries need -1 to count as unmapped.
        for (int j = 2; j < MAX_JOINTS; j++)
            skeleton.maps.joint_to_object[j] = skeleton.maps.object_to_joint[j] = -1;
        hobj.skeleton = &skeleton;
        hobj.num_objects = 2;
        parent.m[3] = 10;
        hobj_subobj &root = hobj.objects[0], &child = hobj.objects[1];
        root.rotation = {0, 0, 0, 5}; // no x, y, z: no rotation whatever w is
        root.translation[0] = 1, root.translation[1] = 2, root.translation[2] = 3;
        // Sine and cosine of half the angle, 45 degrees, are both the root of 0.5.
        child.rotation = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}; // a quarter turn about z
        child.scale[0] = 2, child.scale[1] = 1, child.scale[2] = 1;
        child.translation[1] = 1;
    }
    void TearDown() override
    {
        hobj_set_pause(0);
        vemko_reset();
    }
    void expect_matrix(int piece, const Matrix &want)
    {
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(hobj.objects[piece].object.ownMatrix.m[i], want.m[i], 1e-6f) << "piece " << piece << " " << i;
    }
};

TEST_F(HobjMatrices, ParentTimesLocal)
{
    int called = 0;
    // A lambda without captures converts to the plain function pointer the piece stores, so the
    // counter has to travel through callback_data.
    hobj.objects[1].callback = [](hobj_t *h, int piece, void *pair) {
        EXPECT_EQ(pair, &h->objects[piece].callback);
        (*reinterpret_cast<int *>(h->objects[piece].callback_data))++;
    };
    hobj.objects[1].callback_data = reinterpret_cast<uintptr_t>(&called);
    hobj_generate_matricies(&hobj, 0, &parent);
    // The root has no rotation and no scale, so only translations add up: x is 10 + 1, y is 2 and
    // z is 3.
    expect_matrix(0, {{1, 0, 0, 11, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}});
    // Rows of the quarter turn scaled by (2, 1, 1); translation (0, 1, 0.5 of the joint).
    expect_matrix(1, {{0, -2, 0, 11, 1, 0, 0, 3, 0, 0, 1, 3.5f, 0, 0, 0, 1}});
    // The root's y of 2 plus the child's own 1.
    EXPECT_FLOAT_EQ(hobj.objects[1].world_position[1], 3.0f);
    // Checked before the second pass, which runs the callback again.
    EXPECT_EQ(called, 1);

    hobj.scale = 2; // zero piece scale stays unscaled, whatever the object's scale
    // A rigid object copies the parent matrix to each piece, so rotation, scale and translation of
    // both pieces drop out.
    hobj.flags |= HOBJ_FLAG_RIGID;
    hobj_generate_matricies(&hobj, 0, &parent);
    expect_matrix(0, parent);
    expect_matrix(1, parent);
}

TEST_F(HobjMatrices, PauseHoldsAllButObjectsThatKeepGoing)
{
    // The process reads the placement through this pointer at each step, so later changes to
    // parent reach the object without another call.
    hobj.placement = &parent;
    qcreate("fig", HOBJ_PROCESS_CLASS, hobj_matrix_proc, reinterpret_cast<intptr_t>(&hobj), 0, 0, 0);
    hobj_set_pause(1);
    vemko_step(1);
    // Still the zero from hobj_init_hobj, since no matrices have been computed.
    EXPECT_EQ(hobj.objects[0].world_position[0], 0.0f);
    hobj.flags |= HOBJ_FLAG_KEEP_GOING;
    vemko_step(1);
    EXPECT_EQ(hobj.objects[0].world_position[0], 11.0f);
    hobj.flags &= ~HOBJ_FLAG_KEEP_GOING;
    parent.m[3] = 20;
    // An update would give 20 + 1 = 21; the held object keeps 11.
    vemko_step(1);
    EXPECT_EQ(hobj.objects[0].world_position[0], 11.0f);
    hobj_set_pause(0);
    vemko_step(1);
    EXPECT_EQ(hobj.objects[0].world_position[0], 21.0f);
    // Disabling stops updates even without a pause, so the move to 30 does not show.
    hobj_disable(&hobj);
    parent.m[3] = 30;
    vemko_step(1);
    EXPECT_EQ(hobj.objects[0].world_position[0], 21.0f);
}

// The matrix is computed only on request, so changing position and target alone would leave the
// old view in place.
void look(const Vector &position, const Vector &target)
{
    camera_reset();
    CameraInfo *cam = camera_get_camera();
    cam->position = position;
    cam->target = target;
    camera_compute_camera_matrix();
}

TEST_F(Hobj, VisibilityFromThreeCameraPoses)
{
    ASSERT_EQ(hobj_setup_hobj(FIGURE_ROOT, &hobj, &skeleton, 1, 0, 400, 1303), 1);
    // Set-up leaves the translations at zero; without this step every piece would sit on the
    // root's origin. The visibility test then reads the world positions that the next call stores.
    hobj_copy_joint_trans_to_hobj(&hobj);
    hobj_generate_matricies(&hobj, piece("root"), &math_identity_matrix);
    // The radius is about 1.92, so an origin needs a w above about 2.02 to count as inside. That
    // separates the camera 12 units away from the one 1.5 units away.
    struct Case {
        Vector eye, target;
        int vis;
    } cases[] = {
        {{0, 1, 12}, {0, 1, 0}, DRAW_SECTOR_INSIDE},
        {{0, 1, 1.5f}, {0, 1, 0}, DRAW_SECTOR_CLIPPED}, // too near for the radius
        {{0, 1, 12}, {0, 1, 24}, DRAW_SECTOR_HIDDEN},   // looking away
    };
    for (const Case &c : cases) {
        look(c.eye, c.target);
        EXPECT_EQ(hobj_give_vert_vis_class(&hobj), c.vis) << c.eye.z << " " << c.target.z;
        rec_clear();
        hobj_draw(&hobj);
        EXPECT_EQ((hobj.flags & HOBJ_FLAG_OFFSCREEN) != 0, c.vis == DRAW_SECTOR_HIDDEN);
        // Any recorded call whose name starts with grDraw counts as drawing, whichever primitive
        // was used.
        bool drew = false;
        for (const std::string &t : rec_texts())
            drew = drew || t.rfind("grDraw", 0) == 0;
        EXPECT_EQ(drew, c.vis != DRAW_SECTOR_HIDDEN);
    }
}

// The spine turned at its joint: its bottom corners would leave the root's top corners, but the
// skinned draw puts them at the root's screen positions exactly.
TEST_F(Hobj, SeamVerticesTakeTheAncestorsScreenPosition)
{
    ASSERT_EQ(hobj_setup_hobj(FIGURE_ROOT, &hobj, &skeleton, 1, 1, 400, 1303), 1);
    hobj_copy_joint_trans_to_hobj(&hobj);
    int spine = piece("spine"), root = piece("root");
    // Turning the spine alone separates its matrix from the root's, which would open the seam if
    // each piece projected its own corners.
    math_quaternion_from_z_angle(0.5f, &hobj.objects[spine].rotation);
    hobj_generate_matricies(&hobj, root, &math_identity_matrix);
    look({0, 1, 8}, {0, 1, 0});
    rec_clear();
    hobj_draw(&hobj);

    // Projects a vertex with its piece's own matrix, without regard to skin indexes, to show where
    // it would land unskinned.
    auto screen = [&](int piece, int v) {
        Matrix m;
        math_matrix_multiply(&m, camera_get_camera_matrix(), &hobj.objects[piece].object.ownMatrix);
        const GeolibVertex &p = hobj.objects[piece].object.geometry->verts[v];
        float out[3];
        math_project_point(p.x, p.y, p.z, &m, &out[0], &out[1], &out[2]);
        return std::vector<float>(out, out + 3);
    };
    // Counts recorded vertices at exactly this position. There is no tolerance, because a borrowed
    // position is a copy and must be equal to the last bit.
    auto drawn = [&](const std::vector<float> &want) {
        int n = 0;
        for (const RecCall &c : rec_calls())
            for (const RecVertex &v : c.verts)
                n += v.x == want[0] && v.y == want[1] && v.q == want[2];
        return n;
    };
    // Root vertex 4 and spine vertex 0 are the same corner of the seam: their skin indexes are 1
    // and -1.
    std::vector<float> root_corner = screen(root, 4), spine_corner = screen(spine, 0);
    // Makes sure the two positions are clearly apart; otherwise the counts below would prove
    // nothing.
    EXPECT_GT(std::fabs(root_corner[0] - spine_corner[0]), 1.0f);
    EXPECT_GE(drawn(root_corner), 2); // by the root and again by the spine
    EXPECT_EQ(drawn(spine_corner), 0);
}

TEST_F(Hobj, LevelsOfDetailSwapPiecesAndKeepCallbacksByJoint)
{
    // Neither centred nor skinned, so the stored levels hold geometry and counts but null skin
    // indexes.
    ASSERT_EQ(hobj_setup_hobj(FIGURE_ROOT, &hobj, &skeleton, 0, 0, 400, 1303), 1);
    hobj_lod_data full{}, partial{};
    hobj_setup_lod_data(&hobj, &full);
    EXPECT_EQ(full.num_verts, 32);
    // A coarser level without the head, as another scene's pieces would give.
    partial = full;
    // Both directions of the map have to lose the head, or the remap would still find its joint.
    partial.maps.joint_to_object[FIGURE_HEAD] = -1;
    int head = piece("head");
    partial.maps.object_to_joint[head] = -1;
    // The head's eight vertices fewer than 32.
    partial.num_verts = 24;
    hobj.lod_data[0] = &full;
    hobj.lod_data[1] = &partial;
    hobj_callback_t cb = [](hobj_t *, int, void *) {};
    int arm = piece("arm");
    hobj.objects[arm].callback = cb;
    hobj.objects[head].callback = cb;
    // Swapping first is fine, because the remap takes its joints from the two stored levels and
    // not from the skeleton.
    hobj_use_lod_data(&hobj, &partial);
    hobj_remap_callbacks(&hobj, 0, 1);
    EXPECT_EQ(hobj.num_verts, 24);
    EXPECT_EQ(skeleton.maps.joint_to_object[FIGURE_HEAD], -1);
    EXPECT_EQ(hobj.objects[arm].callback, cb);
    EXPECT_EQ(hobj.objects[head].callback, nullptr); // no joint at this level

    testlib_continue_on_assert();
    // Each row passes the checks before the one it aims at: the old level is tested first, then
    // the new one, then whether both have data. Level 2 is in range but was never filled in.
    struct Bad {
        int old_lod, new_lod;
        const char *message;
    } bad[] = {{8, 0, "hobj_remap_callbacks(): bad old_lod"},
               {0, -1, "hobj_remap_callbacks(): bad new_lod"},
               {0, 2, "hobj_remap_callbacks(): NULL LOD data"}};
    for (const Bad &b : bad) {
        testlib_reset_asserts();
        hobj_remap_callbacks(&hobj, b.old_lod, b.new_lod);
        EXPECT_EQ(testlib_last_assert().message, b.message);
    }
    testlib_reset_asserts();
    // An old level of -1 returns before anything else is looked at, so no assertion is recorded.
    hobj_remap_callbacks(&hobj, -1, 5); // nothing to carry yet
    EXPECT_EQ(testlib_assert_count(), 0);
}

TEST_F(Hobj, CopyingJointTranslationsWantsTheMaps)
{
    // The skeleton is present but its maps are not yet initialized, which is the case the error
    // message covers.
    hobj.skeleton = &skeleton;
    CapturedOutput out;
    hobj_copy_joint_trans_to_hobj(&hobj);
    EXPECT_NE(out.text().find("ERROR: hobj_copy_joint_trans_to_hobj() uninitialized skeleton maps\n"),
              std::string::npos);
    // Set-up builds the maps on the same skeleton, after which the copy goes through.
    ASSERT_EQ(hobj_setup_hobj(FIGURE_ROOT, &hobj, &skeleton, 1, 0, 400, 1303), 1);
    hobj_copy_joint_trans_to_hobj(&hobj);
    EXPECT_EQ(hobj.objects[piece("arm")].translation[1], 1.15f);
}

} // namespace
