// Sled physics: the per-sled parameter block and ground state, the three per-frame stages
// (velocity, ground, integration), the ground probe, impulses, spin and boost time.
#pragma once
#include <cstdint>

#include "col.h"
#include "gamelib_types.h"

struct GridPoly;
struct snow_ship_t;

#define SNPHYSIC_PARAM_SETS 5
#define SNPHYSIC_FRAME_MS 16.66667f
#define SNPHYSIC_BOOST_CAP_MS 8000.0f
#define SNPHYSIC_JUMP_ARMED 60 // a jump timer of 60 takes off at once

// The 35-word parameter block of a sled; comments give the word numbers.
struct snphysic_params_t {
    float base_top_speed;  // 0: units a frame
    float ramp_up;         // 1
    float ramp_down;       // 2
    float turn_limit;      // 3: read by the turn control
    float turn_step;       // 4: read by the turn control
    float air_gravity;     // 5: fall a frame
    float drag;            // 6: ground drag
    float carve1;          // 7
    float carve2;          // 8
    float contact[5];      // 9-13: sled-to-sled parameters
    float word14, word15;  // 14, 15
    int32_t word16;        // 16: 1000
    float word17, word18;  // 17, 18
    float steer_response;  // 19: read by the turn control
    float turn_sharpness;  // 20: read by the turn control
    float boost_ms;        // 21: boost time left
    float boost_elapsed;   // 22: ms
    float boost_mult;      // 23: current boost multiplier
    float boost_target;    // 24: target boost multiplier
    float word25;          // 25
    float catch_up;        // 26: drone catch-up factor, written by the drone AI
    float catch_up_target; // 27: where the drone AI moves word 26
    float word28;          // 28
    float speed_mult;      // 29
    float top_speed;       // 30
    float top_speed_recip; // 31
    float ramp_up_unit;    // 32: word 1 / word 0
    float ramp_down_unit;  // 33: word 2 / word 0
    float air_factor;      // 34: 1.0 on the ground, up to 2.0 in the air
};
static_assert(sizeof(snphysic_params_t) == 35 * 4, "the parameter block is 35 words");

// Vertical states (and the sled's airborne state).
enum { SNPHYSIC_GROUND = 0, SNPHYSIC_AIR = 1, SNPHYSIC_LANDING = 2 };

#define SNPHYSIC_LANDED 4u // landing flags and state flags: just landed

// The ground and vertical state of a sled.
struct snphysic_state_t {
    int32_t vert_state;
    uint32_t landing_flags;
    int32_t surface_kind, prev_surface_kind;
    int32_t spare[2]; // -1
    int32_t countdown;
    Vector probe_offset; // sled space
    Vector ground_point; // x, z the probe point, y the ground height
    Vector normal, prev_normal;
    float h1, h2; // the last two probe heights, h1 the newer
    float vert_vy, vert_y;
    float wobble_offset, wobble_phase, wobble_rate, wobble_amplitude, wobble_damping; // ground bounce
    float smoothing;                                                                  // landing-smoothing weight 0..1
};

// One slot of the impulse list, 7 words.
enum { SNPHYSIC_PUSH = 0, SNPHYSIC_DRIVE = 1 };
struct snphysic_impulse_t {
    int32_t kind;     // SNPHYSIC_PUSH adds to the velocity, SNPHYSIC_DRIVE takes over the drive direction
    int32_t age;      // frames
    Vector direction; // y is kept, not used
    float weight;     // free when exactly 0.0
    float decay;      // taken off the weight's magnitude a frame
};

// A damped sine on an attitude angle: 65 x sin(phase) x amplitude degrees.
struct snphysic_swing_t {
    float amplitude, decay, phase, rate;
};

// A driven attitude channel (a track object that carries the sled).
struct snphysic_driven_t {
    float angle, rate, damping;
    int32_t turns;
};

// The rider's animation of the sled: its last values and the blend-out weight.
struct snphysic_sled_anim_t {
    int32_t active;
    float blend; // 1.0 falling to 0 after the animation stops
    Quaternion rotation;
    Vector scale, translation;
};

// State flag bits of the sled record the physics reads and sets.
#define SNPHYSIC_FLAG_LANDED 0x4u
#define SNPHYSIC_FLAG_GROUNDED 0x20u
#define SNPHYSIC_FLAG_YAW_WOBBLE 0x40u
#define SNPHYSIC_FLAG_HOP 0x80u
#define SNPHYSIC_FLAG_LANDING_ROLL 0x100u
#define SNPHYSIC_FLAG_DRIVEN_YAW 0x8000u
#define SNPHYSIC_FLAG_DRIVEN_PITCH 0x10000u
#define SNPHYSIC_FLAG_DRIVEN_ROLL 0x20000u

// What a probe found: the hit's normal, surface kind 0..6, flag word and packed colour.
struct snphysic_surface_t {
    Vector normal;
    int32_t kind;
    uint32_t flags;
    uint32_t color; // 0xRRGGBB
};

void snphysic_init_physics(snphysic_params_t *params, int32_t entity, int32_t type);
void snphysic_init_state(snphysic_state_t *state, const Vector *start);

void snphysic_velocity_stage(snow_ship_t *ship);
void snphysic_ground_stage(snow_ship_t *ship);
void snphysic_integrate(snow_ship_t *ship);
void snphysic_update_velocity_parameters(snow_ship_t *ship);
// Forward, side and up (and their previous copies and the matrix) along the heading, level.
void snphysic_face_heading(snow_ship_t *ship);
// Puts the vertical machine on the ground at the sled's new height (after a reset).
void snphysic_reset(snow_ship_t *ship, float height);

// The floor below (x, start height, z): non-zero when found; then point->y is the ground height.
int snphysic_probe_ground(Vector *point, int32_t *surface_kind, Vector *normal, float start_height);
int snphysic_probe_ground(const Vector *point, Vector *hit, snphysic_surface_t *surface, float start_height);
// A grid polygon as a collision triangle: corners and normal copied into vectors the triangle
// points at, so the record is used where it was filled, never copied.
struct snphysic_poly_triangle_t {
    Vector v[3], normal;
    ColTriangle tri;
};
void snphysic_poly_triangle(const GridPoly *poly, snphysic_poly_triangle_t *out);
// The colour under the sled at its own last successful probe.
uint32_t snphysic_get_ground_color(const snow_ship_t *ship);
int32_t snphysic_surface_kind(uint32_t flags);
// Degrees from +z toward +x of a direction's x/z part; the given heading when it has none.
float snphysic_heading(const Vector *direction, float heading);

void snphysic_add_impulse(snow_ship_t *ship, const snphysic_impulse_t *impulse);
void snphysic_clear_impulses(snow_ship_t *ship);
int snphysic_apply_spin(snow_ship_t *ship);
void snphysic_add_spin(snow_ship_t *ship, float offset);
float snphysic_reflect_vector(const Vector *d, const Vector *n, Vector *out);
void snphysic_add_boost_time(snow_ship_t *ship, float milliseconds);
void snphysic_set_ship_driven(snow_ship_t *ship, float rate, float damping, int32_t turns);
