// The sled record: one per racer (local player, linked players, drones) in a table of 12, the
// sled models and their loading, the race set-up from the entity roster, and the rider and sled
// attribute tables.
#pragma once
#include <cstdint>

#include "anim.h"
#include "drstate.h"
#include "gamelib_types.h"
#include "headlight.h"
#include "hobj.h"
#include "lod.h"
#include "snai.h"
#include "sncntrl.h"
#include "sncol.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snshadow.h"
#include "snsheet.h"
#include "snshield.h"
#include "sntrail.h"
#include "spew.h"

#define MAX_ENTITIES 12
#define SNSHIP_MODELS 8
#define SNSHIP_LOADED_MODELS 6 // models 6 and 7 reuse model 1's files
#define SNSHIP_FILE_LODS 4
#define SNSHIP_MODEL_SETS (SNSHIP_LOADED_MODELS * SNSHIP_FILE_LODS)
#define SNSHIP_NAME_SIZE 20
#define SNSHIP_PARTS 9
#define SNSHIP_MAX_OBJECTS 40
#define SNSHIP_IMPULSES 64
#define SNSHIP_SPIN_OFFSETS 16
#define SNSHIP_PROCESS_CLASS 2000
#define SNSHIP_DRAW_ORDER 500
#define SNSHIP_DRAW_ID 1300
#define SNSHIP_TREAD_ST_MAX 50 // the add that reaches it asserts: 49 at most

// Class codes.
enum {
    SNSHIP_LOCAL = 0,
    SNSHIP_REMOTE = 1,
    SNSHIP_DRONE = 2,
    SNSHIP_DRONE_B = 3,
    SNSHIP_LINKED_DRONE = 4, // driven here until linked state for it arrives
    SNSHIP_LINKED_DRONE_B = 5,
    SNSHIP_NONE = 6,
};

// Parts of a sled, in the order of the skeleton's part indices.
enum {
    SNSHIP_PART_ROOT,
    SNSHIP_PART_RIGHT_SUSPENSION,
    SNSHIP_PART_RIGHT_SKI,
    SNSHIP_PART_LEFT_SUSPENSION,
    SNSHIP_PART_LEFT_SKI,
    SNSHIP_PART_BODY,
    SNSHIP_PART_WINDSHIELD,
    SNSHIP_PART_HANDLE,
    SNSHIP_PART_TREAD,
};
extern const char *const snship_part_names[SNSHIP_PARTS];

#define SNSHIP_FLAG_POP_PITCH 0x40u
#define SNSHIP_FLAG_POP_ROLL 0x80u
#define SNSHIP_FLAG_POP_WINDOW 0x200u
#define SNSHIP_FLAG_LOCAL 0x2000u
#define SNSHIP_FLAG_DRONE 0x4000u
#define SNSHIP_FLAG_TRACK_DRIVEN 0x10000u

struct EASObject;

struct entity_roster_t {
    int32_t type;
    int32_t model;
    int32_t character;
};
extern entity_roster_t entity_roster[MAX_ENTITIES];
void snship_set_roster_entry(int32_t entity, int32_t type, int32_t model, int32_t character);

// A sled skeleton: the joints, and the hierarchical-object piece of each part.
struct snship_skeleton_t {
    skeleton_row row;
    int32_t part[SNSHIP_PARTS];
};

// One model file at one level of detail.
struct snship_model_set_t {
    const char *name;
    snship_skeleton_t *skeleton;
    hobj_lod_data lod_data;
};

// Seven multipliers (rider 0..3, sled 4..6), then rider integers 7..8 and the sled integer 9.
struct snship_attributes_t {
    float mult[7];
    int32_t stat[3];
};

