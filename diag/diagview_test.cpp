// The read-only screens: audit values by kind, audit pages over screen pages, reset logs and the
// software versions.
#include <fstream>
#include <regex>
#include <sstream>

#include "diag/diagaudit.h"
#include "diag/diaglogs.h"
#include "diagscreen.h"
#include "diagtest.h"
#include "services/tvreg.h"
#include "services/tvreg_seam.h"

namespace {

TEST(AuditValue, EachKindGivesItsText)
{
    struct Case {
        int32_t format, v, d;
        const char *text;
    } cases[] = {
        {DIAG_FORMAT_DECIMAL, 42, 0, "42"},
        {DIAG_FORMAT_MONEY, 1234, 0, "$ 12.34"},
        {DIAG_FORMAT_MONEY, 5, 0, "$ 0.05"},
        {DIAG_FORMAT_DURATION, 90061, 0, "1 days 01:01:01"},
        {DIAG_FORMAT_PERCENT, 7, 0, "7%"},
        {DIAG_FORMAT_RATIO, 3, 4, "3:4"},
        {DIAG_FORMAT_RATIO, 3, 0, "3:0"},
        {5, 9, 0, "9"},
        {DIAG_FORMAT_DOPERCENT, 5, 0, "(5 / 0)  0.0%"},
        {DIAG_FORMAT_DOPERCENT, 0, 3, "0.0%"},
        {DIAG_FORMAT_DOPERCENT, 1, 3, "(1 / 3)   33.3%"},
        {DIAG_FORMAT_DOAVERAGE, 0, 3, "0.0"},
        {DIAG_FORMAT_DOAVERAGE, 7, 0, "(7 / 0)  0"},
        {DIAG_FORMAT_DOAVERAGE, 7, 2, "(7 / 2)    3.5"},
        {DIAG_FORMAT_DORATIO, 3, 4, "4:3"},
        {DIAG_FORMAT_DODURATION, 180122, 2, "1 days 01:01:01"},
        {DIAG_FORMAT_DODURATION, 180122, 0, "0 days 00:00:00"},
        {42, -3, 0, "-3"},
    };
    for (const Case &c : cases) {
        char text[64];
        audit_value_text(c.format, c.v, c.d, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.format << " " << c.v << " " << c.d;
    }
}

struct AuditView : DiagWindow {
    std::vector<diag_audit_line_t> lines;
    diag_audit_item_t page{};

    void SetUp() override
    {
        DiagWindow::SetUp();
        add_game("Snow");
        ASSERT_TRUE(start());
    }
    // `count` decimal lines "LINE n" on audits n % the game's count, each audit's value 100 + n.
    void make_page(uint32_t count, uint32_t columns = 1)
    {
        lines.assign(count, diag_audit_line_t{});
        for (uint32_t i = 0; i < count; i++) {
            diag_audit_line_t &l = lines[i];
            snprintf(l.prompt, sizeof l.prompt, "LINE %u", i);
            l.font = DIAG_FONT_MEDIUM;
            l.pcolor = l.acolor = 0xFFFFFF;
            l.audit = (int32_t)(i % game().audit_count);
            diag_set_audit(&game(), l.audit, 0, 100 + l.audit);
        }
        snprintf(page.name, sizeof page.name, "PAGE");
        page.columns = columns;
        page.line_count = count;
        page.lines = lines.data();
        page.game = &game();
        gui_draw_log_enable(true);
    }
    // The prompts drawn, screen page by screen page (each starts with the title).
    std::vector<std::vector<std::string>> screens()
    {
        std::vector<std::vector<std::string>> shown;
        for (const std::string &s : screen()) {
            if (s == "window: Snow - PAGE")
                shown.emplace_back();
            else if (s.rfind("window: LINE ", 0) == 0 && !shown.empty())
                shown.back().push_back(s.substr(8));
        }
        return shown;
    }
    static bool offered(const char *label) { return gui_draw_log().find(std::string("\"") + label + "\"") != std::string::npos; }
};

TEST_F(AuditView, APageThatFitsOffersReturnAndClearOnly)
{
    make_page(3);
    lines[1].format = DIAG_FORMAT_RATIO;  // no denominator: the second number is 0
    lines[2].format = DIAG_FORMAT_RATIO;
    lines[2].denominator = 1;
    lines[2].line_flags = DIAG_LINE_DENOMINATOR;
    EXPECT_EQ(act("RETURN", view_audit_page, &page), 0);
    ASSERT_EQ(screens().size(), 1u);
    EXPECT_EQ(screens()[0], (std::vector<std::string>{"LINE 0", "LINE 1", "LINE 2"}));
    EXPECT_TRUE(offered("Return"));
    EXPECT_TRUE(offered(" Clear "));
    EXPECT_FALSE(offered("Next"));
    EXPECT_FALSE(offered("Back"));
    std::vector<std::string> s = screen();
    EXPECT_NE(std::find(s.begin(), s.end(), "window: 100"), s.end());
    EXPECT_NE(std::find(s.begin(), s.end(), "window: 101:0"), s.end());
    EXPECT_NE(std::find(s.begin(), s.end(), "window: 102:101"), s.end());
}

TEST_F(AuditView, NextAndBackWalkTheScreenPages)
{
    make_page(40);
    // First: Next; middle: Next (second item), Back; then Next to the end and Return there.
    act("RETURN DOWN RETURN RETURN DOWN RETURN DOWN RETURN DOWN RETURN", view_audit_page, &page);
    std::vector<std::vector<std::string>> shown = screens();
    ASSERT_GE(shown.size(), 6u);
    EXPECT_EQ(shown[0].front(), "LINE 0");
    int after_first = std::stoi(shown[0].back().substr(5)) + 1;
    EXPECT_EQ(shown[1].front(), "LINE " + std::to_string(after_first));  // Next starts after the last drawn
    EXPECT_EQ(shown[3], shown[1]);  // Back from the third
    EXPECT_EQ(shown[4], shown[2]);
    EXPECT_EQ(shown.back().back(), "LINE 39");
}

// The window closed while a chooser waits (the keys used up): the view leaves.
TEST_F(AuditView, AClosedWindowLeavesTheView)
{
    make_page(40);
    EXPECT_EQ(act("RETURN", view_audit_page, &page), 0);
    EXPECT_GE(screens().size(), 2u);
}

// More than 16 screen pages: the table grows and the last line is reached.
TEST_F(AuditView, SeventeenScreenPagesReachTheLastLine)
{
    make_page(17 * 9);
    uint32_t per_screen = 0;
    act("DOWN RETURN", view_audit_page, &page);  // Return on the first: how many lines fit
    per_screen = (uint32_t)screens()[0].size();
    ASSERT_GT(per_screen, 0u);
    make_page(16 * per_screen + 1);
    std::string keys = "RETURN";
    for (int i = 1; i < 16; i++)
        keys += " DOWN RETURN";
    keys += " DOWN RETURN";  // Return on the seventeenth
    act(keys.c_str(), view_audit_page, &page);
    std::vector<std::vector<std::string>> shown = screens();
    ASSERT_EQ(shown.size(), 17u);
    EXPECT_EQ(shown[16], (std::vector<std::string>{"LINE " + std::to_string(16 * per_screen)}));
}

TEST_F(AuditView, TwoColumnsFillTheRightColumnAfterTheLeft)
{
    make_page(60, 2);
    act("DOWN DOWN RETURN", view_audit_page, &page);
    std::vector<std::vector<std::string>> shown = screens();
    ASSERT_FALSE(shown.empty());
    std::string log = gui_draw_log();
    std::smatch m;
    // The first prompt of the right column stands at half the width plus the margin.
    std::regex right("text window 352,[0-9]+ left\\|top fg=FFFFFF bk=000000 font=[0-9/]+ \"LINE ([0-9]+)\"");
    ASSERT_TRUE(std::regex_search(log, m, right)) << log;
    EXPECT_GT(std::stoi(m[1]), 5);
}

// A prompt too long for its column is cut, and ends well before its value starts.
TEST_F(AuditView, ALongPromptIsCutShortOfItsValue)
{
    make_page(2, 2);
    const std::string prompt = "TOTAL TIME OUT PERCENT OF EVERY GAME EVER PLAYED";
    snprintf(lines[0].prompt, sizeof lines[0].prompt, "%s", prompt.c_str());
    lines[0].format = DIAG_FORMAT_DOPERCENT;
    lines[0].denominator = lines[0].audit;
    act("RETURN", view_audit_page, &page);
    std::string log = gui_draw_log();
    std::smatch cut, value;
    ASSERT_TRUE(std::regex_search(log, cut, std::regex("text window ([0-9]+),[0-9]+ left\\|top [^\n]*\"(TOTAL[^\"]*)\"")));
    ASSERT_TRUE(std::regex_search(log, value, std::regex("text window ([0-9]+),[0-9]+ right\\|top [^\n]*\"(\\(100 / 100\\)[^\"]*)\"")));
    std::string shown = cut[2];
    EXPECT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), prompt.size());
    EXPECT_EQ(prompt.rfind(shown, 0), 0u);
    gui_hdc_t hdc = gui_get_dc(diag_control.hwnd);
    gui_select_object(hdc, diag_font(DIAG_FONT_MEDIUM));
    gui_size_t prompt_size{}, value_size{};
    std::string value_text = value[2];
    gui_get_text_extent(hdc, shown.c_str(), (int)shown.size(), &prompt_size);
    gui_get_text_extent(hdc, value_text.c_str(), (int)value_text.size(), &value_size);
    gui_release_dc(diag_control.hwnd, hdc);
    EXPECT_LE(std::stoi(cut[1]) + prompt_size.cx + 16, std::stoi(value[1]) - value_size.cx);
}

