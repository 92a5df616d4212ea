// Atomic snowballs: balls thrown by the riders that fly ahead along the ground, home in on a sled
// ahead of the thrower and explode on the first sled, wall or ground they touch.
#pragma once
#include <cstdint>

#include "col.h"
#include "drstate.h"
#include "gamelib_types.h"
#include "objlib.h"

struct snow_ship_t;

#define SNATOMSB_SLOTS 16
#define SNATOMSB_LIFE 240
#define SNATOMSB_PROCESS_CLASS 2019
#define SNATOMSB_DRAW_ID 1314
#define SNATOMSB_DRAW_ORDER 600
#define SNATOMSB_MAX_EMITTERS 100
#define SNATOMSB_NO_GROUND -9999999.0f

enum { MISSILE_TARGET_ALL = 0, MISSILE_TARGET_PLAYERS = 1, MISSILE_TARGET_DRONES = 2, MISSILE_TARGET_NONE = 3 };

struct atomsb_slot {
    int32_t owner; // the thrower's entity
    int32_t life;  // frames left; 0 free
    int32_t path_vertex;
    int32_t sector;
    Vector prev_position;
    Vector position;
    Vector direction; // unit length
    float speed;
    Vector aim_offset; // added to every candidate's position
    int32_t target_mode;
    ColSphere sphere;
    ObjlibObject object;
    GameDrawState draw_state; // additive
};

void snatomsb_init(); // race set-up
void snatomsb_exit();
// 1 when a ball left; 0 when every slot is busy or the race has no balls.
int32_t snatomsb_launch(const Vector *start, const Vector *direction, float speed, int32_t owner);
// Turns the direction toward the chosen sled ahead of the thrower; gives it, or null.
snow_ship_t *snatomsb_home(const Vector *position, Vector *direction, int32_t owner, int32_t path_vertex,
                           int32_t target_mode, const Vector *aim_offset);
float snatomsb_distance_scale(const Vector *point); // effect size by camera distance, 1..2
float snatomsb_ground_height(const Vector *point);  // SNATOMSB_NO_GROUND when none

// One pass of the flight over every slot (the "snatomsb" process runs it once a frame).
void snatomsb_fly();
const atomsb_slot *snatomsb_get_slot(int32_t index); // for tests and tools
int32_t snatomsb_live_flares();
void snatomsb_proc(intptr_t *args);
