// Power-ups: floating, spinning pick-ups laid along the track from the track's layout file, with
// their models from the shared power-up geometry file. A sled that touches one takes its reward;
// trick awards make more spring out of the special locators. The drone AI reads the records.
#pragma once
#include <cstdint>

#include "col.h"
#include "drstate.h"
#include "gamelib_types.h"
#include "geolib.h"
#include "lod.h"
#include "objlib.h"

struct snow_ship_t;

#define MAX_PUPS 128 // at most MAX_PUPS - 1 exist
#define SNPUP_KINDS 7
#define SNPUP_MAX_SPECIAL 32
#define SNPUP_SPECIAL_KINDS 5
#define SNPUP_LAYOUT_TRACKS 8
#define SNPUP_PROCESS_CLASS 2009
#define SNPUP_DRAW_ID 1307
#define SNPUP_DRAW_ORDER 502
#define SNPUP_RADIUS 4.0f
#define SNPUP_TAKE_FRAMES 20
#define SNPUP_POINTS 100
#define SNPUP_LOD_DISTANCE 200.0f
#define SNPUP_LIFT 3.125f
#define SNPUP_NO_PROBE 0x20000000u // locator triangle flag: the corner stands as it is
#define SNPUP_GEOMETRY_FILE "PUPGEOM"
#define SNPUP_SPECIAL_LOCATOR "pupl_special"

enum { PUP_POWER_BOOST, PUP_SUPER_ATTACK, PUP_ATOMIC_SNOWBALL, PUP_SHIELD, PUP_HEALTH, PUP_TRICK3, PUP_TRICK4 };
enum { PUP_ON_TRACK, PUP_TAKING, PUP_TAKEN, PUP_UNUSED };

// The layout file's locator geometry of each kind (the kit writes them too).
constexpr const char *SNPUP_LOCATORS[SNPUP_KINDS] = {"pupl_b", "pupl_sp", "pupl_as", "pupl_sh",
                                                     "pupl_h", "pupl_t3", "pupl_t4"};

struct pup_type_entry {
    const char *message; // null: none
    const char *prefix;  // of the kind's geometry objects, its levels of detail
    const char *locator; // the layout file's geometry whose triangles place the kind
    int32_t audit;
    int32_t call, volume, pan;
    GeolibObjectList *objects; // finest first; null when the kind has none
    LodTable lod;
};
extern pup_type_entry pup_types[SNPUP_KINDS];

struct pup_record {
    int32_t word0;
    int32_t type;        // -1 empty
    int32_t state;       // PUP_ON_TRACK .. PUP_UNUSED
    uint32_t taken_mask; // bit n: sled n has taken it
    Vector position;
    float base_height;
    int32_t sector; // of the nearest track path vertex, -1 until known
    int32_t taking_count;
    float shrink_rate;
    float scale;
    float spin; // degrees
    float bob;  // degrees
    const Vector *taker;
    Vector taken_offset, taken_drift;
    Vector drop_offset, drop_speed;
    ObjlibObject object;
    ColSphere sphere;
    int32_t lod;
    pup_type_entry *kind;
    int32_t dropping;
    GameDrawState flash_state; // the additive frames of the taking flash
};

struct pup_special_locator {
    int32_t used;
    int32_t vertex; // nearest track path vertex; the table is sorted by it
    Vector point;   // the lowest corner, on the ground
    Vector direction;
    int32_t kinds[SNPUP_SPECIAL_KINDS];
};

void snpup_load();         // the shared geometry, at power-on
void snpup_track_create(); // the current track's layout, at race load
void snpup_unload();
void snpup_init(); // level start
void snpup_exit();
void snpup_step(); // one frame of the "pups" process
// 1 when the sled took a power-up (at most one a call).
int snpup_detect_collision(snow_ship_t *ship);
void snpup_reward(snow_ship_t *ship, pup_record *pup);
void snpup_show_message(int32_t type);
pup_record *snpup_get_pup(int32_t n);
int32_t snpup_get_count();
// Power-ups spring out of the special locator covering the path vertex; gives how many.
int32_t snpup_drop_special(int32_t vertex, int32_t count, snow_ship_t *ship);
int32_t snpup_get_special_count();
pup_special_locator *snpup_get_special(int32_t n); // null outside the table
