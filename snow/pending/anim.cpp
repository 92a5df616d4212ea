// Until the bone-animation module replaces them: the name look-up the sleds' set-up needs, and
// nothing for the rest.
#include "anim.h"
#include "hobj_pieces.h"

int anim_find_obj_index(hobj_t *hobj, const char *name) { return hobj_pieces_find(hobj, name); }
void anim_offset_joint(skeleton_joint *, int, float, float, float) {}
void anim_set_pause(int32_t) {}
void anim_reset_lib_cache() {}
