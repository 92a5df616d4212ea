// The game folder's basics: the data marker, the settings file, vemko's configuration and the
// plain white texture that drawing selects.
#pragma once
#include <string>

// Writes "exists.txt", "game.env", "vemko.ini" and "WHITE.VRK" into the game's folder.
bool mkgame_write_all(const std::string &game_dir);
