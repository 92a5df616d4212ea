// mkdata ROOT: writes the sample cabinet under ROOT. Each kind of data has its writer,
// called from here; the game's own folder is "ROOT/Tavren Games/Snow".
#include <cstdio>
#include <filesystem>
#include <string>

#include "mkcabinet.h"
#include "mkgame.h"
#include "mkos.h"
#include "mkprice.h"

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
    bool ok = mkcabinet_write_game(game);
    ok = mkgame_write_board_scripts(argv[1]) && ok;
    ok = mkos_write_machine(argv[1]) && ok;
    ok = mkos_write_registry(argv[1]) && ok;
    ok = mkos_write_reset_record(argv[1]) && ok;
    ok = mkprice_write_tables(argv[1]) && ok;
    ok = mkos_write_signature(argv[1]) && ok;
    std::printf("mkdata: sample cabinet in %s%s\n", argv[1], ok ? "" : " (with errors)");
    return ok ? 0 : 1;
}
