// Bone animation libraries: ".sal" files of bones and animations, the skeletons that tie bones,
// joints and the pieces of a hierarchical object together, and the four-channel control record
// that the animation process plays, loops and blends.
#pragma once
#include <cstdint>

#define MAX_JOINTS 40
#define ANIM_MAX_CHILDREN 6
#define ANIM_CHANNELS 4

struct hobj_t;

struct skeleton_joint {
    const char *name;
    float offset[3];      // from the parent joint
    float absolute[3];    // filled by anim_offset_joint
    float anim_offset[3]; // added to the joint's animated translation
    int32_t num_children;
    int32_t children[ANIM_MAX_CHILDREN];
};

struct skeleton_maps {
    int32_t initialized; // 1 once the hierarchical-object set-up filled the maps
    int32_t bone_to_joint[MAX_JOINTS];
    int32_t joint_to_object[MAX_JOINTS];
    int32_t object_to_joint[MAX_JOINTS];
};

struct skeleton_row {
    int32_t num_joints;
    int32_t root_joint;
    skeleton_joint joints[MAX_JOINTS];
    skeleton_maps maps;
};

// A loaded library: the file image, its offsets turned into pointers in place.
struct anim_lib_t;

struct anim_control_t {
    uint32_t flags; // bit c: channel c plays; bit 4 + c: channel c loops
    anim_lib_t *lib;
    struct {
        int32_t anim; // -1: none
        int32_t frame;
    } chan[ANIM_CHANNELS];
    float weight[ANIM_CHANNELS - 1]; // blend weights of channels 1..3
};

anim_lib_t *anim_load_anim_lib(const char *name);
void anim_free_anim_lib(anim_lib_t *lib);
void anim_reset_lib_cache();
int anim_get_indexed_bone_frame_values(anim_lib_t *lib, int boneindex, int animnum, int frame, float rot[4],
                                       float scale[3], float trans[3]);
int anim_find_bone_index(anim_lib_t *lib, const char *name);
int anim_find_joint_index(skeleton_joint *joints, int num_joints, const char *name);
// The piece whose geometry name, after its first underscore, is `name` (ignoring case); -1 if none.
int anim_find_obj_index(hobj_t *hobj, const char *name);
void anim_map_bones_to_joints(anim_lib_t *lib, skeleton_row *skeleton);
void anim_map_joints_to_objects(hobj_t *hobj, skeleton_row *skeleton);
void anim_map_objects_to_joints(hobj_t *hobj, skeleton_row *skeleton);
// Sets the absolute position of the joint and its descendants from (x, y, z).
void anim_offset_joint(skeleton_joint *joints, int joint, float x, float y, float z);

void anim_set_pause(int32_t flag);
// Process entry: arguments the control record, the hierarchical object and its skeleton.
void anim_animate_proc(intptr_t *args);
