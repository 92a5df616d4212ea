// The sample scene scripts: "gscript.txt", and for each track "easlvl<n>.txt" with its path
// points in "easpt<n>.txt" (read through SCRIPT) and its scenery file "SCN<n>.MIF" (LOAD):
// objects with flipbooks and behaviour callbacks, a snow plume object for each sled, water and mist whose textures slide, lights
// with and without a carrier (two coloured falloff pools on the start grid, one pulsing), and
// path points of fog (group 1), checkpoints (2), weather (3) and headlights (4).
#pragma once
#include <string>

#include "mkscene.h"

#define MKSCRIPT_FILES 1       // scene files each track's scripts LOAD
#define MKSCRIPT_PATHPOINTS 11 // path points of each track
#define MKSCRIPT_OBJECT_BLOCKS 3
#define MKSCRIPT_LIGHT_BLOCKS 4
#define MKSCRIPT_CHECKPOINTS 3
#define MKSCRIPT_PLUMES 12 // one snow plume a sled
#define MKSCRIPT_PLUME_PUFFS 6
// Two flags, the sign, the two carriers of the lanterns, the plumes; and the mist's.
#define MKSCRIPT_OBJECTS (5 + MKSCRIPT_PLUMES)
#define MKSCRIPT_LIGHTS 7  // three lamps, two lanterns, the steady and the pulsing pool of the grid
#define MKSCRIPT_CALLBACK_TESTS 2 // the flags

// The weather path points of every track (group 3): the path vertex, then density, opacity,
// fall speed, drift speed and flake size.
struct mkscript_weather_t {
    int point;
    float values[5];
};
#define MKSCRIPT_WEATHER_POINTS 3
extern const mkscript_weather_t mkscript_weather[MKSCRIPT_WEATHER_POINTS];

std::string mkscript_global_text();
std::string mkscript_track_text(int track);      // "easlvl<n>.txt"
std::string mkscript_pathpoint_text(int track);  // "easpt<n>.txt"
mkscene_bytes mkscript_scenery(int track);       // "SCN<n>.MIF"
// A good driver's average along a sample track, in units a second: the self-driving sled of
// cycle mode, its wheel wandering, makes about 65 to 75, half throttle about 39.
#define MKSCRIPT_GOOD_SPEED 60.0f
int mkscript_checkpoint(int track, int k);       // the path index of checkpoint k (0 .. 2)
// Its bonus: what a good driver needs for the stretch after it, plus the track's spare seconds.
int mkscript_checkpoint_bonus(int track, int k);
// The track's spare seconds a checkpoint: from the first track's (the most forgiving) down to the
// last one's.
#define MKSCRIPT_SPARE_FIRST 5
#define MKSCRIPT_SPARE_LAST 3
int mkscript_checkpoint_spare(int track);
// Objects of the track's sliding-texture geometry, every one the mist module animates (track
// indices 1, 3, 4, 6 and 7; "mist1" to "mist6" shown by "mist_id1" to "mist_id6"), one block and
// one object each.
int mkscript_mist_objects(int track);
// Behaviour objects of the track, one block each: crates and a hut on track index 4, ice, smoke,
// haze and a bobbing buoy on track index 1; the breakables with their pieces.
int mkscript_behaviour_objects(int track);

bool mkscript_write_all(const std::string &game_folder);
