// The sample animation libraries load, and each character's riding loop moves its pelvis.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "anim.h"
#include "mkanim.h"
#include "pc/vemko/vemko_host.h"

TEST(MkAnim, EveryLibraryLoadsWithItsRidingLoop)
{
    char tmpl[] = "/tmp/mkanimXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The loader is given bare file names, so the game folder must point at the temporary
    // directory first.
    vemko_set_game_folder(tmpl);
    ASSERT_TRUE(mkanim_write_all(tmpl));
    anim_reset_lib_cache();
    std::vector<anim_lib_t *> loaded;
    for (const char *name : mkanim_library_names) {
        SCOPED_TRACE(name);
        anim_lib_t *lib = anim_load_anim_lib(name);
        ASSERT_NE(lib, nullptr);
        loaded.push_back(lib);
        ASSERT_EQ(lib->num_anims, 1);
        int pelvis = anim_find_bone_index(lib, "pelvis");
        ASSERT_GE(pelvis, 0);
        float rot[4], scale[3], a[3], b[3];
        ASSERT_EQ(anim_get_indexed_bone_frame_values(lib, pelvis, 0, 0, rot, scale, a), 1);
        // Frame 4 is near the top of the first bob: the pelvis height goes from 0.9 at frame 0 to
        // about 0.93.
        ASSERT_EQ(anim_get_indexed_bone_frame_values(lib, pelvis, 0, 4, rot, scale, b), 1);
        EXPECT_NE(a[1], b[1]);
        EXPECT_EQ(lib->anims[0].last_frame, 29);
    }
    // The cache is reset before the libraries are freed, so it is not left holding them.
    anim_reset_lib_cache();
    for (anim_lib_t *lib : loaded)
        anim_free_anim_lib(lib);
    std::filesystem::remove_all(tmpl);
}
