/*
 * Gives each diagnostics test a fresh cabinet: the shared games, inputs and audit keys are reset
 * before and after it, and games are added as a folder plus a registry key. Parser tests feed text
 * through a temporary file instead.
 */
#include "diagtest.h"

#include <cstdio>

#include "os/osreg.h"
#include "tolvar/tvreg.h"

void DiagCabinet::SetUp()
{
    // Runs first, as the folder paths below are built on the base's root.
    CabinetTest::SetUp();
    reset_audit_keys();  // tolvar's audit keys of the last cabinet
    diag_free_games();
    diag_io_reset();
    games = root / "Tavren Games";
    std::filesystem::create_directories(games / "Diagnostics");
    std::filesystem::current_path(games / "Diagnostics");  // "cmos.log" lands here
}

void DiagCabinet::TearDown()
{
    diag_free_games();
    diag_io_reset();
    reset_audit_keys();
    CabinetTest::TearDown();
}

std::filesystem::path DiagCabinet::add_game(const std::string &name)
{
    std::filesystem::path folder = games / name;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(game_write_data(folder));
    register_game(name);
    return folder;
}

void DiagCabinet::register_game(const std::string &name)
{
    os_hkey_t key;
    std::string path = std::string(DIAG_GAMES_KEY) + "\\" + name;
    // A failed ASSERT leaves only this function, so add_game still returns its folder.
    ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, path.c_str(), "TavrenQELClass", false, &key, nullptr), 0);
    os_reg_close_key(key);
}

int DiagCabinet::parse(const std::string &text, const diag_keyword_t *table, int count)
{
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    // Writing left the position at the end; without this the parser would read nothing.
    rewind(f);
    int result = diag_parse_file(f, table, count);
    fclose(f);
    return result;
}
