// Thrusters: the boost flames behind a sled, flaring, burning and dying down by the boost level
// the sled code sets, with the smoke and sparks thrown from them.
#pragma once
#include <cstdint>

#include "drstate.h"
#include "gamelib_types.h"
#include "geolib.h"
#include "objlib.h"

#define SNTHRUST_CLASS 2063
#define SNTHRUST_DRAW_ID 1317
#define SNTHRUST_DRAW_ORDER 1001
#define SNTHRUST_MODELS 8
#define SNTHRUST_LEVELS 6
#define SNTHRUST_MAX_FLAMES 6
#define SNTHRUST_IDLE 5 // the level a sled starts at and every boost ends in

struct snow_ship_t;
struct thruster_flame_t;
typedef void (*thruster_emitter_t)(thruster_flame_t *flame, snow_ship_t *ship);

struct thruster_level_t {
    int32_t frames; // how long the change runs
    float length_from, length_to;
    float width_from, width_to;
    float alpha_from, alpha_to;
    thruster_emitter_t emitter; // may be null
};

struct thruster_def_t {
    char name[32]; // prefix of the flame geometry
    int32_t num_flames;
    float spin_range;    // degrees
    float length_jitter; // +-
    float width_jitter;  // shrink only
    thruster_level_t levels[SNTHRUST_LEVELS];
    GeolibObjectList *geom_list; // made by snthrust_init
    int32_t geom_count;
    int32_t additive;
};

struct thruster_flame_t {
    Vector local_position;
    Matrix local_matrix;
    ObjlibObject object;
    GameDrawState draw_state;
    Vector emit_point; // world position the particles start from
    int32_t countdown;
    float length, width, alpha;
    const thruster_def_t *def;
    const thruster_level_t *level; // null until the first change
    float scale;                   // particle size factor
};

extern thruster_def_t thruster_defs[SNTHRUST_MODELS];

void snthrust_init();
void snthrust_exit();
void snthrust_create(snow_ship_t *ship);
void snthrust_set_boost(snow_ship_t *ship, int32_t level); // negative or above 5 stores 5
void snthrust_proc(intptr_t *args);
// The flames of an entity's thruster (SNTHRUST_MAX_FLAMES of them), for tests and tools.
thruster_flame_t *snthrust_get_flames(int32_t entity);

void thruster_emit_smoke_1(thruster_flame_t *flame, snow_ship_t *ship);
void thruster_emit_smoke_2(thruster_flame_t *flame, snow_ship_t *ship);
void thruster_emit_smoke_3(thruster_flame_t *flame, snow_ship_t *ship);
void thruster_emit_smoke_4(thruster_flame_t *flame, snow_ship_t *ship);
void thruster_emit_smoke_5(thruster_flame_t *flame, snow_ship_t *ship);
void thruster_emit_smoke_6(thruster_flame_t *flame, snow_ship_t *ship);
void thruster_emit_smoke_7(thruster_flame_t *flame, snow_ship_t *ship);
void thruster_emit_sparks(thruster_flame_t *flame, snow_ship_t *ship);
