// The twenty sample tracks, made by one generator from a seed per track: snow terrain that winds,
// rises and falls and banks in its curves, ramps across it, walls along both sides, the racing
// path, collision grids, scenery, drone paths, sector lists and textures. Each track is laid
// out from z = 0 toward -z, so the start grid (z -15 .. -45) stands on its first sector.
#pragma once
#include <string>

#include "mkscene.h"

#define MKTRACK_COUNT 20
#define MKTRACK_SECTOR_LENGTH 200.0f
#define MKTRACK_HALF_WIDTH 24.0f
// Units a second a track's length allows for the drones' target time (rounded up to whole sectors):
// well below a sled's top speed, so the schedule leaves room for a player who loses some time.
#define MKTRACK_RACE_SPEED 58.0f
#define MKTRACK_PATH_VERTS 1000
#define MKTRACK_DRONE_PATHS 3 // left, middle, right

// Track index 0..19.
float mktrack_length(int track); // along the centre line
int mktrack_sectors(int track);
// "LVL<n>.MIF", n = track + 1; with `sectors` above 0, only that many first sectors (a fixture).
mkscene_bytes mktrack_build(int track, int sectors = 0);
mkscene_bytes mktrack_build_drones(int track); // "AI_LVL<n>.MIF": the drone paths
mkscene_bytes mktrack_build_path(int track);   // "LVL<n>PTH.MIF": the racing path alone, for the viewer
std::string mktrack_sector_text(int track);    // "sectm<n>.h"
// The world point `lift` above the snow at `across` from the centre line, `along` it.
Vector mktrack_point(int track, float across, float along, float lift);
// How far along the centre line vertex `index` of the racing path lies.
float mktrack_path_distance(int track, int index);

bool mktrack_write_sector_files(const std::string &game_folder);
bool mktrack_write_all(const std::string &game_folder);
