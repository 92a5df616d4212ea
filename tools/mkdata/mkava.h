// The avalanche textures of the sample cabinet: packed snow, a glossy blob and blue ice, each a
// 64x64 RGB565 image, in the texture slots the soft-body patches take them from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> mkava_texture(int slot); // 0 snow, 1 blob, 2 ice
bool mkava_write_all(const std::string &game_folder);
