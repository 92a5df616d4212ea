// Script lights: the CREATE_LIGHT blocks of the scene scripts. Each block puts a point light of
// the lighting library at every triangle of its locator object; the process "eascl" steps their
// colour and strength sequences every frame and, for a light with a parent, carries it along
// with a dummy script object.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "light.h"
#include "sneas.h"

#define MAX_EAS_LIGHTS 64
#define SNEASCL_CLASS 2011

struct EASCallbackObject;

// One of the two animation sets of a light: the normal one and the reaction one.
struct EASLightSet {
    int32_t color_speed, color_count, color_rand, color_smooth, color_loop;
    int32_t color_pos[3];
    float color_min[3], color_max[3];
    float color_sequence[3][SNEAS_SEQUENCE_SIZE]; // unset SNEAS_UNSET
    int32_t strength_speed, strength_count, strength_rand, strength_smooth, strength_loop, strength_pos;
    float strength_min, strength_max;
    float strength_sequence[SNEAS_SEQUENCE_SIZE];
};

struct EASLight {
    char id[SNEAS_NAME_SIZE];
    char parent_id[SNEAS_NAME_SIZE]; // the carrier's id when it has one
    int32_t carrier_index;           // which of the carriers of that id
    LightingGroup *group;
    EASCallbackObject *carrier;
    int32_t state; // the carrier's reaction message; 2 to be removed, 3 removed or unused
    int32_t sector; // -1 not yet known
    int32_t has_reaction;
    Vector position, previous_position;
    Vector base_color, color, previous_color;
    float base_strength, strength, previous_strength;
    EASLightSet set[EAS_MOTION_SETS];
    Vector from_color, to_color;     // the colour step's previous and target values
    float from_strength, to_strength;
};

int32_t sneascl_kind(int32_t call, EASScriptBlock *block); // the CREATE_LIGHT kind
void sneascl_init();
void sneascl_kill();
void sneascl_patch_EASLights(); // binds each light to its carrier object
void sneascl_add_EASLight(EASScriptBlock *block);
void sneascl_proc(intptr_t *args); // "eascl"
void sneascl_update_light(EASLight *light); // one frame of one light

int32_t sneascl_get_count();
EASLight *sneascl_get_light(int32_t index); // null outside the lights made
// The vertex opposite the shortest edge of a triangle.
Vector sneascl_light_vertex(const Vector *a, const Vector *b, const Vector *c);