// A prompt that does not fit beside its value but fits its column takes a row of its own, the
// value the row below, and the next line goes on below that.
TEST_F(AuditView, APromptTooLongBesideItsValueTakesARowOfItsOwn)
{
    make_page(2, 2);
    const std::string prompt = "TOTAL TIME OUT PERCENTAGE";
    snprintf(lines[0].prompt, sizeof lines[0].prompt, "%s", prompt.c_str());
    lines[0].format = DIAG_FORMAT_DOPERCENT;
    lines[0].denominator = lines[0].audit;
    diag_set_audit(&game(), lines[0].audit, 0, 123456);
    act("RETURN", view_audit_page, &page);
    std::string log = gui_draw_log();
    std::smatch whole, value, next;
    ASSERT_TRUE(std::regex_search(log, whole, std::regex("text window [0-9]+,([0-9]+) left\\|top [^\n]*\"" + prompt + "\"")))
        << log;
    ASSERT_TRUE(std::regex_search(log, value, std::regex("text window [0-9]+,([0-9]+) right\\|top [^\n]*\"\\(123456 / 123456\\)")));
    ASSERT_TRUE(std::regex_search(log, next, std::regex("text window [0-9]+,([0-9]+) left\\|top [^\n]*\"LINE 1\"")));
    int row = std::stoi(value[1]) - std::stoi(whole[1]);
    EXPECT_GT(row, 0);
    EXPECT_EQ(std::stoi(next[1]) - std::stoi(value[1]), row);
}

