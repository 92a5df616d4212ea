// The race loading screen's data: the backdrop scene "L_land.mif" (a snowfield under mountains
// and sky, object "L_LAND", and the camera object "camera_st_02"), the track maps
// "map_l<n>.mif" (object "L<n>_MAP": the track's centre line on a board) and the eight remote
// locator images "remloc1.vrk" .. "remloc8.vrk" (numbered badges).
#pragma once
#include <string>
#include <vector>

#include "gamelib_types.h"
#include "mkscene.h"

// Where "camera_st_02" puts the loading screen's camera (it looks along -z).
constexpr Vector MKLOAD_CAMERA = {0.0f, 6.0f, 12.0f};
constexpr float MKLOAD_MAP_SIZE = 1.6f; // the longer side of a map's board

mkscene_bytes mkload_build_backdrop();
mkscene_bytes mkload_build_map(int scene);          // scene 0..5
std::vector<uint8_t> mkload_locator_image(int ord); // ord 0..7
bool mkload_write_all(const std::string &game_folder);
