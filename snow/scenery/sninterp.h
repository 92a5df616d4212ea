// The 3D scenes behind the sled-select and track-select screens: a backdrop from a scene file of
// its own, and a camera that travels along a row of keys, one per selectable item. In the sled
// scene every key carries a sled with its rider; in the track scene the keys are camera marks.
#pragma once
#include <cstdint>

#include "anim.h"
#include "camera.h"
#include "gamelib_types.h"
#include "hobj.h"
#include "objlib.h"
#include "vemko/vemko.h"

#define SNINTERP_MODE_SLED 0
#define SNINTERP_MODE_TRACK 1
#define SNINTERP_KEYS 6
#define SNINTERP_CLASS 2023      // run, chosen-animation, rest-animation and preload processes
#define SNINTERP_ANIM_CLASS 2047 // "sel_animate" of each rider
#define SNINTERP_DISPLAY_ID 1320
#define SNINTERP_DRAW_ORDER 100 // + group
#define SNINTERP_SLED_GROUPS 5
#define SNINTERP_TRACK_GROUPS 7
#define SNINTERP_STEP 0.0083f   // of the opening move and the move to the key, a frame
#define SNINTERP_CLOUD_TURN 0.006f
#define SNINTERP_EYE_HEIGHT 2.5f // the camera's height and back-off over a key
#define SNINTERP_ANIM_CHOSEN 19
#define SNINTERP_ANIM_REST 18

struct OrbInterp;
// Called each frame with (record, fraction, key).
typedef void (*sninterp_step_t)(OrbInterp *orb, float fraction, int32_t key);

struct OrbKey {
    float position[3];
    float lookDistance; // 2.0
    float lookUp[3];    // 0, 1, 0
    float lookPoint[3]; // position + unit vector towards the reference point x lookDistance
    float height;       // SNINTERP_EYE_HEIGHT
    float axis[3];      // 0, 1, 0
    float tilt;         // 2 degrees in radians
    Matrix orientation;
    // The sled scene only. The sled follows its key's placement matrix; a rotation moves the
    // sleds one key on, so each key points at the sled it shows.
    Matrix *placement;
    hobj_t *sled;
    hobj_t rider;
    anim_control_t control; // the rider's; its library is the rider's own
    process_ptr animProcess; // "sel_animate"
};

struct OrbInterp {
    sninterp_step_t step;
    int32_t state; // 0 opening move, 1 move to the chosen key, 2 following
    int32_t nKey;
    OrbKey *keys;
    float destFrac; // -1.0 while not following
    int32_t camTarget; // -1 while not following
    int32_t camFrom;
    float camPos[3];
    float camLook[3];
    float start[3];
    float sky[3];
    float logo[3];
    CameraInfo *pCam;
    process_ptr runProcess;
    process_ptr chosenProcess;
    process_ptr restProcess;
};

extern OrbInterp *g_pOrb;

// The scene files by mode, their groups in draw order and the marks, for the data writer too.
extern const char *const sninterp_scene_files[2];
extern const char *const sninterp_sled_groups[SNINTERP_SLED_GROUPS];
extern const char *const sninterp_track_groups[SNINTERP_TRACK_GROUPS];
extern const char *const sninterp_root_marks[3]; // start, logo, sky
extern const char *const sninterp_sled_marks[SNINTERP_KEYS];
extern const char *const sninterp_track_marks[SNINTERP_KEYS];

void sninterp_load_scene(int32_t mode); // 0 sled select, 1 track select
void sninterp_unload_scene();
void sninterp_init(int32_t mode);
void sninterp_free_orbit();
int32_t sninterp_get_orbit_state(); // 0 without a carousel
int32_t sninterp_next_key();        // -1 without a carousel
void sninterp_request_rotate(int32_t on);
void sninterp_set_key(float key);
int32_t sninterp_get_rotation();
void sninterp_set_select_enable(int32_t on);

// The parts the processes are made of, for the tests.
// The key under the wheel: its notch when a feedback wheel is fitted, unless steering_only.
int32_t sninterp_wheel_key(const OrbInterp *orb, int32_t steering_only);
void sninterp_follow_step(OrbInterp *orb, float place, int32_t key);
void sninterp_turn_clouds();
float sninterp_get_cloud_angle();
void sninterp_set_cloud_angle(float angle);
int32_t sninterp_rest_anim(); // the next rest animation of a rider: 16, 17 or 18
// The loaded backdrop's objects: group g's count and its first object (null when it has none).
int32_t sninterp_get_group_count(int32_t group);
ObjlibObject *sninterp_get_group_object(int32_t group, int32_t n);
