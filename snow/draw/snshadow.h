// Blob shadows of sleds and riders: a flat geometry laid on the ground under each, turned to the
// ground's slope and the sled's heading, drawn half transparent.
#pragma once
#include <cstdint>

#include "drstate.h"
#include "gamelib_types.h"
#include "objlib.h"

#define SNSHADOW_ID 1305
#define SNSHADOW_DRAW_ORDER 303
#define SNSHADOW_PROCESS_CLASS 2008
#define SNSHADOW_PLAYER_GEOMETRY "pshd"
#define SNSHADOW_ALPHA 127
#define SNSHADOW_FADE_STEP 6

struct snow_ship_t;
struct player_object;

// The sled's shadow, in the sled record.
struct snshadow_t {
    ObjlibObject object;
    GameDrawState *draw_state;
    Matrix matrix;
    Vector prev_normal; // the shadow's up of the last update
};

// The rider's shadow, in the rider record.
struct snshadow_player_t {
    ObjlibObject object;
    GameDrawState *draw_state;
    Matrix matrix;
    int32_t fade; // alpha, 0..127
};

void snshadow_create(const char *geometry, snow_ship_t *ship);
void snshadow_create_player_shadow(player_object *player);
// Both end the shadow processes and remove every shadow, of sleds and riders alike.
void snshadow_remove();
void snshadow_remove_player_shadow();
void snshadow_update(snow_ship_t *ship);        // a local sled or a drone
void snshadow_update_remote(snow_ship_t *ship); // a linked remote sled: no spin or tilts
void snshadow_offset(snow_ship_t *ship, float dx, float dy, float dz);
void snshadow_reset_player_shadow(player_object *player);
void snshadow_hide_player_shadow(player_object *player);
void snshadow_place_player_shadow(player_object *player, const Vector *normal, const Vector *point);
