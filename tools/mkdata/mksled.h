// The sample sled kit: for each of the six sled models its four level-of-detail scene files,
// each holding the nine pieces "<stem>_<part>" at the joints of the sled skeleton, its shadow
// file, and the one texture they all use; the tail-light file "TAILLITE.MIF" ("headtail"), the
// headlight wash texture, the rider shadow "PSHD.MIF" and the soft blob both kinds of shadow use.
#pragma once
#include <string>

#include "mkscene.h"

#define MKSLED_TEXTURE "sled_t0.vrk"
#define MKSLED_TAILLIGHT "headtail"
#define MKSLED_WASH_TEXTURE "litbm_t0.vrk"
#define MKSLED_SHADOW_TEXTURE "shdw_t0.vrk"
#define MKSLED_RIDER_SHADOW "pshd"
#define MKSLED_TREAD_FLAG 0x80000000u // polygon flags bit of the tread's polygons

// Vertices of one piece at a level of detail: prisms of 11, 7 and 3 sides, then one triangle.
int mksled_piece_verts(int lod);
mkscene_bytes mksled_model_file(int model, int lod);
mkscene_bytes mksled_shadow_file(int model);
mkscene_bytes mksled_rider_shadow_file();
std::vector<uint8_t> mksled_shadow_texture();
mkscene_bytes mksled_taillight_file();
std::vector<uint8_t> mksled_wash_texture();
bool mksled_write_all(const std::string &game_folder);
