// Riders: one record per entity, a skinned character on its sled's body that steers, leans, does
// tricks, swings at its neighbours, takes hits and wipes out; the character tables, the rider
// processes (class 2004) and the riders' detail budget.
#pragma once
#include <cstdint>

#include "anim.h"
#include "drstate.h"
#include "gamelib_types.h"
#include "hobj.h"
#include "snshadow.h"

struct snow_ship_t;
struct SpeechEntry;

#define SNPLAYER_PROCESS_CLASS 2004
#define SNPLAYER_CHARACTERS 8 // 7 is a copy of 1
#define SNPLAYER_LIBRARIES 7
#define SNPLAYER_FILE_LODS 5
#define SNPLAYER_MODEL_SETS (SNPLAYER_LIBRARIES * SNPLAYER_FILE_LODS)
#define SNPLAYER_NAME_SIZE 20
#define SNPLAYER_BODY_JOINTS 25 // the joint table below "sledbone"
#define SNPLAYER_DRAW_ORDER 400
#define SNPLAYER_DRAW_ID 1303
#define SNPLAYER_LOD_BUDGET 1600
#define SNPLAYER_LOD_STEP 16.0f
#define SNPLAYER_SLEDBONE "sledbone"

// Rider states.
enum {
    SNPLAYER_STATE_RIDING = 0,
    SNPLAYER_STATE_TRICK = 1,
    SNPLAYER_STATE_DOWN = 2,
    SNPLAYER_STATE_START = 3,
    SNPLAYER_STATE_OVER = 4,
    SNPLAYER_STATE_SWING = 5,
    SNPLAYER_STATE_THROW = 6,
    SNPLAYER_STATE_HIT = 7,
};

// Attack flags.
#define SNPLAYER_SWING_SIDE1 0x01u
#define SNPLAYER_SWING_SIDE2 0x02u
#define SNPLAYER_SWING_BLIND 0x04u // no hit test
#define SNPLAYER_HIT_A 0x08u       // reaction animation 9
#define SNPLAYER_HIT_B 0x10u       // reaction animation 10
#define SNPLAYER_SWING_SIDES (SNPLAYER_SWING_SIDE1 | SNPLAYER_SWING_SIDE2)
#define SNPLAYER_HITS (SNPLAYER_HIT_A | SNPLAYER_HIT_B)

// Animations of every rider library.
enum {
    SNPLAYER_ANIM_BASE = 0,
    SNPLAYER_ANIM_LEFT = 1, // channel 1: 1 steering left, 2 right
    SNPLAYER_ANIM_RIGHT = 2,
    SNPLAYER_ANIM_TUCK = 3, // channel 2: 3 full throttle, 5 coasting
    SNPLAYER_ANIM_LEAN_BACK = 4, // channel 3: 4 and 6, the lean by speed
    SNPLAYER_ANIM_COAST = 5,
    SNPLAYER_ANIM_LEAN_FORWARD = 6,
    SNPLAYER_ANIM_SWING_RIGHT = 7,
    SNPLAYER_ANIM_SWING_LEFT = 8,
    SNPLAYER_ANIM_HIT_A = 9,
    SNPLAYER_ANIM_HIT_B = 10,
    SNPLAYER_ANIM_WON = 11,
    SNPLAYER_ANIM_LOST = 12,
    SNPLAYER_ANIM_TRICK = 24, // 24 + n for tricks 0..8
    SNPLAYER_ANIMS = 33,
};
#define SNPLAYER_TRICKS 9

#define SNPLAYER_MAX_SNOWBALLS 12
#define SNPLAYER_MAX_HEALTH 100.0f

struct snplayer_channel_t {
    float phase; // degrees
    float rate;
    float amplitude;
    float decay;
};

struct snplayer_params_t {
    float base[2]; // 0.0 and 1.0; read by nobody here
    float missile_accuracy;
    int32_t missile_target;
    int32_t swing_sound_frame;
    int32_t swing_steps;
    int32_t swing_windup;
};

// A rider model file at one level of detail.
struct snplayer_model_set_t {
    const char *name;
    int32_t character;
    hobj_lod_data lod_data;
};

struct player_object {
    char name[SNPLAYER_NAME_SIZE];
    char library_name[SNPLAYER_NAME_SIZE];
    uint32_t attack_flags;
    int32_t state;
    int32_t entity;
    int32_t type; // the sled's class
    int32_t character;
    float health; // 0..100
    float flash;  // 0..128
    int32_t drawn_normally;
    int32_t snowballs; // atomic snowballs, at most 12
    int32_t thrown;    // linked riders: snowballs thrown and received
    int32_t received;
    hobj_t hobj;
    skeleton_row skeleton;
    Matrix matrix; // the rider's own: where a rider thrown off the sled is
    int32_t forced_lod;
    int32_t desired_lod;
    int32_t lod; // from the budget
    snplayer_channel_t reaction[3];
    GameDrawState *draw_state;
    anim_control_t control;
    int32_t trick;
    snow_ship_t *sled;
    snow_ship_t *target;
    int32_t attack_steps; // steps left of the swing under way
    float attack_step;    // distance a step, signed by side
    int32_t hit_kind;
    Vector impact;
    float lean;       // degrees about y, from the impact
    float tumble[2];  // tumble pitch and its rate while down
    int32_t super_attacks; // pending super attack level
    int32_t super_launched;
    uint32_t launch_time;
    snplayer_params_t params;

