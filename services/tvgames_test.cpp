/*
 * Checks the game registry against real folders and keys that each test lays out first. The
 * fixture's helpers create folders and keys, then read back the key tree, the stored default and
 * the boot folder, so that a test compares whole states. A table of cases covers adding, removing,
 * filtering and matching names without regard to case. Further tests cover the cap on the number
 * of games, the choice of program and the class given to the keys.
 */
#include <cstring>
#include <string>
#include <vector>

#include "os/osreg.h"
#include "ostest.h"
#include "services/tvgames.h"

namespace {

using Names = std::vector<std::string>;

struct GameRegistry : CabinetTest {
    void folders(const Names &names)
    {
        std::filesystem::create_directories(root / "Tavren Games");
        for (const std::string &n : names)
            std::filesystem::create_directories(root / "Tavren Games" / n);
    }
    static void key(const std::string &path)
    {
        os_hkey_t k;
        // Old\Sub\Deeper is made in one call, which has to create the missing Sub on the way. A
        // failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, (std::string(TV_GAMES_KEY) + "\\" + path).c_str(),
                                    TV_GAMES_CLASS, false, &k, nullptr), 0);
        os_reg_close_key(k);
    }
    static void set_default(const char *name)
    {
        os_hkey_t k;
        ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, TV_DEFAULT_GAME_KEY, TV_GAMES_CLASS, false, &k, nullptr), 0);
        ASSERT_EQ(os_reg_set_value(k, nullptr, OS_REG_SZ, name, static_cast<uint32_t>(strlen(name) + 1)), 0);
        os_reg_close_key(k);
    }
    static std::string get_default()
    {
        os_hkey_t k;
        if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TV_DEFAULT_GAME_KEY, &k))
            return "(none)";
        // Starts out empty, so a key without a value reads as an empty text, while a missing key
        // gives (none).
        char name[TV_GAME_NAME_SIZE] = "";
        uint32_t size = sizeof name;
        os_reg_query_value(k, nullptr, nullptr, name, &size);
        os_reg_close_key(k);
        return name;
    }
    // Every key under Games, subkeys as paths.
    static Names keys(const std::string &below = "")
    {
        Names names;
        os_hkey_t k;
        std::string path = below.empty() ? TV_GAMES_KEY : std::string(TV_GAMES_KEY) + "\\" + below;
        if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, path.c_str(), &k))
            return names;
        char name[OS_REG_MAX_NAME];
        for (uint32_t i = 0; os_reg_enum_key(k, i, name, sizeof name) == 0; i++) {
            std::string child = below.empty() ? name : below + "\\" + name;
            names.push_back(child);
            // Each key is followed at once by everything below it: Old, then Old\Sub, then
            // Old\Sub\Deeper. A subkey that survived a delete would therefore show up in the
            // comparison.
            for (const std::string &deeper : keys(child))
                names.push_back(deeper);
        }
        os_reg_close_key(k);
        return names;
    }
    static std::string boot()
    {
        char folder[OS_MAX_PATH];
        return get_boot_directory(folder, sizeof folder) ? folder : "(none)";
    }
};

// One starting state and what must hold after execute_default_game. Names in keys_after stand in
// the order the keys are enumerated, as the vectors are compared element by element.
struct registry_case_t {
    const char *what;
    Names folders, keys;
    const char *default_game;  // nullptr: no "Default Game" key
    Names keys_after;
    const char *default_after;
    const char *boot_folder;
};

