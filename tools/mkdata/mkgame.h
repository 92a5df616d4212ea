// The game folder's basics: the data marker, the settings file, vemko's configuration and the
// plain white texture that drawing selects.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A ".vrk" image of `width` x `height` RGB565 texels, all `texel`.
std::vector<uint8_t> mkgame_vrk_rgb565(int width, int height, uint16_t texel);

// Writes "exists.txt", "game.env", "vemko.ini" and "WHITE.VRK" into the game's folder.
bool mkgame_write_all(const std::string &game_dir);