struct snow_ship_t {
    // Identity and names
    player_object *player;
    char name[SNSHIP_NAME_SIZE];
    char shadow_name[SNSHIP_NAME_SIZE];
    char taillight_name[SNSHIP_NAME_SIZE];
    uint32_t taillight_color;
    int32_t ride_state; // 0 on the ground, 1 in the air, 2 landing
    uint32_t flags;
    int32_t surface_kind;
    int32_t trick_state;
    int32_t trick;
    int32_t entity;
    int32_t type;
    int32_t model;

    sncntrl_controls_t controls;

    // Placement and motion
    Vector position;
    Vector prev_position;
    float shadow_scale;
    float heading; // degrees
    float speed_scale;
    float distance_scale;
    float ride_height; // lifts the drawn sled along its up axis
    int32_t stuck_limit;
    Vector forward, prev_forward; // the matrix's third column
    Vector side, prev_side;       // first column
    Vector up, prev_up;           // second column
    float air_gravity;            // from the physics parameters, local and remote sleds only
    float drag;
    int32_t motion_words[6];
    Quaternion rotation;
    Vector scale;
    Vector offset;
    Matrix matrix;
    hobj_subobj *body_object; // the piece the rider sits on

    snphysic_params_t physics;
    snphysic_state_t ground;

    // What the physics stages keep between frames
    float pitch_rate, roll_rate; // in the air
    int32_t ground_valid;        // the last probe found ground
    Vector ground_hit, ground_normal;
    uint32_t surface_flags; // of the last hit
    int32_t jump_timer;     // frames; set to 60 it takes the sled off at once
    int32_t no_ground;      // frames without ground
    int32_t stuck;          // frames held slow at full throttle
    int32_t relocated;      // this frame: the height is not clamped
    float slope;
    float hover; // power-boost hover height
    float drift; // current drift value
    snphysic_swing_t yaw_wobble, hop, landing_roll;
    snphysic_driven_t driven[3]; // yaw, pitch, roll
    Matrix display_matrix;       // the sled matrix times the rider's animation of it
    snphysic_sled_anim_t sled_anim;

    // Motion extras
    Vector velocity;
    float speed;
    float yaw_rate; // the turn rate, degrees a frame
    float drive_speed;
    float carve1, carve2; // carve parameters: strength per unit of speed, and its cap
    float turn_boost;     // steering-activity boost, from 1.0
    float turn_activity;  // steering-activity count, 0..10
    float low_speed_turn; // low-speed turn factor, from 1.0
    float carve_strength; // this frame's
    int32_t carve_sound;  // frames since the carve sound was considered
    float drive_timer;    // falls to 0 by 0.015 a frame
    float tuning[2];
    float boost_time;    // ms left, 0 when not boosting
    float boost_speed;   // the speed value a perfect start's boost began from
    float boost_scale;
    float auto_throttle; // non-zero: the player control gives full throttle

    snphysic_impulse_t impulses[SNSHIP_IMPULSES];
    float spin_offsets[SNSHIP_SPIN_OFFSETS];

    // Pop
    float bounce_amplitude, bounce_decay, bounce_phase, bounce_rate; // the body's bounce (snshippose)
    float lean_strength, lean_step, lean_time, lean_constant;
    int32_t pop_window; // frames
    float pitch_amount, pitch_step, pitch_time, pitch_roll;

    uint32_t ground_color; // under the sled, kept by its own probes
    uint32_t draw_color;
    GameDrawState body_draw_state;
    GameDrawState windshield_draw_state;

    // Part poses (snshippose)
    float lean;      // the rider's, -1..1, written by the rider control
    float ski_angle; // degrees 0..360
    float bounce_offset; // the body's, along y
    float body_roll; // degrees 0..360
    int32_t lod_changed;
    int32_t tread_reverse; // per model: 1 scrolls the tread backwards
    int32_t tread_st_count;
    float *tread_st[SNSHIP_TREAD_ST_MAX]; // first texture coordinates of the tread's distinct vertices
    float tread_speed;
    int32_t sheet_frame[2]; // 0..3
    EASObject *plume;       // the script object that draws the sled's snow plume

