// Finding one's way with keys: what the screen shows (titles, help lines, highlighted items, in
// the order drawn) from the main menu on, for a cabinet of two games.
#include <algorithm>

#include "diagtest.h"

namespace {

using DiagNav = DiagWindow;

// The screen from the main menu's first paint on.
std::vector<std::string> from_main_menu()
{
    std::vector<std::string> shown = DiagWindow::screen();
    auto first = std::find(shown.begin(), shown.end(), "window: Main Menu");
    return std::vector<std::string>(first, shown.end());
}

TEST_F(DiagNav, KeysMoveTheHighlightAndTheHelpFollows)
{
    struct Case {
        const char *what, *keys;
        std::vector<std::string> shown;
    } cases[] = {
        {"the help line follows the highlight",
         "DOWN DOWN",
         {"window: Main Menu", "window: Display Information About the System", "popup: System Info",
          "window: View and/or Clear Audits", "popup: Audits", "window: Set and/or Reset Adjustments",
          "popup: Adjustments"}},
        {"a dismissal runs item 0",
         "ESCAPE",
         {"window: Main Menu", "window: Display Information About the System", "popup: System Info",
          "window: System Information", "window: Display Version Numbers of Installed Software",
          "popup: Software Versions"}},
        {"Back returns, with the item chosen there highlighted",
         "DOWN RETURN UP RETURN",
         {"window: Main Menu", "window: Display Information About the System", "popup: System Info",
          "window: View and/or Clear Audits", "popup: Audits", "window: Audits",
          "window: View and/or Clear Audits for Frost", "popup: Frost", "window: Return to the Previous Menu",
          "popup: Back to Previous Menu", "window: Main Menu", "window: Display Information About the System",
          "popup: System Info", "window: View and/or Clear Audits", "popup: Audits"}},
        {"an inert item opens the menu again with its highlight, without a new screen",
         "UP UP UP RETURN DOWN RETURN",
         {"window: Main Menu", "window: Display Information About the System", "popup: System Info",
          "window: Exit To The Default Game", "popup: Exit", "window: Reset Game High Score Tables",
          "popup: Reset High Scores", "window: View/Set the Default Game", "popup: Default Game",
          "window: Default Game", "window: Set the Default Game to Frost", "popup: Frost",
          "window: Set the Default Game to Snow", "popup: Snow", "window: Set the Default Game to Frost",
          "popup: Frost", "window: Set the Default Game to Snow", "popup: Snow"}},
    };
    add_game("Snow");
    add_game("Frost");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start());
        gui_draw_log_enable(true);
        run(c.keys);
        EXPECT_EQ(from_main_menu(), c.shown);
        end_diag();
    }
}

// Each help line is painted over the last one: the area it used is filled black first.
TEST_F(DiagNav, AHelpLineErasesTheOneBefore)
{
    add_game("Snow");
    ASSERT_TRUE(start());
    run("DOWN");
    std::string log = gui_draw_log();
    size_t second_help = log.find("\"View and/or Clear Audits\"");
    ASSERT_NE(second_help, std::string::npos);
    // 14-pixel lines: one line of help and two spare, at the bottom of the 480 lines.
    size_t erase = log.rfind("fill window 0,438-640,480 color=000000", second_help);
    size_t first_help = log.find("\"Display Information About the System\"");
    EXPECT_NE(erase, std::string::npos) << log;
    EXPECT_GT(erase, first_help);
}

}  // namespace
