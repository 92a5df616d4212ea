// The sample sled kit: for each of the six sled models its four level-of-detail scene files,
// each holding the nine pieces "<stem>_<part>" at the joints of the sled skeleton, its shadow
// file, and the one texture they all use.
#pragma once
#include <string>

#include "mkscene.h"

#define MKSLED_TEXTURE "sled_t0.vrk"
#define MKSLED_TREAD_FLAG 0x80000000u // polygon flags bit of the tread's polygons

// Vertices of one piece at a level of detail: prisms of 11, 7 and 3 sides, then one triangle.
int mksled_piece_verts(int lod);
mkscene_bytes mksled_model_file(int model, int lod);
mkscene_bytes mksled_shadow_file(int model);
bool mksled_write_all(const std::string &game_folder);
