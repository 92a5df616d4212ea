// mkdata ROOT: writes the sample cabinet under ROOT. Each kind of data has its writer,
// called from here; the game's own folder is "ROOT/Tavren Games/Snow".
// mkdata --game DIR: only the game's own data, into DIR (the race harness's cabinet).
#include <cstdio>
#include <filesystem>
#include <string>

#include "mkcabinet.h"
#include "mkgame.h"
#include "mkos.h"
#include "mkprice.h"

namespace
{
bool make_folder(const std::string &folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        std::fprintf(stderr, "mkdata: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
    return !ec;
}
} // namespace

int main(int argc, char **argv)
{
    bool game_only = argc == 3 && std::string(argv[1]) == "--game";
    if (argc != 2 && !game_only) {
        std::fprintf(stderr, "usage: mkdata ROOT | mkdata --game DIR\n");
        return 2;
    }
    if (game_only)
        return make_folder(argv[2]) && mkcabinet_write_game(argv[2]) ? 0 : 1;
    std::string game = std::string(argv[1]) + "/" MKOS_GAME_FOLDER;
    if (!make_folder(game))
        return 1;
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
