// A cabinet of a test's own for the diagnostics: tolvar's game registry and game folders whose
// description files and CMOS image the game's own writers made through vemko.
#pragma once
#include <filesystem>
#include <string>

#include "diag/diag.h"
#include "diagtest_game.h"
#include "ostest.h"

struct DiagCabinet : CabinetTest {
    std::filesystem::path games;  // "\Tavren Games"

    void SetUp() override;
    void TearDown() override;
    // A game's folder, written by the game's writers, listed in the registry.
    std::filesystem::path add_game(const std::string &name);
    static void register_game(const std::string &name);
    // Runs the parser over `text` into the record being loaded.
    static int parse(const std::string &text, const diag_keyword_t *table, int count);
    static diag_game_t &loading() { return diag_control.games[diag_control.game_count]; }
};