TEST_F(GameRegistry, BootSetupMirrorsTheFoldersAndKeepsTheDefaultWhileNothingChanges)
{
    // In the second case Luge is new, so its key is added, the default is looked at, Gone matches
    // no folder and Luge, first in the listing, replaces it. In the third no key changes, so Gone
    // stays stored and only get_boot_directory falls back to Luge.
    const registry_case_t cases[] = {
        {"a new folder gets its key; the default, still installed, is kept",
         {"Snow", "Luge"}, {"Snow"}, "Snow", {"Default Game", "Luge", "Snow"}, "Snow", "\\Tavren Games\\Snow"},
        {"a new folder makes a default naming nothing the first folder",
         {"Snow", "Luge"}, {"Snow"}, "Gone", {"Default Game", "Luge", "Snow"}, "Luge", "\\Tavren Games\\Luge"},
        {"unchanged folders leave a default naming nothing; boot falls back to the first",
         {"Snow", "Luge"}, {"Snow", "Luge"}, "Gone", {"Default Game", "Luge", "Snow"}, "Gone", "\\Tavren Games\\Luge"},
        {"a removed folder loses its key and everything under it",
         {"Snow"}, {"Snow", "Old", "Old\\Sub\\Deeper"}, "Snow", {"Default Game", "Snow"}, "Snow", "\\Tavren Games\\Snow"},
        {"the logs, the diagnostics and tolvar's own folder are never games, in any case",
         {"EXCEPTION LOGS", "Diagnostics", "TOLVAR", "Snow"}, {}, nullptr, {"Default Game", "Snow"}, "Snow",
         "\\Tavren Games\\Snow"},
        {"a default naming an installed folder in another case is kept",
         {"Snow", "Luge"}, {"Snow"}, "SNOW", {"Default Game", "Luge", "Snow"}, "SNOW", "\\Tavren Games\\Snow"},
        {"no games: no boot folder", {"Diagnostics"}, {"Snow"}, "Snow", {"Default Game"}, "", "(none)"},
        {"a key in another case than its folder is the folder's key",
         {"Snow"}, {"snow"}, "Snow", {"Default Game", "snow"}, "Snow", "\\Tavren Games\\Snow"},
    };
    for (const registry_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest has already run SetUp for this test and will run TearDown after it, so
        // tearing down first keeps the calls paired while folders and keys of the previous case
        // disappear.
        TearDown();  // a cabinet of its own
        SetUp();
        folders(c.folders);
        for (const std::string &k : c.keys)
            key(k);
        if (c.default_game)
            set_default(c.default_game);
        EXPECT_EQ(execute_default_game(), 1);
        EXPECT_EQ(keys(), c.keys_after);
        EXPECT_EQ(get_default(), c.default_after);
        EXPECT_EQ(boot(), c.boot_folder);
    }
}

TEST_F(GameRegistry, AtMost128NamesAreKeptAndExistingKeysAreNeverCountedAsAdded)
{
    Names many;
    // Numbering from 1000 gives all names the same length, so name order is number order: Game1000
    // comes first, and Game1128 and Game1129 fall beyond the cap of 128.
    for (int i = 0; i < 130; i++)
        many.push_back("Game" + std::to_string(1000 + i));
    folders(many);
    ASSERT_EQ(boot_setup(), 1);
    EXPECT_EQ(num_directories, TV_MAX_GAMES);
    EXPECT_EQ(keys().size(), TV_MAX_GAMES + 1u);  // and "Default Game"
    EXPECT_EQ(get_default(), "Game1000");
    // A key that exists but is not among the names read (beyond the cap, or in another case)
    // is not made again: boot_setup would go round for ever.
    ASSERT_EQ(get_registry_entries(), 1);
    // Forgetting the names makes each of the 128 folders look new. add_key then opens a key that
    // exists for each one and returns 0, so the sum is 0.
    num_reg_keys = 0;
    EXPECT_EQ(add_new_keys(), 0);
    // Returning at all is part of the check, since counting existing keys as added would keep the
    // loop running.
    EXPECT_EQ(boot_setup(), 1);
}

TEST_F(GameRegistry, TheProgramIsTheFirstExeOfTheFolder)
{
    write(root / "Tavren Games/Snow/readme.txt", "");
    write(root / "Tavren Games/Snow/b.EXE", "");
    // Written after b.EXE yet expected as the result, so the test relies on the listing being in
    // name order, not creation order. The folder 0.exe would come before both and has to be passed
    // over.
    write(root / "Tavren Games/Snow/a.exe", "");
    std::filesystem::create_directories(root / "Tavren Games/Snow/0.exe");  // a folder is no program
    char program[TV_GAME_NAME_SIZE];
    ASSERT_EQ(get_executable("\\Tavren Games\\Snow", program, sizeof program), 1);
    EXPECT_STREQ(program, "a.exe");
    // Luge was never created, while Empty below exists but holds no program; both must give 0.
    EXPECT_EQ(get_executable("\\Tavren Games\\Luge", program, sizeof program), 0);
    std::filesystem::create_directories(root / "Tavren Games/Empty");
    EXPECT_EQ(get_executable("\\Tavren Games\\Empty", program, sizeof program), 0);
}

TEST_F(GameRegistry, GamesKeysCarryTheirClass)
{
    folders({"Snow"});
    ASSERT_EQ(boot_setup(), 1);
    // The three keys are made in different places: check_base_registry_key, add_key and
    // set_default_boot_game. Each passes the class itself, so each is checked. The folder Snow is
    // needed, because without a change boot_setup would not create the default key.
    for (const char *path : {TV_GAMES_KEY, "Software\\Tavren Games\\Tolvar\\Games\\Snow", TV_DEFAULT_GAME_KEY}) {
        os_hkey_t k;
        ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, path, &k), 0) << path;
        char key_class[64];
        ASSERT_EQ(os_reg_query_class(k, key_class, sizeof key_class), 0);
        EXPECT_STREQ(key_class, "TavrenQELClass") << path;
        os_reg_close_key(k);
    }
}

}  // namespace
