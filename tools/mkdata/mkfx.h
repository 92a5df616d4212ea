// The effect textures: the particle, blizzard, flare, ski-trail, sheet and spray images the effects
// load, synthesized as soft shapes with alpha (ARGB 4444, 32 x 32), and the 16 frames of the
// explosion burst.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#define MKFX_SIZE 32
#define MKFX_BURST_FRAMES 16 // "exp_t1.vrk" .. "exp_t16.vrk"

// Every effect texture into the game's folder.
bool mkfx_write_all(const std::string &game_folder);
