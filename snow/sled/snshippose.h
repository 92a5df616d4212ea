// Sled part poses: the processes that move skis, body and tread each frame, the part callbacks
// that feed the sled's snow effects from the parts' world matrices, the snow plume's
// script-object callback and the break-up of a sled into flying pieces. Each process runs its
// step once a frame over a small state record; tests call the begins and steps directly.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

struct snow_ship_t;
struct hobj_t;
struct GeolibObject;

#define SNSHIP_POSE_SKI_OFFSETS 5
#define SNSHIP_POSE_TREAD_JITTERS 15

extern const float snship_ski_offsets[SNSHIP_POSE_SKI_OFFSETS];
extern const float snship_tread_jitters[SNSHIP_POSE_TREAD_JITTERS];

// Suspension phases of the skis and wheel phases of the tread.
enum {
    SNSHIP_POSE_REST = 0,
    SNSHIP_POSE_RISE = 1,   // skis droop, the wheel spins up
    SNSHIP_POSE_HOLD = 2,
    SNSHIP_POSE_SETTLE = 3, // after a landing
    SNSHIP_POSE_RECOIL = 4, // the wheel's swing back after a landing
};

struct snship_skis_state_t {
    float steer;        // eased toward the target
    float left, right;  // suspension offsets along the up axis
    int32_t left_index, right_index; // into the offset table
    int32_t phase;
    int32_t prev_ride;
};

struct snship_body_state_t {
    int32_t prev_ride;
};

struct snship_tread_state_t {
    float angle; // wheel turn, x -17 degrees
    float rate;
    int32_t jitter_index;
    int32_t phase;
    int32_t prev_ride;
};

// Begins check the part indices (assertion, then 0) and hang the part callbacks.
int snship_skis_begin(snow_ship_t *ship, snship_skis_state_t *state);
void snship_skis_step(snow_ship_t *ship, snship_skis_state_t *state);
int snship_body_begin(snow_ship_t *ship, snship_body_state_t *state);
void snship_body_step(snow_ship_t *ship, snship_body_state_t *state);
int snship_tread_begin(snow_ship_t *ship, snship_tread_state_t *state);
void snship_tread_step(snow_ship_t *ship, snship_tread_state_t *state);

// Process entries ("skisproc", "bodyproc", "treadproc"): argument the sled.
void snship_skis_proc(intptr_t *args);
void snship_body_proc(intptr_t *args);
void snship_tread_proc(intptr_t *args);

// The tread list: the first texture coordinate of every distinct vertex of the tread polygons.
void snship_create_tread_st_list(snow_ship_t *ship, GeolibObject *geometry);
void snship_add_to_st_list(float **list, int32_t *count, int32_t max_count, float *entry);

// Part callbacks, run as the sled's matrices are made: the record's second word is the sled.
void snship_right_ski_callback(hobj_t *hobj, int piece, void *pair);
void snship_left_ski_callback(hobj_t *hobj, int piece, void *pair);
void snship_body_callback(hobj_t *hobj, int piece, void *pair);
void snship_handle_callback(hobj_t *hobj, int piece, void *pair);
void snship_tread_callback(hobj_t *hobj, int piece, void *pair);
// 0 on snow (the caller goes on with the snow effects), else 1 after the other surface's effects.
int snship_ski_surface_effects(snow_ship_t *ship, const Matrix *m, const Vector *p);
int snship_tread_surface_effects(snow_ship_t *ship, const Matrix *m, const Vector *p);

// Breaks the sled into one flying piece per object (a rider's wipeout).
void snship_explode(snow_ship_t *ship);
// The ground under a flying piece, less its lowest corner; `user` is its 8 box corners.
float snship_explosion_ground_height(float x, float y, float z, intptr_t user);

float snship_poly_max_x(const GeolibObject *geometry, int polygon);
void snship_sort_polys(GeolibObject *geometry);
