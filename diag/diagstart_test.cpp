// The program's start: its command line, one copy at a time, the start undone when it fails,
// the start-up screen and the main menu against their goldens, and the end.
#include <cstring>

#include "diagtest.h"
#include "os/ossync.h"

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

}  // namespace
