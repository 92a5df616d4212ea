// The race screen's images: the HUD's instruments, the banners lettered from the game's fonts,
// the track maps (each sample track's racing path in its map row's projection), the blips and
// the remote locators.
#pragma once
#include <string>

bool mkhud_write_all(const std::string &game_dir);
