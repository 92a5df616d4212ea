// Sled resets: a sled off the course is put back on the nearest path, some points further on,
// on the ground and facing along the path.
#pragma once
#include <cstdint>

struct snow_ship_t;
struct PathInfo;

#define SNRESET_PATH_END 50 // points before a path's end where resets and stuck checks hold back
#define SNRESET_SEARCH 20   // later points tried when the target has no ground under it
#define SNRESET_DRONE_PATHS 8

void snreset_reset_ship(snow_ship_t *ship, int32_t ahead, int32_t clear_speed);
int32_t snreset_near_path_end(const snow_ship_t *ship);
// Of the current path and the drone paths, the one with the vertex nearest the sled; that
// vertex in *index (the sled's path index when no drone path is nearer).
PathInfo *snreset_nearest_drone_path(const snow_ship_t *ship, int32_t *index);
