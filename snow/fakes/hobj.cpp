// The pieces and levels of detail the sleds' set-up needs, with every call logged.
#include "hobj.h"
#include "../pending/hobj_pieces.h"
#include "snfakes.h"

int hobj_setup_hobj(const char *nameroot, hobj_t *hobj, skeleton_row *skeleton, int center, int skin, int draw_order,
                    int draw_id)
{
    // The skeleton is not logged, but it is passed on with the object to hobj_pieces_setup, whose
    // result is returned.
    snfakes_call("hobj_setup_hobj(%s, %d, %d, %d, %d)", nameroot, center, skin, draw_order, draw_id);
    return hobj_pieces_setup(nameroot, hobj, skeleton, draw_id);
}

// Reads the object count for the log and leaves the object as it was.
void hobj_remove_hobj(hobj_t *hobj) { snfakes_call("hobj_remove_hobj(%d)", hobj->num_objects); }

void hobj_setup_lod_data(hobj_t *hobj, hobj_lod_data *lod)
{
    // Logged before the save, with the vertex count the object has at that moment.
    snfakes_call("hobj_setup_lod_data(%d)", hobj->num_verts);
    hobj_pieces_save_lod(hobj, lod);
}

void hobj_use_lod_data(hobj_t *hobj, hobj_lod_data *lod)
{
    // The count comes from the level being switched to, not from the object.
    snfakes_call("hobj_use_lod_data(%d)", lod->num_verts);
    hobj_pieces_use_lod(hobj, lod);
}

void hobj_remap_callbacks(hobj_t *, int old_lod, int new_lod)
{
    snfakes_call("hobj_remap_callbacks(%d, %d)", old_lod, new_lod);
}

// sled_pending.cpp also defines this function and hobj_free_skin_sets, so the two files cannot be
// linked together.
void hobj_set_pause(int32_t flag) { snfakes_call("hobj_set_pause(%d)", flag); }
void hobj_free_skin_sets() { snfakes_call("hobj_free_skin_sets()"); }

// Only the flag: the tests read it from the record.
void hobj_enable(hobj_t *hobj) { hobj->flags |= HOBJ_FLAG_ENABLED; }
// Clears the one bit and keeps the other flags.
void hobj_disable(hobj_t *hobj) { hobj->flags &= ~HOBJ_FLAG_ENABLED; }
