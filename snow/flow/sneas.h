// Scene scripts: "gscript.txt" and the track's "easlvl<n>.txt", read twice. Pass 1 (race load)
// loads the scene files the scripts name; pass 2 (race set-up) builds the objects, lights and
// path points from their blocks.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "sneascb.h"
#include "sneaspp.h"

#define SNEAS_GLOBAL_SCRIPT "gscript.txt"
#define SNEAS_TRACK_SCRIPT "easlvl%d.txt" // track index + 1
#define MAX_LINE_SIZE 1024                // a line holds at most 1023 characters
#define SNEAS_NAME_SIZE 32                // names and tokens: 31 characters
#define SNEAS_MAX_FILES 256
#define SNEAS_DEFINE_SIZE 128 // macro names and values: 127 characters
#define SNEAS_KEYWORDS 82
#define SNEAS_PASS1_KEYWORDS 3
#define SNEAS_MAX_NESTING 16 // SCRIPT files within SCRIPT files
#define SNEAS_SEQUENCE_SIZE 256
#define SNEAS_SEQUENCE_VALUES 255 // the last entry is kept for the end mark
#define SNEAS_CALLBACK_VALUES 16
#define SNEAS_UNSET -1000000.0f // a colour or strength entry the script did not set
#define SNEAS_MAX_HITS 32

enum { EAS_MOTION_NORMAL, EAS_MOTION_REACTION, EAS_MOTION_SETS };
enum { EAS_LINK_NONE = 0, EAS_LINK_ABSOLUTE = 2, EAS_LINK_RELATIVE = 3 };

// One motion set of a block: the normal one, or the one after REACTION_SET.
struct EASMotionSet {
    float rotation[3];
    float drotation[3];
    int32_t delay;
    char path_main[SNEAS_NAME_SIZE];
    char path_up[SNEAS_NAME_SIZE];
    int32_t path_align, path_loop, path_reset, path_speed, path_smooth, path_abs;
    int32_t flipbook_start, flipbook_speed, flipbook_loop, flipbook_reverse, flipbook_b_and_f;
    int32_t flipbook_sequence[SNEAS_SEQUENCE_SIZE]; // ended by -1
    int32_t alpha_loop, alpha_speed;
    float alpha_sequence[SNEAS_SEQUENCE_SIZE]; // ended by -1.0
    int32_t scale_loop, scale_speed;
    float scale_sequence[SNEAS_SEQUENCE_SIZE]; // ended by -1.0
    int32_t light_color_speed, light_color_smooth, light_color_rand, light_color_loop;
    float light_color_min_rand[3], light_color_max_rand[3];
    float light_color_sequence[3][SNEAS_SEQUENCE_SIZE]; // red, green, blue; unset SNEAS_UNSET
    int32_t light_strength_speed, light_strength_smooth, light_strength_rand, light_strength_loop;
    float light_strength_min_rand, light_strength_max_rand;
    float light_strength_sequence[SNEAS_SEQUENCE_SIZE]; // unset SNEAS_UNSET
};

// What the lines between START and END fill; END hands it to the block's kind function.
struct EASScriptBlock {
    char geometry[SNEAS_NAME_SIZE];
    char id[SNEAS_NAME_SIZE];
    char parent_id[SNEAS_NAME_SIZE];
    int32_t parent_link; // EAS_LINK_*
    int32_t dummy;
    int32_t object_class; // 0, 2..6
    char locators[SNEAS_NAME_SIZE];
    int32_t use_locators;

    int32_t face_camera, face_camera_no_y;
    int32_t draw_order;
    int32_t draw_bright;
    int32_t light_vertex, light_static, light_dynamic_point, light_dynamic_vertex;

    EASCallback callback;
    int32_t has_int_data;
    int32_t int_data[SNEAS_CALLBACK_VALUES];
    int32_t has_float_data;
    float float_data[SNEAS_CALLBACK_VALUES];
    int32_t has_string;
    char string[SNEAS_NAME_SIZE];

    float color[3];
    float strength; // also the initial scale
    float alpha;
    float init_drotation[3];
    float inner_radius, outer_radius;

    int32_t reaction_set; // also steers the motion keywords into the reaction set
    float reaction_radius;
    int32_t reaction_life; // -1 endless
    int32_t reaction_reset;
    char reaction_static_geometry[SNEAS_NAME_SIZE];
    char reaction_dynamic_geometry[SNEAS_NAME_SIZE];

    EASMotionSet motion[EAS_MOTION_SETS];

    EASPathpoint pathpoint; // group and point -1 until given
};

// A block kind: called with SNEAS_KIND_OPEN (block null) at START, SNEAS_KIND_REOPEN when
// START finds its block still open, SNEAS_KIND_CLOSE with the filled record at END. The reader
// does not use the result.
enum { SNEAS_KIND_REOPEN = -1, SNEAS_KIND_OPEN = 0, SNEAS_KIND_CLOSE = 1 };
typedef int32_t (*EASKindFunction)(int32_t call, EASScriptBlock *block);

// Sees every call of a kind function just before the kind does; tests watch the reader with it.
typedef void (*EASKindObserver)(EASKindFunction kind, int32_t call, const EASScriptBlock *block);
void sneas_set_kind_observer(EASKindObserver observer); // null: none

void sneas_load();         // pass 1 for the current track
void sneas_init();         // pass 2
void sneas_unload_files(); // frees the scene files pass 1 loaded
void sneas_kill();         // removes the path points, lights and objects

int32_t sneas_parse_script(const char *name, int32_t pass1); // 1 when the whole file was accepted
int32_t sneas_parse_line(const char *line, const char *file);
void sneas_add_file(const char *name);
void sneas_add_define(const char *name, const char *value);

int32_t sneas_get_file_count(); // scene files in the directory
int32_t sneas_get_define_count();

// Objects near the sector that a point at `position` hits; the asking class (0..6) tells who
// asks. Each hit object's callback record goes into `hits` (at most SNEAS_MAX_HITS); gives
// their number.
int32_t sneas_collide_EASObjects(int32_t sector, const Vector *position, int32_t asking_class, void *asker,
                                 void **hits);
