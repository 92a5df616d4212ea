// An animation library of any bytes: loaded, every bone of every animation decoded on and around
// its frames, the bones mapped to a skeleton, then freed.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "anim.h"
#include "misc.h"
#include "os/osfile.h"
#include "vemko/vemko_host.h"

namespace
{

void keep_going(const char *, const char *, const char *, int) {}

std::string s_folder;

void remove_folder() { std::filesystem::remove_all(s_folder); }

void start()
{
    if (!s_folder.empty())
        return;
    std::string pattern = (std::filesystem::temp_directory_path() / "salfuzzXXXXXX").string();
    s_folder = mkdtemp(pattern.data());
    std::atexit(remove_folder);
    vemko_set_game_folder(s_folder.c_str());
    misc_set_assert_handler(keep_going);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    start();
    if (!os_write_file((s_folder + "/f.sal").c_str(), data, size))
        return 0;
    // Every input reuses the name f.sal, so the cache is reset first, lest a lookup by name find
    // an earlier input's library.
    anim_reset_lib_cache();
    anim_lib_t *lib = anim_load_anim_lib("f.sal");
    if (!lib)
        return 0;
    // Being volatile, the sum keeps the compiler from dropping the reads of the decoded values.
    volatile float sum = 0;
    for (int a = 0; a < lib->num_anims; a++) {
        const anim_t &anim = lib->anims[a];
        // Frames run from one before the first to three after it: first_frame 3 asks for 2 to 6.
        // The 64-bit counter keeps the arithmetic from overflowing when first_frame is near the
        // limits of int.
        for (int b = 0; b < lib->num_bones; b++)
            for (int64_t f = int64_t(anim.first_frame) - 1; f <= int64_t(anim.first_frame) + 3; f++) {
                // Left uninitialized, and read only when the decoder reports success.
                float rot[4], scale[3], trans[3];
                if (anim_get_indexed_bone_frame_values(lib, b, a, static_cast<int>(f), rot, scale, trans))
                    sum = sum + rot[0] + scale[0] + trans[0];
            }
    }
    // Static storage starts zeroed, so fields not set here stay zero.
    static skeleton_row skeleton;
    skeleton.num_joints = 2;
    skeleton.joints[0].name = "a";
    skeleton.joints[1].name = "b";
    anim_map_bones_to_joints(lib, &skeleton);
    anim_reset_lib_cache();
    anim_free_anim_lib(lib);
    return 0;
}
