/*
 * Builds a small rider skeleton with one computed 30-frame loop for each character and writes each
 * as a library file. Names, root flags and libraries share the character's index, and the order of
 * BONES decides which bones move.
 */
#include "mkanim.h"

#include <cmath>
#include <cstdio>

const char *const mkanim_library_names[MKANIM_LIBRARIES] = {"dir.sal", "mai.sal", "ag5.sal", "qui.sal",
                                                            "pon.sal", "cdy.sal", "flk.sal"};

namespace
{

constexpr int RIDE_FRAMES = 30;
const bool SLEDBONE_ROOT[MKANIM_LIBRARIES] = {false, false, true, true, true, false, true};

struct bone_t {
    const char *name;
    float offset[3];
};
const bone_t BONES[] = {
    {"pelvis", {0, 0.9f, 0}},       {"spine", {0, 0.25f, 0}},      {"head", {0, 0.6f, 0}},
    {"l_arm", {-0.25f, 0.5f, 0}},   {"r_arm", {0.25f, 0.5f, 0}},   {"l_leg", {-0.15f, -0.1f, 0}},
    {"r_leg", {0.15f, -0.1f, 0}},
};

// The pelvis bobs and the spine sways over the loop; every other bone holds its offset.
mksal_entry entry(int bone, int index)
{
    const float *o = BONES[bone].offset;
    // Bones from index 2 on get a single constant translation and no rotation track.
    if (bone > 1)
        return {index, {{}, {}, mksal_constant({o[0], o[1], o[2]})}};
    std::vector<float> rot, trans;
    for (int f = 0; f < RIDE_FRAMES; f++) {
        // Frame 30 would equal frame 0, so stopping at 29 loops without a repeated pose.
        float a = 2.0f * float(M_PI) * f / RIDE_FRAMES;
        float half = bone == 1 ? 0.05f * std::sin(a) : 0.0f;
        // A quaternion about z takes half the angle: the 0.05 peak sways the spine by 0.1 radian.
        rot.insert(rot.end(), {0, 0, std::sin(half), std::cos(half)});
        // The doubled angle makes the pelvis bob twice per loop.
        trans.insert(trans.end(), {o[0], o[1] + (bone == 0 ? 0.03f * std::sin(2 * a) : 0.0f), o[2]});
    }
    return {index, {mksal_frames(4, rot), {}, mksal_frames(3, trans)}};
}

} // namespace

mksal_lib mkanim_library(int character)
{
    mksal_lib lib;
    mksal_anim ride;
    ride.first_frame = 0;
    ride.last_frame = RIDE_FRAMES - 1;
    if (SLEDBONE_ROOT[character])
        lib.bones.push_back("sledbone");
    for (size_t b = 0; b < sizeof BONES / sizeof BONES[0]; b++) {
        // The index is taken before the push, so the pelvis is bone 1 after a sledbone and 0
        // otherwise.
        ride.entries.push_back(entry(static_cast<int>(b), static_cast<int>(lib.bones.size())));
        lib.bones.push_back(BONES[b].name);
    }
    lib.anims = {ride};
    return lib;
}

bool mkanim_write_all(const std::string &game_folder)
{
    bool ok = true;
    // The write comes before `&& ok`, so one failure doesn't stop the remaining files.
    for (int c = 0; c < MKANIM_LIBRARIES; c++)
        ok = mksal_write(game_folder + "/" + mkanim_library_names[c], mkanim_library(c)) && ok;
    if (!ok)
        std::fprintf(stderr, "mkanim: could not write the animation libraries\n");
    return ok;
}
