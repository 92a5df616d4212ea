// The select screens' 3D scenes. "SD.MIF": the sled-select backdrop (sky, far mountains, the
// slope the sleds stand on, falling away to a valley, nearer peaks and a flat ring of clouds
// round the origin), the camera's root marks and the six sled marks "Sled1".."Sled6", triangles
// in a row across the slope pointing down it.
// "ST.MIF": the track-select gallery, one picture per track (groups "st_lvl<n>") in key order
// along x, each in its "FG_frame" border, and the camera marks "camera_st_01".."06" before them.
#pragma once
#include <string>
#include <vector>

#include "gamelib_types.h"
#include "mkscene.h"

constexpr float MKSELECT_KEY_SPACING = 4.0f; // along x, both scenes
constexpr float MKSELECT_SLOPE = 0.35f;      // the sleds' slope: y = slope x z, falling away from the camera
constexpr float MKSELECT_PICTURE_Z = 3.0f;   // of the track pictures, before the camera marks
constexpr Vector MKSELECT_START = {0.0f, 30.0f, 70.0f};
constexpr Vector MKSELECT_SKY = {0.0f, 9.0f, 24.0f};
constexpr Vector MKSELECT_LOGO = {0.0f, 6.0f, -40.0f};

// Where sled mark i puts its sled: in a row along x where the slope crosses y = 0.
Vector mkselect_sled_place(int key);
// A mark: a small triangle whose first vertex is the point.
mkscene_geometry mkselect_mark(const std::string &name, const Vector &point);
mkscene_bytes mkselect_file(const std::vector<mkscene_geometry> &objects);
std::vector<mkscene_geometry> mkselect_sled_objects();
std::vector<mkscene_geometry> mkselect_track_objects();
bool mkselect_write_all(const std::string &game_folder);
