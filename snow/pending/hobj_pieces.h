// Until the skinned-object module exists, its stand-ins (the program's do-nothing bodies and the
// tests' recording ones) build just enough of a hierarchical object for the sleds to set up:
// the pieces named by the prefix, sorted by name, their vertex counts and the name maps.
#pragma once
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "anim.h"
#include "geolib.h"
#include "hobj.h"

// Matches on the part after the first underscore, ignoring case, so AB_L_ARM answers to L_ARM; a
// name with no underscore is compared whole. The lowest matching index wins, and -1 means none.
inline int hobj_pieces_find(const hobj_t *hobj, const char *name)
{
    for (int i = 0; i < hobj->num_objects; i++) {
        const GeolibObject *geometry = hobj->objects[i].object.geometry;
        const char *tail = std::strchr(geometry->name, '_');
        if (strcasecmp(tail ? tail + 1 : geometry->name, name) == 0)
            return i;
    }
    return -1;
}

// Clears the object first, so whatever it held is lost. With no matching pieces it returns 0
// early, leaving hobj->skeleton null and the caller's skeleton untouched.
inline int hobj_pieces_setup(const char *nameroot, hobj_t *hobj, skeleton_row *skeleton, int draw_id)
{
    *hobj = hobj_t{};
    hobj->flags = HOBJ_FLAG_ENABLED;
    hobj->scale = hobj->scale_unused = 1.0f;
    hobj->id = static_cast<uint32_t>(draw_id);
    // The cap keeps found and hobj->objects within their MAX_JOINTS slots; surplus pieces are
    // ignored.
    int count = std::min(Geolib_CountObjsWithPrefix(nameroot), MAX_JOINTS);
    if (count == 0)
        return 0;
    GeolibObject *found[MAX_JOINTS];
    for (int i = 0; i < count; i++)
        found[i] = Geolib_GetIndexedObjWithPrefix(nameroot, i);
    // Sorting makes piece indices depend on names, not on library order: X_HEAD and X_ARM become
    // ARM 0, HEAD 1.
    std::sort(found, found + count,
              [](const GeolibObject *a, const GeolibObject *b) { return strcasecmp(a->name, b->name) < 0; });
    hobj->num_objects = count;
    for (int i = 0; i < count; i++) {
        Objlib_InitObject(&hobj->objects[i].object);
        hobj->objects[i].object.geometry = found[i];
        hobj->objects[i].num_verts = found[i]->numVerts;
        hobj->objects[i].rotation.w = 1.0f;
        hobj->num_verts += found[i]->numVerts;
    }
    hobj->skeleton = skeleton;
    // Joints without a piece, and pieces without a joint, must read -1, because 0 is a valid
    // index.
    for (int j = 0; j < MAX_JOINTS; j++)
        skeleton->maps.joint_to_object[j] = skeleton->maps.object_to_joint[j] = -1;
    // If joint 0 is HEAD and that piece has index 1, joint_to_object[0] is 1 and
    // object_to_joint[1] is 0. num_joints must not exceed MAX_JOINTS.
    for (int j = 0; j < skeleton->num_joints; j++) {
        int piece = hobj_pieces_find(hobj, skeleton->joints[j].name);
        skeleton->maps.joint_to_object[j] = piece;
        if (piece >= 0)
            skeleton->maps.object_to_joint[piece] = j;
    }
    skeleton->maps.initialized = 1;
    return 1;
}

// Needs a successful setup, since it follows hobj->skeleton. The maps are copied by value because
// another setup on the same skeleton overwrites them.
inline void hobj_pieces_save_lod(const hobj_t *hobj, hobj_lod_data *lod)
{
    lod->maps = hobj->skeleton->maps;
    lod->num_verts = lod->num_unshared_verts = hobj->num_verts;
    for (int i = 0; i < MAX_JOINTS; i++)
        lod->pieces[i] = {hobj->objects[i].object.geometry, hobj->objects[i].num_verts, hobj->objects[i].skin_verts};
}

// Restores all MAX_JOINTS slots, so pieces of the previous level don't linger; num_objects stays
// unchanged.
inline void hobj_pieces_use_lod(hobj_t *hobj, const hobj_lod_data *lod)
{
    hobj->num_verts = lod->num_verts;
    hobj->skeleton->maps = lod->maps;
    for (int i = 0; i < MAX_JOINTS; i++) {
        hobj->objects[i].object.geometry = lod->pieces[i].geometry;
        hobj->objects[i].num_verts = lod->pieces[i].num_verts;
        hobj->objects[i].skin_verts = lod->pieces[i].skin_verts;
    }
}
