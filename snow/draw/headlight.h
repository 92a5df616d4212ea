// Headlights and tail lights: a wash texture laid once more over the track polygons under each
// sled's light footprint, and a glowing tail-light object, both faded by distance and flickering
// with speed. Lights are switched on by path points of kind 4 or GAME_FORCE_HEADLIGHT_ON.
#pragma once
#include <cstdint>

#include "drstate.h"
#include "gamelib_types.h"
#include "objlib.h"

#define HEADLIGHT_ID 1306
#define HEADLIGHT_WASH_ORDER 304
#define HEADLIGHT_TAIL_ORDER 501
#define HEADLIGHT_PATHPOINT_KIND 4
#define HEADLIGHT_RANGE 50.0f
#define HEADLIGHT_MAX_RANGE 200.0f

struct snow_ship_t;
struct EASPathpoint;

struct headlight_t {
    int32_t on;
    PexaHandle draw_object; // the "headtrak" wash callback
    int32_t has_tail;
    ObjlibObject tail;
    GameDrawState tail_state;
    snow_ship_t *ship;
    float intensity; // 0..1
    float range;     // footprint length ahead
    Matrix matrix;   // the sled's, refreshed every frame
};

void headlight_init();
void headlight_load(); // race data: "taillite" and the wash texture
void headlight_unload();
void headlight_start(); // race set-up: the wash draw state
void headlight_stop();
void headlight_create(snow_ship_t *ship, const char *tail_geometry, uint32_t tail_color);
void headlight_set_from_pathpoint(snow_ship_t *ship, int32_t index);
void headlight_update(snow_ship_t *ship, const ObjlibObject *body_object);
void headlight_remove(snow_ship_t *ship);

// The wash's draw callback; data is the sled.
void headlight_draw_track(void *data);

// Pieces of the above, for their callers and tests.
float headlight_tail_fade(float distance);                   // 1 to 10, 0 from 100
float headlight_wash_intensity(float intensity, float distance); // full to 30, 0 past 150
float headlight_flicker_limit(const snow_ship_t *ship);      // half the last frame's move, at most 0.25
// Intensity and range from a kind-4 path point; none leaves both.
void headlight_apply_pathpoint(headlight_t *hl, const EASPathpoint *p);
// World to light space: u across 0.5..255.5 over the footprint's width, v along it from 0.25 R
// behind to R ahead, h the height above the sled's plane. 0 when the sled matrix has no inverse.
int headlight_light_matrix(const Matrix *sled, float range, Matrix *out);
