// The operator's own pricing tables on button scripts: the title and text entry, the values
// screen, the currency, the save, Edit, Delete and Select.
#include <algorithm>
#include <cstring>

#include "diag/diagprice.h"
#include "diagtest_buttons.h"
#include "services/tvreg.h"

namespace {

namespace fs = std::filesystem;

struct DiagCustom : DiagButtons {
    fs::path folder;

    void SetUp() override
    {
        DiagButtons::SetUp();
        add_game("Snow");
        folder = games / "Diagnostics" / "Custom Pricing Tables";
        fs::create_directories(games / "Diagnostics" / "Pricing Tables" / "Europe");
        start_served();
    }
    // The file `name` with the record, under its title `title`.
    void table(const char *name, pricing_table_t record, const char *title)
    {
        fs::create_directories(folder);
        snprintf(record.pricing_name, sizeof record.pricing_name, "%s", title);
        ASSERT_TRUE(write_pricing_host_file((folder / name).c_str(), &record));
    }
    static pricing_table_t usa_eca()
    {
        pricing_table_t record;
        pricing_from_preset(find_pricing_preset("USA ECA"), &record);
        return record;
    }
    pricing_table_t saved(const char *name)
    {
        pricing_table_t record{};
        EXPECT_TRUE(read_pricing_file(("\\Tavren Games\\Diagnostics\\Custom Pricing Tables\\" + std::string(name)).c_str(),
                                      &record));
        return record;
    }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static bool shown(const std::string &text)
    {
        std::vector<std::string> s = screen();
        return std::find(s.begin(), s.end(), "window: " + text) != s.end();
    }
};

// Title "AB", every value, the currency and the text left as they are, saved: the defaults.
TEST_F(DiagCustom, CreateSavesTheDefaults)
{
    presses("ENTER VOL+ ENTER CREDIT CREDIT CREDIT");
    EXPECT_EQ(act("RETURN RETURN RETURN", create_custom_pricing, nullptr), 0);
    EXPECT_EQ(last_window_text(), "AB Saved");
    EXPECT_EQ(disable_switch_messages.load(), 0u);
    ASSERT_EQ(files(), (std::vector<std::string>{"AB"}));
    std::string text = read(folder / "AB");
    EXPECT_EQ(text.substr(0, 15), "left_units 1\r\nr");
    EXPECT_NE(text.find("game_info \" \n \n \"\r\ntitle \"AB\"\r\nadjustment_info \"-\t-\t-\t-\t-\"\r\n"), std::string::npos);
    pricing_table_t record = saved("AB");
    for (int i = 0; i < PRICING_FIELDS; i++)
        EXPECT_EQ((&record.units_per_coin[0])[i], pricing_fields[i].default_value) << pricing_fields[i].label;
    EXPECT_EQ(record.currency, 0);
    EXPECT_STREQ(record.pricing_text, " \n \n ");
}

TEST_F(DiagCustom, AnEmptyTitleSavesNothing)
{
    presses("VOL+ CREDIT");
    EXPECT_EQ(act("", create_custom_pricing, nullptr), 0);
    EXPECT_FALSE(fs::exists(folder) && !fs::is_empty(folder));
    EXPECT_TRUE(shown(">>    <<"));
    EXPECT_EQ(disable_switch_messages.load(), 0u);
}

// '_' enters a blank, '<' deletes the last character (nothing on an empty title), the chooser
// wraps both ways; a 17th character is refused and said so.
TEST_F(DiagCustom, TheTitleEntry)
{
    presses("ENTER VOL- VOL- ENTER VOL+ ENTER ENTER ENTER VOL+ VOL+ ENTER CREDIT CREDIT CREDIT");
    act("RETURN DOWN RETURN RETURN", create_custom_pricing, nullptr);
    EXPECT_TRUE(shown(">>  A   <<"));
    EXPECT_EQ(last_window_text(), "B Not Saved");
    EXPECT_FALSE(fs::exists(folder / "B"));

    gui_draw_log_enable(true);
    std::string seventeen;
    for (int i = 0; i < 17; i++)
        seventeen += "ENTER ";
    presses(seventeen + "@full CREDIT CREDIT CREDIT");
    act("RETURN DOWN RETURN RETURN", create_custom_pricing, nullptr);
    EXPECT_STREQ(custom_pricing_record.pricing_name, "AAAAAAAAAAAAAAAA");
    EXPECT_TRUE(shown("Title at Maximum Length"));
    diag_expect_golden(grabs / "full.png", "custom_title");
}

// "UNITS PER CREDIT" stops at 1, "SHOW CREDIT FRACTIONS" takes 0 and 1 only; the currency from
// its popup; a text line entered.
TEST_F(DiagCustom, TheValuesStopAtTheirLimits)
{
    presses("ENTER CREDIT "                                            // title "A"
            "VOL+ VOL+ VOL+ VOL+ VOL+ ENTER VOL- VOL- ENTER "          // units per credit: stays 1
            "VOL+ VOL+ VOL+ VOL+ VOL+ VOL+ VOL+ ENTER VOL+ VOL- VOL- VOL+ VOL+ ENTER "  // fractions: 1
            "VOL+ ENTER VOL+ VOL+ @changing ENTER CREDIT "            // left coin count: 3
            "VOL+ ENTER ENTER ENTER VOL- VOL- ENTER @text CREDIT CREDIT");  // line 2 "AAx"
    act("DOWN DOWN RETURN RETURN RETURN", create_custom_pricing, nullptr);
    EXPECT_EQ(last_window_text(), "A Saved");
    pricing_table_t record = saved("A");
    EXPECT_EQ(record.units_per_credit, 1);
    EXPECT_EQ(record.show_credit_fractions, 1);
    EXPECT_EQ(record.meter_pulses[0], 3);
    EXPECT_EQ(record.currency, 2);  // GUILDER
    EXPECT_STREQ(record.pricing_text, " \nAAx\n ");
    diag_expect_golden(grabs / "changing.png", "custom_values");
    diag_expect_golden(grabs / "text.png", "custom_text");
}

// Edit: a value at 99 stops at 100; a maximum of 0 read from the file survives (F30), and the
// save goes under the file's title, the old file kept.
TEST_F(DiagCustom, EditSavesUnderTheTitle)
{
    pricing_table_t record = usa_eca();
    record.units_per_coin[0] = 99;
    record.maximum_credits = 0;
    table("OLD", record, "NEW");
    presses("ENTER VOL+ VOL+ VOL+ ENTER "                              // left units: 100
            "VOL- VOL- VOL- VOL- VOL- VOL- VOL- VOL- ENTER VOL- VOL- ENTER CREDIT "  // maximum credits: 0
            "CREDIT");
    act("RETURN RETURN RETURN RETURN", edit_custom_pricing, nullptr);
    EXPECT_EQ(last_window_text(), "NEW Saved");
    EXPECT_EQ(files(), (std::vector<std::string>{"NEW", "OLD"}));
    pricing_table_t now = saved("NEW");
    EXPECT_EQ(now.units_per_coin[0], 100);
    EXPECT_EQ(now.maximum_credits, 0);
    EXPECT_STREQ(now.pricing_text, "1 CREDIT / 25 CENTS\n4 CREDITS / $1.00\n ");
    EXPECT_EQ(saved("OLD").units_per_coin[0], 99);
}

// F30: a title read from a file names a file only by its allowed characters; dots alone name
// none. A save that fails keeps the old table and leaves no partial one.
TEST_F(DiagCustom, TitlesFromFilesNameOnlyFilesInTheFolder)
{
    table("A", usa_eca(), "../x/B");
    presses("CREDIT CREDIT");
    act("RETURN RETURN RETURN RETURN", edit_custom_pricing, nullptr);
    EXPECT_EQ(last_window_text(), "../x/B Saved");
    EXPECT_EQ(files(), (std::vector<std::string>{"..xB", "A"}));

    fs::remove(folder / "..xB");
    table("A", usa_eca(), "..");
    presses("CREDIT CREDIT");
    act("RETURN RETURN RETURN RETURN", edit_custom_pricing, nullptr);
    EXPECT_EQ(last_window_text(), ".. Save Failed");
    EXPECT_EQ(files(), (std::vector<std::string>{"A"}));

    table("A", usa_eca(), "A");
    std::string before = read(folder / "A");
    fs::create_directories(folder / "A.new");  // where the new copy would be written
    presses("ENTER VOL+ ENTER CREDIT CREDIT");
    act("RETURN RETURN RETURN RETURN", edit_custom_pricing, nullptr);
    EXPECT_EQ(last_window_text(), "A Save Failed");
    EXPECT_EQ(read(folder / "A"), before);
}

TEST_F(DiagCustom, DeleteAsksFirst)
{
    table("T1", usa_eca(), "T1");
    table("T2", usa_eca(), "T2");
    act("DOWN RETURN DOWN RETURN RETURN", delete_custom_pricing, nullptr);
    EXPECT_EQ(last_window_text(), "Delete Cancelled");
    EXPECT_TRUE(shown("Do You Want to Delete T2?"));
    EXPECT_EQ(files(), (std::vector<std::string>{"T1", "T2"}));
    act("DOWN RETURN RETURN RETURN", delete_custom_pricing, nullptr);
    EXPECT_EQ(last_window_text(), "T2 Deleted");
    EXPECT_EQ(files(), (std::vector<std::string>{"T1"}));
}

TEST_F(DiagCustom, SelectPutsTheTableInForce)
{
    act("RETURN", select_custom_pricing, nullptr);
    EXPECT_EQ(last_window_text(), "No Custom Pricing Tables Found");
    table("MINE", usa_eca(), "OTHER TITLE");
    write(folder / "BAD", "left_units 1\r\n");
    testing::internal::CaptureStderr();
    act("RETURN RETURN", select_custom_pricing, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(last_window_text(), "Error Loading BAD");
    act("DOWN RETURN RETURN", select_custom_pricing, nullptr);
    EXPECT_EQ(last_window_text(), "MINE Pricing Set");
    pricing_table_t stored{};
    ASSERT_TRUE(get_pricing_table(&stored));
    EXPECT_STREQ(stored.pricing_name, "OTHER TITLE");
    EXPECT_EQ(stored.units_per_coin[0], 20);
}

}  // namespace
