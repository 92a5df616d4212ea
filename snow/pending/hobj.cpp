// Until the skinned-object module replaces them: the pieces and levels of detail the sleds' set-up
// needs, and nothing for the rest (nothing is drawn).
#include "hobj.h"
#include "hobj_pieces.h"

int hobj_setup_hobj(const char *nameroot, hobj_t *hobj, skeleton_row *skeleton, int, int, int, int draw_id)
{
    return hobj_pieces_setup(nameroot, hobj, skeleton, draw_id);
}
void hobj_remove_hobj(hobj_t *) {}
void hobj_setup_lod_data(hobj_t *hobj, hobj_lod_data *lod) { hobj_pieces_save_lod(hobj, lod); }
void hobj_use_lod_data(hobj_t *hobj, hobj_lod_data *lod) { hobj_pieces_use_lod(hobj, lod); }
void hobj_remap_callbacks(hobj_t *, int, int) {}
void hobj_set_pause(int32_t) {}
void hobj_free_skin_sets() {}
void hobj_enable(hobj_t *hobj) { hobj->flags |= HOBJ_FLAG_ENABLED; }
void hobj_disable(hobj_t *hobj) { hobj->flags &= ~HOBJ_FLAG_ENABLED; }
