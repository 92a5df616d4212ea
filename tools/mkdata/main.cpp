// mkdata ROOT: writes the sample cabinet under ROOT. Each kind of data has its writer,
// called from here; the game's own folder is "ROOT/Tavren Games/Snow".
#include <cstdio>
#include <filesystem>
#include <string>

#include "mkava.h"
#include "mkbgrnd.h"
#include "mkfx.h"
#include "mkgame.h"
#include "mkhstd.h"
#include "mkhud.h"
#include "mkload.h"
#include "mkrider.h"
#include "mkscript.h"
#include "mkpup.h"
#include "mksled.h"
#include "mkos.h"
#include "mksound.h"
#include "mktrack.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdata ROOT\n");
        return 2;
    }
    std::string game = std::string(argv[1]) + "/" MKOS_GAME_FOLDER;
    std::error_code ec;
    std::filesystem::create_directories(game, ec);
    if (ec) {
        std::fprintf(stderr, "mkdata: cannot make %s: %s\n", game.c_str(), ec.message().c_str());
        return 1;
    }
    bool ok = mkgame_write_all(game);
    ok = mkhstd_write_all(game) && ok;
    ok = mkhud_write_all(game) && ok;
    ok = mksound_write_all(game) && ok;
    ok = mktrack_write_all(game) && ok;
    ok = mkava_write_all(game) && ok;
    ok = mkscript_write_all(game) && ok;
    ok = mksled_write_all(game) && ok;
    ok = mkpup_write_all(game) && ok;
    ok = mkrider_write_all(game) && ok;
    ok = mkfx_write_all(game) && ok;
    ok = mkbgrnd_write_all(game) && ok;
    ok = mkload_write_all(game) && ok;
    ok = mkos_write_machine(argv[1]) && ok;
    ok = mkos_write_registry(argv[1]) && ok;
    ok = mkos_write_reset_record(argv[1]) && ok;
    std::printf("mkdata: sample cabinet in %s%s\n", argv[1], ok ? "" : " (with errors)");
    return ok ? 0 : 1;
}
