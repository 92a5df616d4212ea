// The sample rider libraries load through the loader with every animation the riders play, and
// "sledbone" leads exactly the libraries of the characters whose skeletons have that root.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "anim.h"
#include "mkrider.h"
#include "vemko/vemko_host.h"
#include "snplayer.h"

TEST(MkRider, EveryLibraryLoadsWithItsAnimations)
{
    char tmpl[] = "/tmp/mkriderXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    vemko_set_game_folder(tmpl);
    ASSERT_TRUE(mkrider_write_all(tmpl));
    anim_reset_lib_cache();
    std::vector<anim_lib_t *> loaded;
    for (int l = 0; l < SNPLAYER_LIBRARIES; l++) {
        SCOPED_TRACE(snplayer_library_files[l]);
        anim_lib_t *lib = anim_load_anim_lib(snplayer_library_files[l]);
        ASSERT_NE(lib, nullptr);
        loaded.push_back(lib);
        EXPECT_EQ(lib->num_anims, SNPLAYER_ANIMS);
        EXPECT_EQ(lib->num_bones, snplayer_joint_count(l));
        EXPECT_EQ(anim_find_bone_index(lib, SNPLAYER_SLEDBONE), snplayer_sledbone_root(l) ? 0 : -1);
        // The riding loop bobs the pelvis; a swing moves its arm.
        int pelvis = anim_find_bone_index(lib, "pelvis");
        float rot[4], scale[3], a[3], b[3];
        ASSERT_EQ(anim_get_indexed_bone_frame_values(lib, pelvis, SNPLAYER_ANIM_BASE, 0, rot, scale, a), 1);
        ASSERT_EQ(anim_get_indexed_bone_frame_values(lib, pelvis, SNPLAYER_ANIM_BASE, 4, rot, scale, b), 1);
        EXPECT_NE(a[1], b[1]);
        EXPECT_GT(lib->anims[SNPLAYER_ANIM_SWING_RIGHT].last_frame, 15); // past every swing's length
        EXPECT_GT(lib->anims[SNPLAYER_ANIM_TRICK + 8].last_frame, 0);
    }
    anim_reset_lib_cache();
    for (anim_lib_t *lib : loaded)
        anim_free_anim_lib(lib);
    std::filesystem::remove_all(tmpl);
}

TEST(MkRider, TwelveRidersAtTheFinestDetailExceedTheBudget)
{
    int least = 1 << 30;
    for (int c = 0; c < SNPLAYER_LIBRARIES; c++)
        least = std::min(least, mkrider_pieces(c) * mkrider_piece_verts(0));
    EXPECT_GT(12 * least, SNPLAYER_LOD_BUDGET);
    EXPECT_LT(12 * least / 4, SNPLAYER_LOD_BUDGET); // a few steps coarser fits
}
