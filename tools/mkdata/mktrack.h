// The sample track: a few sectors of snow terrain with a ramp and side walls, its racing path,
// collision grids, scenery objects and textures.
#pragma once
#include <string>

#include "mkscene.h"

#define MKTRACK_SECTORS 4
#define MKTRACK_SECTOR_LENGTH 100.0f
#define MKTRACK_HALF_WIDTH 20.0f
#define MKTRACK_PATH_VERTS 1000

mkscene_bytes mktrack_build();          // the whole scene file
float mktrack_height(float x, float z); // terrain height, ramp included
bool mktrack_write_all(const std::string &game_folder);
