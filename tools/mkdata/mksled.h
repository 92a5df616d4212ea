// The sample sled kit: for each of the six sled models its four level-of-detail scene files,
// each holding the nine pieces "<stem>_<part>" at the joints of the sled skeleton, painted in the
// colour of the character of the same number (`mkrider_paint`), and its shadow file; the
// tail-light file "TAILLITE.MIF" ("headtail"), the headlight wash texture, the rider shadow
// "PSHD.MIF" and the soft blob both kinds of shadow use.
// Model 0's shadow file also carries the thrusters' flame pieces ("boost_flame1", "boost_blue1",
// "boost_red1"), so that power-on loads them with the sleds.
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
// One flame piece: crossed quads from the nozzle (z 0) to the tip (z -1), 1 across.
mkscene_geometry mksled_flame(const std::string &name, const std::string &texture);
std::vector<uint8_t> mksled_flame_texture(uint32_t hot, uint32_t cool);
mkscene_bytes mksled_rider_shadow_file();
std::vector<uint8_t> mksled_shadow_texture();
mkscene_bytes mksled_taillight_file();
std::vector<uint8_t> mksled_wash_texture();
bool mksled_write_all(const std::string &game_folder);
