// The select screens' images: title bars, portrait tiles coloured per key with its number, the
// cursors and their flip, the stat bars and name plates lettered from the game's fonts, the
// track names and pictures, and the loading screen's bars.
#pragma once
#include <string>

bool mkselhud_write_all(const std::string &game_dir);
