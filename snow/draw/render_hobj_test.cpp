// Skinned objects drawn as the game draws them: the graphics-object library loaded by name, the
// rasterizer, the objects' own matrix and animation processes; frames compared with golden ones.
#include <gtest/gtest.h>

#include <string>

#include "figure.h"
#include "geolib.h"
#include "hobj.h"
#include "mathlib.h"
#include "miff.h"
#include "mksled.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "render_fixture.h"
#include "render_golden.h"
#include "snship.h"
#include "test_paths.h"

namespace
{

class RenderHobj : public RenderTest
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_graphics("render_hobj_test", 0xFF8098C0));
        ASSERT_TRUE(figure_write(folder.string()));
        ASSERT_TRUE(mksled_write_all(folder.string()));
        init_objects();
        init_draw_states();
    }
    void TearDown() override { close_graphics(); }
};

// The figure skinned and animated by its library, held at three frames of its loop.
TEST_F(RenderHobj, FigureFrames)
{
    ASSERT_EQ(Miff_LoadFile(FIGURE_SCENE), 0);
    Miff_ProcessChunks();
    Geolib_LoadTexturesList(0);
    static skeleton_row skeleton;
    static hobj_t hobj;
    static anim_control_t control;
    figure_skeleton(&skeleton);
    ASSERT_EQ(hobj_setup_hobj(FIGURE_ROOT, &hobj, &skeleton, 1, 1, 400, 1303), 1);
    hobj_copy_joint_trans_to_hobj(&hobj);
    control.lib = anim_load_anim_lib(FIGURE_LIBRARY);
    ASSERT_NE(control.lib, nullptr);
    anim_map_bones_to_joints(control.lib, &skeleton);
    iqcreate("animate", 2004, anim_animate_proc, reinterpret_cast<intptr_t>(&control),
             reinterpret_cast<intptr_t>(&hobj), reinterpret_cast<intptr_t>(&skeleton), 0);
    anim_set_chan0_anim(&control, 0);
    look({1.5f, 1.6f, 4.5f}, {0, 0.9f, 0});
    for (int frame : {0, 15, FIGURE_LAST_FRAME}) {
        anim_set_chan0_frame(&control, frame);
        pexa_interface->run_frames(2); // the pose, then the matrices that follow it
        render_expect_golden(test_golden_dir, "figure_" + std::to_string(frame));
    }
    hobj_remove_hobj(&hobj);
    anim_free_anim_lib(control.lib);
}

// One sled of the kit at each of its four levels, left to right: level 0 posed on its joints,
// the others rigid as the sled processes keep them.
TEST_F(RenderHobj, SledAtEachLevel)
{
    snship_init_skeletons();
    snship_load();
    static Matrix places[SNSHIP_FILE_LODS];
    for (int lod = 0; lod < SNSHIP_FILE_LODS; lod++) {
        ASSERT_EQ(snship_setup(lod, SNSHIP_DRONE, 0), 1);
        snow_ship_t *ship = snship_get_ship(lod);
        snship_set_lod(ship, lod);
        places[lod] = math_identity_matrix;
        places[lod].m[3] = -4.5f + 3.0f * lod;
        ship->hobj.placement = &places[lod];
        if (lod == 0)
            hobj_copy_joint_trans_to_hobj(&ship->hobj);
        else
            ship->hobj.flags |= HOBJ_FLAG_RIGID;
    }
    look({0, 4, 7}, {0, 0, 0});
    pexa_interface->run_frames(1);
    render_expect_golden(test_golden_dir, "sled_lods");
    for (int lod = 0; lod < SNSHIP_FILE_LODS; lod++)
        hobj_remove_hobj(&snship_get_ship(lod)->hobj);
}

} // namespace