// Every prompt of the game's own pages is shown whole, with every audit at a value as long as
// a cabinet's will be.
TEST_F(AuditView, EveryPromptOfTheGamesPagesIsShownWhole)
{
    diag_game_t &g = game();
    for (uint32_t a = 0; a < g.audit_count; a++)
        diag_set_audit(&g, (int32_t)a, 0, 99999);
    ASSERT_GT(g.audit_item_count, 0u);
    for (uint32_t k = 0; k < g.audit_item_count; k++) {
        diag_audit_item_t &item = g.audit_items[k];
        gui_draw_log_enable(true);
        // Next from the first screen page, then Next (the second item) until the last, Return there.
        act("RETURN DOWN RETURN DOWN RETURN DOWN RETURN DOWN RETURN", view_audit_page, &item);
        std::string log = gui_draw_log();
        for (uint32_t i = 0; i < item.line_count; i++) {
            if (!(item.lines[i].line_flags & DIAG_LINE_HIDDEN)) {
                EXPECT_NE(log.find(std::string("\"") + item.lines[i].prompt + "\""), std::string::npos)
                    << item.name << ": " << item.lines[i].prompt;
            }
        }
    }
}

TEST_F(AuditView, ABadCrcOrAFailedRegistryReadDrawsTheValueRedAndTheCrcIsLogged)
{
    make_page(2);
    diag_audit_record(&game(), (uint32_t)lines[0].audit)[4] ^= 1;  // its CRC no longer holds
    lines[1].line_flags = DIAG_LINE_SYSTEM;
    lines[1].audit = DIAG_SYSTEM_AUDITS;  // tolvar has no such key
    std::filesystem::remove("cmos.log");
    act("RETURN", view_audit_page, &page);
    std::string log = gui_draw_log();
    EXPECT_NE(log.find("fg=0000FF bk=000000 font=19/900 \"100\""), std::string::npos) << log;
    EXPECT_NE(log.find("fg=0000FF bk=000000 font=19/900 \"0\""), std::string::npos) << log;
    std::ifstream in("cmos.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "DIAGS CMOS CRC Error: Audit 0\n");
}

TEST_F(AuditView, ClearRunsTheItemsClearing)
{
    make_page(2);
    act("DOWN RETURN UP RETURN RETURN", view_audit_page, &page);
    uint32_t value = 1;
    EXPECT_TRUE(diag_get_audit(&game(), lines[1].audit, 0, &value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(last_window_text(), "Audits Cleared");
}

int writes_through;  // transactions let through before the power goes
int power_cut_write(const os_reg_write_t *writes, int count)
{
    return writes_through-- > 0 ? os_reg_set_values(writes, count) : OS_ERROR_REGISTRY_IO_FAILED;
}

// The coin audits page: an audit that failed its check stays red through the next coin, until
// the page is cleared; the clear is one step, so a power cut after its first write clears all.
TEST_F(AuditView, TheCoinAuditsPageStaysRedUntilClearedAndClearsInOneStep)
{
    diag_audit_item_t *coins = nullptr;
    for (uint32_t i = 0; i < game().audit_item_count; i++)
        if (!strcmp(game().audit_items[i].name, "COIN AUDITS"))
            coins = &game().audit_items[i];
    ASSERT_NE(coins, nullptr);
    ASSERT_EQ(coins->line_count, 8u);
    for (uint32_t i = 0; i < coins->line_count; i++)
        set_audit_key(coins->lines[i].audit, 30 + i);
    os_hkey_t key;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\coin audits\\LEFT_COIN_AUDIT_NUM", &key), 0);
    uint32_t flipped = 30 ^ 0x8;
    ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_DWORD, &flipped, sizeof flipped), 0);
    os_reg_close_key(key);
    testing::internal::CaptureStderr();
    reset_audit_keys();
    ASSERT_EQ(increment_audit_key(LEFT_COIN_AUDIT_NUM), 0);  // the next coin: 23 with a fresh check
    testing::internal::GetCapturedStderr();
    auto drawn_red = [] {  // any value of the page
        std::istringstream log(gui_draw_log());
        for (std::string line; std::getline(log, line);)
            if (line.find("fg=0000FF") != std::string::npos && line.find(" \"") != std::string::npos)
                return true;
        return false;
    };
    gui_draw_log_enable(true);
    act("RETURN", view_audit_page, coins);
    EXPECT_TRUE(drawn_red()) << gui_draw_log();
    writes_through = 1;
    tvreg_set_values_hook(power_cut_write);
    act("DOWN RETURN UP RETURN RETURN", view_audit_page, coins);
    tvreg_set_values_hook(nullptr);
    EXPECT_EQ(last_window_text(), "Audits Cleared");
    reset_audit_keys();
    for (uint32_t i = 0; i < coins->line_count; i++) {
        uint32_t value = 1;
        EXPECT_EQ(read_audit_key(coins->lines[i].audit, &value), 0) << i;
        EXPECT_EQ(value, 0u) << i;
    }
    gui_draw_log_enable(true);
    act("RETURN", view_audit_page, coins);
    EXPECT_FALSE(drawn_red()) << gui_draw_log();
}

struct LogView : DiagWindow {
    void SetUp() override
    {
        DiagWindow::SetUp();
        add_game("Snow");
        ASSERT_TRUE(start());
        std::filesystem::create_directories(games / "Exception Logs");
        diag_menu_t *menu = create_menu("View Resets");
        add_menu_item(menu, view_reset_log, "Reset 4", nullptr, nullptr);
        diag_control.current_menu = menu;
        gui_draw_log_enable(true);
    }
};

TEST_F(LogView, TheLogShowsItsLinesTabsExpandedAndCut)
{
    std::ofstream(games / "Exception Logs" / "EXC5") << "a\tb\tc\r\n" << std::string(300, 'x') << "\nlast";
    char name[] = "EXC5";
    act("RETURN", view_reset_log, name);
    std::vector<std::string> s = screen();
    std::vector<std::string> window;
    for (const std::string &line : s)
        if (line.rfind("window: ", 0) == 0)
            window.push_back(line.substr(8));
    // A line of 300 is read as 255 and the 45 after it.
    EXPECT_EQ(window, (std::vector<std::string>{"Reset 4", "a    b    c", std::string(255, 'x'), std::string(45, 'x'),
                                                "last"}));
    EXPECT_NE(gui_draw_log().find("text window 5,"), std::string::npos);
}

TEST_F(LogView, AMissingLogLeavesTheTitle)
{
    char name[] = "EXC9";
    act("RETURN", view_reset_log, name);
    EXPECT_EQ(last_window_text(), "Reset 4");
}

TEST_F(LogView, VersionsListProgramsAndLibrariesOfEveryFolder)
{
    std::filesystem::path snow = games / "Snow";
    std::ofstream(snow / "marked.exe") << "x OSVERSION:FileVersion=1, 0, 0, 3;ProductVersion=1, 0, 0, 3 x";
    std::ofstream(snow / "plain.exe") << "no marker";
    std::ofstream(snow / "kelbrin.so") << "OSVERSION:FileVersion=2, 1;";
    std::ofstream(snow / "readme.txt") << "OSVERSION:FileVersion=9;";
    act("RETURN", show_software_versions, nullptr);
    std::vector<std::string> window;
    for (const std::string &line : screen())
        if (line.rfind("window: ", 0) == 0)
            window.push_back(line.substr(8));
    EXPECT_EQ(window, (std::vector<std::string>{"Software Versions", "Snow\\marked.exe", "1.0.0.3", "Snow\\plain.exe",
                                                "N/A", "Snow\\kelbrin.so", "2.1"}));
}

}  // namespace

