// The game's side of the diagnostics' tests, kept apart: vemko's header and diag's name the
// same calls.
#pragma once
#include <cstdint>
#include <filesystem>

// "audits.fmt", "adjust.fmt" and "cmos1.dat" as the game's power-on writes them, "diag.fmt" and
// the eight default tables "tbl%dinit.dat".
bool game_write_data(const std::filesystem::path &folder);
// Adjustment n as the game's power-on reads it from the folder's images.
bool game_read_adjustment(const std::filesystem::path &folder, int n, int32_t *value);

