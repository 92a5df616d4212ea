// 3D explosions: whole geometry objects thrown through the world as debris, each with a random
// start inside a spawn box, falling under gravity and drag onto an optional ground, shrinking
// towards the end of its life; drawn as display objects.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "geolib.h"
#include "objlib.h"

#define EXPLOD3D_MAX_PIECES 256
#define EXPLOD3D_PROCESS_CLASS 301
#define EXPLOD3D_DRAW_ID 303
#define EXPLOD3D_DRAW_ORDER 600
#define EXPLOD3D_MIN_LIFE 15
#define EXPLOD3D_MAX_LIFE 512
#define EXPLOD3D_NO_GROUND -9999999.0f
#define EXPLOD3D_SHRINK_AGE 10 // updates at full scale
#define EXPLOD3D_ANCHORED_MAX_VY 0.4f

typedef float (*explod3d_ground_t)(float x, float ground, float z, intptr_t user);
typedef void (*explod3d_frame_t)(Vector *position, float y, float *z, Vector *velocity, intptr_t user);

struct explod3d_setup_t {
    int32_t min_life; // clamped into 15..512 in place by explod3d_create
    int32_t max_life;
    float scale;
    float scale_decay; // per update once the piece is past its first 10
    Vector center;
    float position_spread;
    Vector base_velocity;
    float velocity_spread;
    float spin_spread; // radians per update
    float ground;      // EXPLOD3D_NO_GROUND: none
    explod3d_ground_t ground_callback;
    intptr_t ground_user;
    float bounce;
    float gravity;
    const Matrix *orientation; // fixed orientation turned by the spins, or null
    float drag;
    explod3d_frame_t frame_callback;
    intptr_t frame_user;
    int32_t vertex_colors;
    const char *name;
};

struct explod3d_piece_t {
    int32_t in_use;
    GeolibObject *object;
    ObjlibObject display; // its own matrix is the piece's matrix
    int32_t life;
    int32_t shrink_start;
    float scale;
    float scale_decay;
    Vector position;
    Vector velocity;
    float angles[3]; // about y, x, z
    float spins[3];
    float random[3]; // whole numbers 1..10
    float ground;
    explod3d_ground_t ground_callback;
    intptr_t ground_user;
    float bounce;
    float gravity;
    float drag;
    const Vector *anchor;
    Vector anchor_offset;
    int32_t fixed_orientation;
    Matrix rotation; // a fixed-orientation piece's turning orientation, unscaled
    explod3d_frame_t frame_callback;
    intptr_t frame_user;
    int32_t vertex_colors;
    const char *setup_name;
};

void explod3d_start();
void explod3d_stop();
// Launches one piece of `object`, following `anchor` when it is not null. Gives 0.
int explod3d_create(explod3d_setup_t *setup, GeolibObject *object, const Vector *anchor);
// The matrix of the piece being updated (from its ground or frame callback), else null.
Matrix *explod3d_get_current_data();

// The piece in slot i, for tests and tools.
const explod3d_piece_t *explod3d_get_piece(int i);

void explod3d_proc(intptr_t *args);
void explod3d_draw_plain(void *data);
void explod3d_draw_vertex_colors(void *data);
