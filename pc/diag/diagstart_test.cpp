// The program's start: its command line, one copy at a time, the games listed and 0.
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

TEST_F(DiagStart, ItListsTheGamesAndEndsWithZero)
{
    add_game("Snow");
    char line[] = "";
    testing::internal::CaptureStdout();
    EXPECT_EQ(diag_main(line), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Snow: 201 audits, 100 adjustments, 9 tables; 10 audit pages", 0), 0u) << out;
    EXPECT_EQ(diag_control.game_count, 0u);  // freed on the way out
    EXPECT_FALSE(os_mutex_held("DiagsExistMutex"));
}

TEST_F(DiagStart, ASecondCopyOrNoGameEndsAtOnce)
{
    add_game("Snow");
    bool existed = true;
    os_handle_t first = os_mutex_create("DiagsExistMutex", true, &existed);
    ASSERT_FALSE(existed);
    char line[] = "";
    testing::internal::CaptureStdout();
    EXPECT_EQ(diag_main(line), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    os_mutex_close(first);

    diag_free_games();
    char other[] = "-mNOWHERE";  // a machine whose registry cannot be reached lists no game
    testing::internal::CaptureStdout();
    EXPECT_EQ(diag_main(other), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