    sncol_t collision;
    ai_record *ai;
    int32_t mode;
    float camera_distance2;
    float reference_distance2;

    hobj_t hobj;
    LodTable lod_table; // entries' data: snship_model_set_t
    int32_t lod;        // -1 before the first set-up

    snship_skeleton_t skeleton;

    int32_t body_index;
    int32_t base_lod;
    int32_t lod_request;
    int32_t sector; // -1 none
    int32_t control_running;
    int32_t path_index;     // current path point
    int32_t path_direction; // below 1 one way round the track, 1 or more the other
    int32_t track_progress; // last path point passed, -1 before the first
    int32_t finish_time;    // race clock at the end path point, 0 before
    int32_t flash_total;
    int32_t flash_count;
    int32_t recovery_timer;
    int32_t frames_on_path;
    int32_t place;        // among all racers, 1 the leader, 0 unranked
    int32_t player_place; // among the players
    int32_t rider_hide;
    int32_t sector_list; // which visible-sector list the sled reads
    int32_t camera_sign; // 1 or -1
    int32_t camera_hold; // 1 holds the race camera's in-air count at 0
    int32_t object_count;
    GeolibObject *object_geometry[SNSHIP_MAX_OBJECTS];
    Vector object_box[SNSHIP_MAX_OBJECTS][8];

    int32_t boost_level;     // the thrusters' 0..5
    float thruster_angle;    // degrees, added to each flame's turn
    float thruster_height;   // raises the flames
    spew_t side_spew[2];
    spew_t trail_spew; // 32 points
    spew_t tread_spew[2];
    trail_t trail;
    snsheet_t sheet[2];
    snshadow_t shadow;
    int32_t shield_time; // frames, 0..720
    snshield_t shield;
    headlight_t headlight;
    snship_attributes_t attributes;
    int32_t power_boost;
    int32_t physics_word;
};

// Null (with an assertion) outside 0..11.
snow_ship_t *snship_get_ship(int32_t entity);
int32_t snship_get_local_ship();
int32_t snship_get_num_ships();
void snship_set_view_ship(int32_t entity);
int32_t snship_get_view_ship();

void snship_init_skeletons();
void snship_load();
snship_model_set_t *snship_find_model_set(const char *name); // ignoring case; null if none
void snship_init();
void snship_start_data_proc();
int snship_setup(int32_t entity, int32_t type, int32_t model);
void snship_create(int32_t entity, const Vector *place, float heading, int32_t entity2);
void snship_remove();
void snship_set_lod(snow_ship_t *ship, int32_t lod);

// The snow plume's script-object callback ("PLUME_CALLBACK").
struct EASCallbackObject;
void snship_plume_callback(int32_t message, EASCallbackObject *object);

void snship_attribute_setup(snow_ship_t *ship);
int snattrib_get_rider_attributes(int32_t index, snship_attributes_t *attributes);
int snattrib_get_sled_attributes(int32_t index, snship_attributes_t *attributes);

void snship_setup_draw_states(GameDrawState *body, GameDrawState *windshield);
// The models' state: the texture times the local colour (`colour_local`), alpha blended, back
// faces culled, table fog.
void snship_textured_draw_state(GameDrawState *s, uint32_t colour_local);
void snship_assign_draw_states_to_ship_hobj(hobj_t *hobj, const GameDrawState *body, const GameDrawState *windshield);
int snship_setup_display_hobj(hobj_t *hobj, int32_t model);

// Where a sled of the model stands in the skeleton tables, for the kit writer too.
struct snship_joint_place_t {
    const char *name;
    float offset[3];
    int32_t parent; // -1 for the root
};
extern const snship_joint_place_t snship_joint_places[SNSHIP_PARTS];
// The model files at start-up, in load order; null-terminated.
extern const char *const snship_model_files[];
extern const float snship_start_grid[MAX_ENTITIES][4]; // x, y, z, heading
