// The tracks' backgrounds: for each background scene file a sky sphere and a ring of mountains far
// round the origin ("SKY<n>DOME", "SKY<n>HILLS"), one texture each, and the second images that
// the swap downloads in the race (the third character of the name advanced by one).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mkscene.h"

#define MKBGRND_SKY_RADIUS 3000.0f
#define MKBGRND_HILL_RADIUS 2000.0f
#define MKBGRND_SKY_WIDTH 128
#define MKBGRND_SKY_HEIGHT 64

// The background files written: "BG_LVL<n>.MIF" for these n (none for 3: its track takes the default).
extern const int mkbgrnd_files[8];

mkscene_bytes mkbgrnd_build(int n);
// The texture of that name, substitutes too; empty for a name that is not one of them.
std::vector<uint8_t> mkbgrnd_texture(const std::string &name);
bool mkbgrnd_write_all(const std::string &game_folder);
