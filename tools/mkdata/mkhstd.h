// The high-score screens' data: the diagnostics' "diag.fmt" and default tables (from the game's
// own tables), the entry HUD's images (the letter strip lettered from the game's fonts), the
// table page's icons and the backdrops of both screens.
#pragma once
#include <string>

bool mkhstd_write_all(const std::string &game_dir);
// Only the images (tests build their fixtures with them).
bool mkhstd_write_images(const std::string &game_dir);
