// Script objects: the CREATE_OBJECT blocks of the scene scripts. Each block places one object at
// every triangle of its locator object; the process "easco" runs them all once a frame (motion,
// flipbook, level of detail, visibility, reaction state) and calls their behaviour callbacks.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "geolib.h"
#include "lod.h"
#include "objlib.h"
#include "pathlib.h"
#include "sneas.h"

#define MAX_EAS_OBJECTS 256
#define MAX_EAS_GEOMETRY_SETS 128
#define MAX_ANIM_FRAMES 256
#define SNEASCO_GEOMETRY_NAME_MAX 20 // a GEOMETRY name this long or longer makes no set
#define SNEASCO_DISPLAY_ID 1309
#define SNEASCO_CLASS 2010
#define SNEASCO_USER_SIZE 516
#define SNEASCO_ASKING_CLASSES 7

// Reaction messages.
enum { EAS_MSG_NORMAL = 0, EAS_MSG_REACTION = 1, EAS_MSG_REMOVE = 2, EAS_MSG_REMOVED = 3 };
// Callback messages.
enum {
    EAS_CB_INIT = 0,
    EAS_CB_NORMAL = 1,
    EAS_CB_REACTION_EDGE = 2,
    EAS_CB_REACTION = 3,
    EAS_CB_NORMAL_EDGE = 4,
    EAS_CB_EXIT = 5,
};

struct EASObject;

// What a behaviour callback receives: ten pointers into its object, filled for every slot when
// the table is cleared.
struct EASCallbackObject {
    EASObject *object;
    EASScriptBlock *source; // the block the object was made from
    ObjlibObject *dobj;
    int32_t *message;
    int32_t *sector;
    uint8_t *user; // SNEASCO_USER_SIZE bytes, zero at level start
    int32_t *hit_kind;
    void **hitter;
    int32_t *rest_frame;
    int32_t *react_frame;
};

// One geometry name's frames by level of detail.
struct EASGeometrySet {
    char name[SNEAS_NAME_SIZE];
    GeolibObject *geometry[MAX_LODS][MAX_ANIM_FRAMES];
    int32_t frames[MAX_LODS]; // frames stored per level
    int32_t levels;
    int32_t max_frames;
    LodTable lod;
};

// The running state of one motion set.
struct EASMotion {
    const EASMotionSet *set; // in the source block
    PathInfo *path;          // PATH_MAIN, or null
    PathInfo *path_up;       // PATH_UP, or null
    int32_t path_vert;
    int32_t flip_list[MAX_ANIM_FRAMES];
    int32_t flip_length;
    int32_t flip_pos, flip_count, flip_dir, flip_done;
    int32_t alpha_pos, alpha_count;
    int32_t scale_pos, scale_count;
};

struct EASObject {
    char id[SNEAS_NAME_SIZE];
    char parent_id[SNEAS_NAME_SIZE];
    int32_t link; // EAS_LINK_*, or 1: follows the parent's motion
    int32_t object_class;
    int32_t dummy;
    int32_t message; // EAS_MSG_*
    int32_t changed;
    int32_t processed;
    int32_t visible;
    int32_t sector; // -1 not yet known
    float rotation[3]; // degrees
    Vector position;
    Vector base;     // where the locator put it: paths move it from here
    Matrix axes;     // the locator triangle's frame
    int32_t active;  // the motion set in use
    EASGeometrySet *geometry;
    int32_t frame, level;
    int32_t shown_frame, shown_level; // what the display object holds; -1 none yet
    float alpha, scale;
    ObjlibObject dobj;
    EASMotion motion[EAS_MOTION_SETS];
    int32_t delay;
    EASCallback callback;
    int32_t started; // got event 0 and not yet event 5
    int32_t has_int_data, has_float_data, has_string;
    int32_t int_data[SNEAS_CALLBACK_VALUES];
    float float_data[SNEAS_CALLBACK_VALUES];
    char string[SNEAS_NAME_SIZE];
    int32_t has_reaction;
    float reaction_radius;
    int32_t life; // frames of reaction left, -1 endless
    int32_t reaction_reset;
    // Collision: the static volume's geometry, the dynamic one with a normal per triangle.
    GeolibObject *static_geometry;
    GeolibObject *dynamic_geometry;
    Vector *normals;
    Vector *aux; // the dynamic geometry's vertices as vectors
    int32_t hit;      // hit this frame
    int32_t hit_kind; // the asking class of the last hit
    void *hitter;
    uint32_t contact; // bit per sled within the reaction radius this frame
    Vector previous;
    int32_t rest_frame, react_frame;
    EASScriptBlock *source;
    EASCallbackObject cb;
    uint8_t user[SNEASCO_USER_SIZE];
    EASObject *parent;
};

int32_t sneasco_kind(int32_t call, EASScriptBlock *block); // the CREATE_OBJECT kind
void sneasco_init();
void sneasco_kill();
void sneas_patch_EASObjects(); // links each object to its parent, once both scripts are read
void sneasco_proc(intptr_t *args); // "easco"

EASCallbackObject *sneas_find_EASObject(const char *name); // whole id, any case; null for ""
int32_t sneas_find_EASEntityIndex(const EASCallbackObject *entity);
void sneas_set_EASObject_message(EASObject *object, int32_t message);
void sneas_trigger_reaction(EASObject *object);

int32_t sneasco_get_count();
EASObject *sneasco_get_object(int32_t index); // null outside the objects made
int32_t sneasco_get_geometry_set_count();
// The frame a flipbook shows after one more step; `motion` is advanced.
int32_t sneasco_update_frame(EASMotion *motion, int32_t delay);
