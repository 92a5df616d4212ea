// The 20 race tracks: scene file, path, sector lists, end point and time of each, what each
// sets up when a race begins, and the animated ramp textures.
#pragma once
#include <cstdint>

#define MAX_TRACKS 20
#define TRACK_OBJECT_ID 1301
#define TRACK_RAMP_CLASS 2054
#define TRACK_ZONE_CLASS 2055
#define TRACK_RAMP_TEXTURES 6

struct track_info_t {
    const char *scene; // scene file
    const char *path;
    int32_t sector_index;   // sector lists of the track
    int32_t end_path_point; // a sled there has finished
    int32_t level_time;     // ms: the race clock's default
};
extern const track_info_t track_table[MAX_TRACKS];
extern const char *const track_ramp_textures[TRACK_RAMP_TEXTURES];

void track_load_all(int32_t track);
void track_unload_all(int32_t track);
void track_create(int32_t track);
void track_setup_common(int32_t track);
void track_destroy();
int32_t track_get_end_path_point(int32_t track); // 0 for a bad track
void track_load_ramp_textures();
void track_unload_visual_textures(int32_t track);

// The zone processes, one per kind of place: each is given its ambient block, plays its sound
// call on the block's track slot and follows the block's volume while it plays.
void track_gondola_proc(intptr_t *args);
void track_furnicular_proc(intptr_t *args);
void track_water_proc(intptr_t *args);
void track_wind_proc(intptr_t *args);
void track_flare_proc(intptr_t *args);
void track_ghost_proc(intptr_t *args);