namespace {

using ScreenGolden = AuditView;

// The coin audits page (two coins in the left slot) and a reset log, as the operator sees them.
TEST_F(ScreenGolden, TheCoinAuditsPageAndAResetLogMatchTheirGoldens)
{
    set_audit_key(LEFT_COIN_AUDIT_NUM, 2);
    diag_audit_item_t *coins = nullptr;
    for (uint32_t i = 0; i < game().audit_item_count; i++)
        if (!strcmp(game().audit_items[i].name, "COIN AUDITS"))
            coins = &game().audit_items[i];
    ASSERT_NE(coins, nullptr);
    std::filesystem::path shots = root / "shots";
    ASSERT_TRUE(gui_set_shots(shots.c_str()));
    act("RETURN", view_audit_page, coins);
    diag_expect_golden(shots / "0001.png", "audit_coins");

    std::filesystem::create_directories(games / "Exception Logs");
    std::ofstream(games / "Exception Logs" / "EXC2")
        << "Mon Jan  1 01:01:01 2001\n\nACCESS VIOLATION EXCEPTION at address 0x0040A1B2 in snow.exe\n"
           "Integer registers:\n\tEdi:0x00000001   Esi:0x0012FF40   Ebx:0x7FFDF000\n";
    diag_menu_t *menu = create_menu("View Resets");
    add_menu_item(menu, view_reset_log, "Reset 1", nullptr, nullptr);
    diag_control.current_menu = menu;
    std::filesystem::remove_all(shots);
    ASSERT_TRUE(gui_set_shots(shots.c_str()));
    char name[] = "EXC2";
    act("RETURN", view_reset_log, name);
    diag_expect_golden(shots / "0001.png", "reset_log");
}

}  // namespace
