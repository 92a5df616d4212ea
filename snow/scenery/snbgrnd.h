// Track backgrounds: the distant mountains and sky of the track's background scene file, drawn
// round the camera's look-at point and blended towards the fog colour, and the swap of chosen
// background textures for second images, a few rows a frame once a sled passes the track's point.
#pragma once
#include <cstdint>

#include "drstate.h"
#include "geolib.h"
#include "objlib.h"

#define SNBGRND_TRACKS 20
#define SNBGRND_PREFIXES 4
#define MAX_BACKGROUNDS 4
#define MAX_TEX_SUBS 40
#define SNBGRND_CLASS 2007
#define SNBGRND_DISPLAY_ID 1304
#define SNBGRND_DRAW_ORDER 100
#define SNBGRND_ROWS_PER_FRAME 16
#define SNBGRND_HEADER_SIZE 40 // of a substitution file: width at 16, height at 20, format at 36
#define SNBGRND_CLEAR_COLOR 0xFF4270B5u
#define SNBGRND_SLOT_CREATED 3
#define SNBGRND_SLOT_MOVED 2

struct snbgrnd_record_t;
typedef void (*snbgrnd_record_func_t)(const snbgrnd_record_t *record);

struct snbgrnd_record_t {
    const char *file; // null: the default record applies
    const char *prefix[SNBGRND_PREFIXES];
    snbgrnd_record_func_t init;
    snbgrnd_record_func_t free;
    int32_t trigger; // the path point that starts the swap; -1 never
};

struct snbgrnd_slot_t {
    uint32_t flags;
    float angle; // degrees
    float step;  // degrees a frame
    int32_t count;
    ObjlibObject *objs;
};

struct snbgrnd_tex_sub_t {
    int32_t loaded;
    int32_t downloaded;
    int32_t rows; // downloaded so far
    GeolibTexture *texture;
    char texture_name[32];
    char file_name[32];
    uint8_t *data; // the whole file
};

// The four level hooks of the game states, in this order round a race.
void snbgrnd_load(int32_t track); // track index; outside 0..19 the default record
void snbgrnd_init();
void snbgrnd_exit();
void snbgrnd_unload();

void snbgrnd_init_generic(const snbgrnd_record_t *record);
void snbgrnd_check_geometry_for_tex_sub(GeolibObject *geometry);
int snbgrnd_name_qualifies(const char *name); // characters 0-7 as bga01_t3
void snbgrnd_set_fog_enable(int on);
void snbgrnd_set_fog_level(float level);
void snbgrnd_trigger_tex_sub(int32_t index); // each path point the local sled passes

// What the module holds, for its callers' checks and the tests.
const snbgrnd_record_t *snbgrnd_get_table();  // 20 rows, then the default
snbgrnd_tex_sub_t *snbgrnd_get_tex_sub(int index);
int snbgrnd_get_tex_sub_count();
int snbgrnd_get_download_started();
int snbgrnd_get_download_done();
snbgrnd_slot_t *snbgrnd_get_slot(int index);
int snbgrnd_get_slot_count();
GameDrawState *snbgrnd_get_draw_state(); // null outside init .. exit
