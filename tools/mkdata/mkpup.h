// The sample power-ups: "PUPGEOM.MIF" with every kind's models at two levels of detail and the
// shield's shells and impact flash, the atomic snowball with its explosion pieces and the super
// attack ring's frames, and the layouts "PUP_LVL1.MIF" .. "PUP_LVL8.MIF" of tracks
// 0..7: locators of every kind along the track, one standing where it is drawn (flag bit 29), a
// row of several kinds across the track after the start, and special locators.
#pragma once
#include <string>
#include <vector>

#include "gamelib_types.h"
#include "mkscene.h"

#define MKPUP_TEXTURE "pup_t0.vrk"
#define MKPUP_SHIELD_TEXTURE "shld_t0.vrk"
#define MKPUP_ATOMSB_TEXTURE "asb_t0.vrk" // the snowball, its pieces and the super attack ring
#define MKPUP_ATOMSB_PIECES 4             // "asbbit1" ..
#define MKPUP_RING_FRAMES 4               // "satak_f1" ..
#define MKPUP_ROW_ALONG 500.0f // the row across the track, in the third sector
#define MKPUP_ROW_SPACING 5.0f

// One locator triangle: the lowest corner at `at`, the two others one unit above, either side
// along `direction` (so a special locator points that way).
struct mkpup_locator {
    Vector at;
    Vector direction;
    uint32_t flags = 0;
};
// A locator geometry of these triangles.
mkscene_geometry mkpup_locator_geometry(const std::string &name, const std::vector<mkpup_locator> &locators);
mkscene_bytes mkpup_geometry_file();
mkscene_bytes mkpup_layout_file(int track); // track 0..7
bool mkpup_write_all(const std::string &game_folder);
