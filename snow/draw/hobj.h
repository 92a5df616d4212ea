// Skinned hierarchical objects: up to 40 rigid pieces, one per joint of a skeleton, placed by
// their joints under one placement matrix, with levels of detail that swap every piece's
// geometry at once.
#pragma once
#include <cstdint>

#include "anim.h"
#include "gamelib_types.h"
#include "lod.h"
#include "objlib.h"
#include "vemko/vemko.h"

#define HOBJ_FLAG_ENABLED 0x1u
#define HOBJ_FLAG_RIGID 0x2u      // pieces take the placement matrix unchanged
#define HOBJ_FLAG_OFFSCREEN 0x4u  // the whole object was off screen in the last draw
#define HOBJ_FLAG_KEEP_GOING 0x8u // matrices update while the pause flag is set

#define HOBJ_PROCESS_CLASS 2028
#define HOBJ_MAX_SKIN_SETS 128
#define HOBJ_MAX_SHARED 200     // shared screen positions 1..199 of one skin set
#define HOBJ_MAX_SKIN_PAIRS 200 // coincident vertex pairs of one piece and one ancestor
#define HOBJ_MAX_TEMP_VERTS MAX_JOINTS
#define HOBJ_ID_UNSET 0x69696969u // "iiii"

struct hobj_t;
typedef void (*hobj_callback_t)(hobj_t *hobj, int piece, void *pair);

struct hobj_subobj {
    uint32_t own_draw_state;
    ObjlibObject object;
    hobj_callback_t callback;
    uintptr_t callback_data;
    int32_t num_verts;
    int32_t *skin_verts;
    Quaternion rotation;
    float scale[4]; // zero means unscaled
    float translation[4];
    float world_position[4];
};

struct hobj_lod_data {
    uint32_t reserved[3];
    skeleton_maps maps;
    int32_t map4[MAX_JOINTS];
    int32_t num_verts;
    int32_t num_unshared_verts; // vertices whose skin index is not negative
    struct {
        GeolibObject *geometry;
        int32_t num_verts;
        int32_t *skin_verts;
    } pieces[MAX_JOINTS];
};

struct hobj_t {
    uint32_t flags;
    skeleton_row *skeleton;
    Matrix *placement; // null: identity
    PexaHandle draw_object;
    process_ptr matrix_process;
    Vector vector;
    uint32_t word;
    float scale_unused;
    float scale;
    int32_t num_objects;
    uint32_t unused;
    hobj_subobj objects[MAX_JOINTS];
    float radius;
    LodTable lod;
    hobj_lod_data *lod_data[MAX_LODS];
    int32_t num_verts;
    int32_t *skin_verts;
    uint32_t id;
};

void hobj_init_hobj(hobj_t *hobj);
// 1 on success, 0 when no geometry object's name begins with `nameroot`.
int hobj_setup_hobj(const char *nameroot, hobj_t *hobj, skeleton_row *skeleton, int center, int skin,
                    int draw_order, int draw_id);
void hobj_remove_hobj(hobj_t *hobj);
void hobj_enable(hobj_t *hobj);
void hobj_disable(hobj_t *hobj);
void hobj_set_pause(int32_t flag);
void hobj_copy_joint_trans_to_hobj(hobj_t *hobj);
// Piece vertex counts, num_verts and the radius, walking the hierarchy from the root's piece.
void hobj_count_all_verts(hobj_t *hobj);
void hobj_setup_skinning(hobj_t *hobj, const char *nameroot);
// Process entry: argument the object.
void hobj_matrix_proc(intptr_t *args);
// The matrices of the piece and its descendants under `parent`.
void hobj_generate_matricies(hobj_t *hobj, int piece, const Matrix *parent);
void hobj_setup_lod_data(hobj_t *hobj, hobj_lod_data *lod);
void hobj_use_lod_data(hobj_t *hobj, hobj_lod_data *lod);
void hobj_remap_callbacks(hobj_t *hobj, int old_lod, int new_lod);
void hobj_free_skin_sets();
void hobj_draw(void *data);
// From the pieces' world positions, radius and placement under the camera: DRAW_SECTOR_HIDDEN,
// DRAW_SECTOR_CLIPPED or DRAW_SECTOR_INSIDE.
int hobj_give_vert_vis_class(const hobj_t *hobj);
