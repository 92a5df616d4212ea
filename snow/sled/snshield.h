// The sled shield: the shield time a sled carries, the two flickering shells drawn around it while
// it lasts, and the short impact flash of a hit, with sparks thrown toward the attacker.
#pragma once
#include <cstdint>

#include "drstate.h"
#include "gamelib_types.h"
#include "objlib.h"

struct snow_ship_t;

#define SNSHIELD_MAX_TIME 720
#define SNSHIELD_PICKUP_TIME 600
#define SNSHIELD_IMPACT_FRAMES 15
#define SNSHIELD_DRAW_ID 1315
#define SNSHIELD_SHELL_ORDER 507
#define SNSHIELD_FLASH_ORDER 508
#define SNSHIELD_PROCESS_CLASS 2021
#define SNSHIELD_SPARKS 24
#define SNSHIELD_EMPTY_CALL 46

enum { SNSHIELD_SHELL1, SNSHIELD_SHELL2, SNSHIELD_FLASH, SNSHIELD_OBJECTS };

// In the sled record, beside its shield time.
struct snshield_t {
    int32_t impact; // frames left of the impact flash, 0..15
    ObjlibObject object[SNSHIELD_OBJECTS];
    GameDrawState draw_state[SNSHIELD_OBJECTS];
};

void snshield_init(); // level start: the geometries
void snshield_create(snow_ship_t *ship);
void snshield_update(snow_ship_t *ship); // once a frame per sled
void snshield_new_frame();               // once a frame before the sleds
void snshield_add_time(snow_ship_t *ship, int32_t frames);
void snshield_sub_time(snow_ship_t *ship, int32_t frames);
void snshield_hit(snow_ship_t *ship, const Vector *source); // source may be null
void snshield_exit();
// White with the flicker alpha of this much shield time.
uint32_t snshield_colour(int32_t time);
