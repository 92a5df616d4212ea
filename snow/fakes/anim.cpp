/*
 * Logs the animation calls; only the search for an object by name does real work, using the shared
 * pieces helper.
 */
#include "anim.h"
#include "../pending/hobj_pieces.h"
#include "snfakes.h"

int anim_find_obj_index(hobj_t *hobj, const char *name)
{
    snfakes_call("anim_find_obj_index(%s)", name);
    return hobj_pieces_find(hobj, name);
}

void anim_offset_joint(skeleton_joint *joints, int joint, float x, float y, float z)
{
    // The joint is logged by name, so the index must be valid; its offset is not changed.
    snfakes_call("anim_offset_joint(%s, %g, %g, %g)", joints[joint].name, x, y, z);
}

void anim_set_pause(int32_t flag) { snfakes_call("anim_set_pause(%d)", flag); }
void anim_reset_lib_cache() { snfakes_call("anim_reset_lib_cache()"); }
