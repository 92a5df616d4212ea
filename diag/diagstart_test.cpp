// The program's start: its command line, one copy at a time, the start undone when it fails,
// the start-up screen and the main menu against their goldens, and the end.
#include <cstring>

#include "diagtest.h"
#include "os/ossync.h"
#include "services/tvclear.h"

namespace {

using DiagStart = DiagCabinet;

TEST_F(DiagStart, TheCommandLineNamesTheMachineAndTheFace)
{
    struct Case {
        const char *line, *machine, *face;
    } cases[] = {
        {"", ".", "Arial"},
        {"-mcab2", "CAB2", "Arial"},
        {"-fCourier New", ".", "Courier New"},
        {"-mcab2 -fTimes", "CAB2 ", "Times"},  // blanks are kept
        {"x-m-fz", "", "z"},                    // other tokens ignored; an empty machine stays empty
        {"-mab-cd", "AB", "Arial"},             // every '-' ends a token
    };
    for (const Case &c : cases) {
        char line[64], machine[DIAG_TEXT_SIZE], arial[] = "Arial";
        snprintf(line, sizeof line, "%s", c.line);
        diag_control.font_face = arial;
        diag_parse_command_line(line, machine, sizeof machine);
        EXPECT_STREQ(machine, c.machine) << c.line;
        EXPECT_STREQ(diag_control.font_face, c.face) << c.line;
    }
}

TEST_F(DiagStart, ASecondCopyOrNoGameEndsAtOnce)
{
    add_game("Snow");
    bool existed = true;
    os_handle_t first = os_mutex_create("DiagsExistMutex", true, &existed);
    ASSERT_FALSE(existed);
    char line[] = "";
    EXPECT_EQ(diag_main(line), 0);
    EXPECT_EQ(diag_control.hwnd, 0u);
    os_mutex_close(first);

    diag_free_games();
    char other[] = "-mNOWHERE";  // a machine whose registry cannot be reached lists no game
    EXPECT_EQ(diag_main(other), 0);
    EXPECT_EQ(diag_control.hwnd, 0u);
}

using DiagStartWindow = DiagWindow;

// The start-up screen shows for a second, then the main menu with its first item highlighted;
// when the keys are used up the window closes and the program ends with 0, everything undone.
TEST_F(DiagStartWindow, TheStartUpScreenThenTheMainMenuMatchTheirGoldens)
{
    add_game("Snow");
    std::filesystem::path shots = root / "shots";
    ASSERT_TRUE(gui_set_shots(shots.c_str()));
    char line[] = "";
    ASSERT_TRUE(gui_feed_keys(""));
    int64_t started;
    os_query_counter(&started);
    EXPECT_EQ(diag_main(line), 0);
    int64_t ended;
    os_query_counter(&ended);
    EXPECT_EQ(ended - started, os_ms_to_ticks(1000));  // the start-up screen's second
    ASSERT_TRUE(std::filesystem::exists(shots / "0002.png"));
    EXPECT_FALSE(std::filesystem::exists(shots / "0003.png"));
    diag_expect_golden(shots / "0001.png", "startup");
    diag_expect_golden(shots / "0002.png", "main_menu");
    EXPECT_EQ(diag_control.hwnd, 0u);
    EXPECT_EQ(diag_control.game_count, 0u);
    EXPECT_FALSE(os_mutex_held("DiagsExistMutex"));
}

// A start that fails (no game) leaves nothing made: the next start makes its window again.
TEST_F(DiagStartWindow, AFailedStartIsUndone)
{
    EXPECT_FALSE(start());
    EXPECT_EQ(diag_control.hwnd, 0u);
    EXPECT_EQ(diag_control.font_large, 0u);
    add_game("Snow");
    ASSERT_TRUE(start());
    EXPECT_NE(diag_control.hwnd, 0u);
    EXPECT_EQ(diag_control.paint.load(), startup_paint);
    EXPECT_STREQ(diag_main_menu()->title, "Snow Main Menu");
}

// The game's images made unwritable for every writer (root ignores a folder's mode): each
// temporary name they write first is taken by a folder.
void block_images(const std::filesystem::path &folder, bool blocked)
{
    for (const char *name : {"cmos1.dat.new", "cmos2.dat.new", "cmos3.dat.new", "cmos1.tmp"}) {
        if (blocked)
            std::filesystem::create_directories(folder / name);
        else
            std::filesystem::remove(folder / name);
    }
}

// The game's audit 10 as the images on disk hold it (and whether they take it whole).
uint32_t stored_audit(uint32_t *value)
{
    diag_free_games();
    EXPECT_EQ(diag_load_games("."), 1);
    *value = 0;
    diag_get_audit(&diag_control.games[0], 10, 0, value);
    diag_free_games();
    return *value;
}

// What a Clear ALL or Full Factory Restore cut short owes the game's images (a kill after the
// registry's transaction, or images that could not be written) is done by the diagnostics' own
// start before any page shows them: shown at once, written once the images can be, said once.
TEST_F(DiagStartWindow, TheStartFinishesWhatACutClearOwesTheImages)
{
    const struct {
        const char *what;
        bool factory, blocked;
        const char *said;
    } cases[] = {
        {"Clear ALL", false, false, "Clear ALL was cut short: the games' audits are cleared now\n"},
        {"Clear ALL on images that cannot be written", false, true,
         "Clear ALL was cut short: the games' audits are cleared now\n"},
        {"Full Factory Restore on images that cannot be written", true, true,
         "Full Factory Restore was cut short: Snow is restored now\n"},
    };
    std::filesystem::path snow = add_game("Snow");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(diag_load_games("."), 1);
        diag_set_audit(&diag_control.games[0], 10, 0, 12);
        ASSERT_EQ(diag_write_back(&diag_control.games[0]), 1);
        const tv_cleared_game_t marked = {"\\Tavren Games\\Snow", diag_control.games[0].audit_count};
        diag_free_games();
        ASSERT_EQ(c.factory ? factory_restore_marked(&marked, 1) : clear_all_marked(&marked, 1), 0);
        block_images(snow, c.blocked);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(start());
        uint32_t value = 7;
        diag_get_audit(&game(), 10, 0, &value);
        EXPECT_EQ(value, 0u);  // the page shows it cleared at once
        end_diag();
        if (c.blocked) {
            EXPECT_EQ(stored_audit(&value), 12u);  // still owed, kept as it was
            block_images(snow, false);
            ASSERT_TRUE(start());
            end_diag();
        }
        std::string said = testing::internal::GetCapturedStderr();
        size_t at = said.find(c.said);
        EXPECT_TRUE(at != std::string::npos && said.find(c.said, at + 1) == std::string::npos) << said;
        EXPECT_EQ(stored_audit(&value), 0u);
        uint32_t audits;
        EXPECT_FALSE(tv_owed(c.factory ? TV_OWED_FACTORY : TV_OWED_CLEAR, snow.c_str(), &audits));
    }
}

}  // namespace
