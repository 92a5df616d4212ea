// The sample rider kit: for each of the seven characters its five level-of-detail scene files,
// each holding the pieces "<stem>_<joint>" of part of the character's joints, and its animation
// library (riding loop, leans, swings, hits, results, the select screen's poses 16-19 and nine
// tricks, led by "sledbone" for the characters whose skeleton has that root). The rider shadow "PSHD.MIF" is the sled kit's.
#pragma once
#include <cstdint>
#include <string>

#include "mkscene.h"
#include "mksal.h"

// Vertices of one piece at a level of detail: prisms of 8, 6, 4 and 3 sides, then one triangle.
int mkrider_piece_verts(int lod);
int mkrider_pieces(int character);
mkscene_bytes mkrider_model_file(int file); // 0..34, in the order of snplayer_model_files
mksal_lib mkrider_library(int library);
bool mkrider_write_all(const std::string &game_folder);
// A character's own colour, 0xRRGGBB: its rider's suit and its sled.
uint32_t mkrider_suit(int character);
// The kit's pieces are painted by their textures, one colour each ("p<rrggbb>.vrk"), over
// white vertices: the riders' and sleds' drawing scales the texture by a constant colour or by the
// vertex colours.
std::string mkrider_paint(uint32_t color);
bool mkrider_write_paint(const std::string &game_folder, uint32_t color);
