// The game's side of the diagnostics' tests: vemko's store with the game's own layout and writers.
#include <cstdio>
#include <string>

#include "adjust.h"
#include "audits.h"
#include "diagtest_game.h"
#include "vemko/vemko_host.h"
#include "sncmos.h"

namespace {

// Fills a folder with the data files a game leaves behind, and reads one adjustment back out of
// such a folder, through the game's own definitions and layout. Both calls work on vemko's global
// store, so each resets it, points it at the folder, runs the set-up, and resets it again before
// returning.
constexpr int TRACKS = 8;
constexpr int TABLE_BYTES = 160;

const cmos_setup_t GAME_SETUP = {audits_write_definitions, adjust_write_definitions, nullptr, cmos_layout_block,
                                 adjust_definitions,       ADJUST_COUNT,             CMOS_GAME_AUDITS};

// "diag.fmt" and the default tables as the high-score module leaves them at power-up.
bool write_tables(const std::filesystem::path &folder)
{
    FILE *fmt = fopen((folder / "diag.fmt").c_str(), "wb");
    if (!fmt)
        return false;
    for (int t = 0; t < TRACKS; t++) {
        fprintf(fmt, "table \"Track %d\" \"tbl%dinit.dat\"\r\n", t + 1, t);
        unsigned char table[TABLE_BYTES];
        // The bytes differ from track to track: byte 2 of track 1 is 1 * 16 + 2 = 18, and the last
        // byte of track 7, 112 + 159 = 271, wraps to 15.
        for (int i = 0; i < TABLE_BYTES; i++)
            table[i] = static_cast<unsigned char>(t * 16 + i);
        FILE *f = fopen((folder / ("tbl" + std::to_string(t) + "init.dat")).c_str(), "wb");
        if (f) {
            fwrite(table, 1, sizeof table, f);
            fclose(f);
        }
    }
    return fclose(fmt) == 0;
}

}  // namespace

bool game_write_data(const std::filesystem::path &folder)
{
    vemko_reset();
    vemko_set_game_folder(folder.c_str());
    bool ok = setup_cmos(&GAME_SETUP) == 0 && force_cmos_update() == 0;
    vemko_reset();
    return ok && write_tables(folder);
}

bool game_read_adjustment(const std::filesystem::path &folder, int n, int32_t *value)
{
    vemko_reset();
    vemko_set_game_folder(folder.c_str());
    bool ok = setup_cmos(&GAME_SETUP) == 0 && get_adjustment(n, value) == 0;
    vemko_reset();
    return ok;
}