    // What the processes keep between frames.
    hobj_subobj *sled_body; // the sled piece the rider sits on
    snshadow_player_t shadow;
    int32_t current_lod; // -1 before the first set-up
    int32_t flash_countdown;
    int32_t state_frames; // frames in the current state
    int32_t settled;      // down: frames the tumble has been settled
    float tether;         // down: the distance the rider may be from its sled
    Vector tumble_velocity;
    int32_t swing_step;  // steps of the swing under way so far
    int32_t channels_set; // the control process has set the riding channels
    uint32_t buttons;    // last frame's
    int32_t result_played;
    float ride_lean; // eased steering
    // Counts for traces and checks.
    int32_t swings, hits_given, hits_taken, wipeouts, recoveries;
};

struct snplayer_character_t {
    const char *lods[SNPLAYER_FILE_LODS];       // riders of class 0
    const char *other_lods[SNPLAYER_FILE_LODS]; // every other class
    int32_t library;
    int32_t joints;
    int32_t sledbone_root;
};
extern const snplayer_character_t snplayer_characters[SNPLAYER_CHARACTERS];

// Static skeleton table: the body joints below "sledbone", shared with the kit writer.
struct snplayer_joint_place_t {
    const char *name;
    float offset[3];
    int32_t parent; // index into the same table; -1 for the pelvis
};
extern const snplayer_joint_place_t snplayer_joint_places[SNPLAYER_BODY_JOINTS];
extern const char *const snplayer_model_files[SNPLAYER_MODEL_SETS + 1]; // then "pshd"
extern const char *const snplayer_library_files[SNPLAYER_LIBRARIES];
int32_t snplayer_joint_count(int32_t character);
int32_t snplayer_sledbone_root(int32_t character);

player_object *snplayer_get_player_object(int32_t entity); // null while there is no rider
// Non-zero while the rider's animation moves the sled, with the pose it gives the sled.
int32_t snplayer_get_sled_anim(int32_t entity, Quaternion *rotation, Vector *scale, Vector *translation);
// A rider model for the select and loading screens; gives its character's animation library.
void snplayer_setup_display_hobj(hobj_t *hobj, int32_t character, anim_lib_t **library);
void snplayer_init_skeletons(); // at power-on
void snplayer_load();           // the rider models and animations, at power-on
void snplayer_unload();
snplayer_model_set_t *snplayer_find_model_set(const char *name); // ignoring case; null if none
void snplayer_init();   // level start, before the sleds
void snplayer_remove(); // level end
void snplayer_create(int32_t entity, int32_t type, int32_t character);
void snplayer_set_lod(player_object *player, int32_t lod);
void snplayer_set_matrix(player_object *player, const Matrix *matrix);
void snplayer_set_hit(player_object *player, int32_t kind, const Vector *impact, float facing);
void snplayer_jolt(player_object *player, float strength);
// 40 snow particles at the point, each with a random velocity.
void snplayer_spawn_burst(const Vector *point, const Vector *velocity);
void snplayer_tick_speech_cooldown(); // once a frame
// How well the rider's snowballs find their mark, and whom they seek (0..3).
void snplayer_set_missile_accuracy(player_object *player, float accuracy, int32_t target);
// The local rider's race result (0 won, 1 finished, 2 not finished, 3 time up).
void snplayer_set_finish_result(int32_t result);
int32_t snplayer_get_finish_result(); // -1 until the race ends
void snplayer_start_attack(player_object *player, snow_ship_t *target, int32_t side);
void snplayer_random_line(player_object *player, int32_t n);
int32_t snplayer_button_pressed(uint32_t now, uint32_t before);

// The steps of the rider processes, for tests and benches to run without the scheduler.
void snplayer_control_step(player_object *player);
void snplayer_attack_step(player_object *player);
void snplayer_lod_step();
// The speech tables of a character (null for characters without one).
const SpeechEntry *snplayer_hit_lines(int32_t character, int32_t *count);
const SpeechEntry *snplayer_attack_lines(int32_t character, int32_t *count);
const SpeechEntry *snplayer_wipeout_lines(int32_t character, int32_t *count);
int32_t snplayer_get_speech_cooldown();
