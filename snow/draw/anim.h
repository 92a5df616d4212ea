// Bone animation libraries: ".sal" files of bones and animations, the skeletons that tie bones,
// joints and the pieces of a hierarchical object together, and the four-channel control record
// that the animation process plays, loops and blends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#define MAX_JOINTS 40
#define ANIM_MAX_CHILDREN 6
#define ANIM_CHANNELS 4
#define ANIM_CACHE_SIZE 7

// The file's layout, shared by the loader and the writer.
#define SAL_VERSION 1
#define SAL_HEADER_BYTES 24
#define SAL_BONE_BYTES 32    // a bone's entry: its zero-terminated name
#define SAL_ANIM_BYTES 32    // an animation's head; its bone entries follow
#define SAL_ENTRY_BYTES 20   // bone index, rotation, scale, translation and a spare offset
#define SAL_BLOCK_HEAD 4     // kind, signed count, two spare bytes; the floats follow
#define SAL_KIND_FRAMES 1    // one set of values per frame
#define SAL_KIND_CONSTANT 2  // one set for every frame

enum { ANIM_BLOCK_ROTATION, ANIM_BLOCK_SCALE, ANIM_BLOCK_TRANSLATION, ANIM_BLOCKS };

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

// One bone entry of an animation, resolved at load: its blocks point into the image (null when
// the file gives offset 0).
struct anim_bone_entry {
    int32_t bone;
    const uint8_t *block[ANIM_BLOCKS];
};

struct anim_t {
    int32_t first_frame;
    int32_t last_frame;
    std::vector<anim_bone_entry> entries; // entries naming a bone outside the table are dropped
};

// A loaded library: the file image as read, and the records resolved from it beside it.
struct anim_lib_t {
    uint8_t *image;
    size_t size;
    int32_t num_bones;
    int32_t num_anims;
    const char *bone_names[MAX_JOINTS]; // into the image
    std::vector<anim_t> anims;
};

struct anim_control_t {
    uint32_t flags; // bit c: channel c plays; bit 4 + c: channel c loops
    anim_lib_t *lib;
    struct {
        int32_t anim; // -1: none
        int32_t frame;
    } chan[ANIM_CHANNELS];
    float weight[ANIM_CHANNELS - 1]; // blend weights of channels 1..3
};

// The whole file (looked up in the game folder ignoring case) in one allocation, its size in
// `size`; null when it cannot be read.
uint8_t *anim_read_file(const char *name, size_t *size);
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

void anim_set_chan0_anim(anim_control_t *control, int index);
void anim_set_chan1_anim(anim_control_t *control, int index);
void anim_set_chan2_anim(anim_control_t *control, int index);
void anim_set_chan3_anim(anim_control_t *control, int index);
void anim_set_chan0_frame(anim_control_t *control, int frame);
void anim_set_chan1_frame(anim_control_t *control, int frame);
void anim_set_chan2_frame(anim_control_t *control, int frame);
void anim_set_chan3_frame(anim_control_t *control, int frame);
void anim_play_chan0(anim_control_t *control);
void anim_play_chan1(anim_control_t *control);
void anim_play_chan2(anim_control_t *control);
void anim_stop_chan0(anim_control_t *control);
void anim_loop_chan0(anim_control_t *control);
void anim_unloop_chan0(anim_control_t *control);
int anim_chan0_playing(const anim_control_t *control);
int anim_chan1_playing(const anim_control_t *control);
int anim_chan2_playing(const anim_control_t *control);
void anim_set_chan1_weight(anim_control_t *control, float weight);
void anim_set_chan2_weight(anim_control_t *control, float weight);
void anim_set_chan3_weight(anim_control_t *control, float weight);

void anim_set_pause(int32_t flag);
// Process entry: arguments the control record, the hierarchical object and its skeleton.
void anim_animate_proc(intptr_t *args);
