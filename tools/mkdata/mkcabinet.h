// The game's own folder of the sample cabinet: every writer of the game's data, in turn.
#pragma once
#include <string>

bool mkcabinet_write_game(const std::string &game); // false when a writer failed (the rest still run)
