// The pricing-table file, the menus of the ready-made tables, choosing one, the pricing in force
// and free play.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "diag/diagprice.h"
#include "diagtest_buttons.h"
#include "os/osreg.h"
#include "services/tvreg.h"

namespace {

namespace fs = std::filesystem;

// The lookup's result goes straight into the conversion, so `name` must be a preset that exists.
pricing_table_t preset(const char *name)
{
    pricing_table_t record;
    pricing_from_preset(find_pricing_preset(name), &record);
    return record;
}

// The file the writer makes, as its 22 lines without their ends.
std::vector<std::string> table_lines(const pricing_table_t &record)
{
    // The process id in the name keeps test processes that run side by side from overwriting each
    // other's file.
    fs::path file = fs::temp_directory_path() / ("pricing_lines_" + std::to_string(getpid()));
    EXPECT_TRUE(write_pricing_host_file(file.c_str(), &record));
    std::string text = CabinetTest::read(file);
    fs::remove(file);
    std::vector<std::string> lines;
    // Splits at CR LF and drops whatever follows the last one. A file that ends with a line end
    // therefore gives no empty extra line, and one with bare LFs would give too few lines.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// The line end also follows the last line. The case without a final line end has to cut it off
// again.
std::string joined(const std::vector<std::string> &lines, const char *eol)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + eol;
    return text;
}

// Feeds the text to the stream reader through a temporary file that vanishes when closed. The
// length is given explicitly, so a NUL inside the text reaches the reader too.
int read_text(const std::string &text, pricing_table_t *record)
{
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    // Moves back to the start, which is also what C requires between writing to a stream and
    // reading from it.
    rewind(f);
    int ok = read_pricing_stream(f, record, "test");
    fclose(f);
    return ok;
}

// Compares what the file carries: the numbers as one block of 4-byte values from units_per_coin
// on, then the three texts up to their NULs. Bytes behind a NUL and the text_addresses words do
// not count.
bool same(const pricing_table_t &a, const pricing_table_t &b)
{
    return !memcmp(a.units_per_coin, b.units_per_coin, PRICING_FILE_VALUES * 4) &&
           !strcmp(a.pricing_text, b.pricing_text) && !strcmp(a.pricing_name, b.pricing_name) &&
           !strcmp(a.coin_values, b.coin_values);
}

// Each case bends the 22 valid lines in one way. The reader must then either fail with a message
// or succeed silently and pass the case's own check on the record.
TEST(PricingFile, ReadsTwentyTwoEntriesByPosition)
{
    using lines_t = std::vector<std::string>;
    struct Case {
        const char *what;
        std::function<std::string(lines_t)> text;
        bool ok;
        std::function<void(const pricing_table_t &)> check;
    };
    auto nothing = [](const pricing_table_t &) {};
    auto as_written = [](const pricing_table_t &r) { EXPECT_TRUE(same(r, preset("USA ECA"))); };
    // Indexes into `l` count entries from 0, so l[20] is the title. With its key, space and
    // quotes, a title of 247 letters makes 7 + 247 + 1 = 255 characters, the longest accepted, and
    // 248 letters make 256. 4294967297 is 2^32 + 1, which would pass as 1 if it were cut to 32
    // bits. The NUL case gives its length of 11, because a plain literal would end at the NUL.
    const Case cases[] = {
        {"CR LF", [](lines_t l) { return joined(l, "\r\n"); }, true, as_written},
        {"LF", [](lines_t l) { return joined(l, "\n"); }, true, as_written},
        {"CR", [](lines_t l) { return joined(l, "\r"); }, true, as_written},
        {"no line end after the last", [](lines_t l) { return joined(l, "\n").substr(0, joined(l, "\n").size() - 1); },
         true, as_written},
        {"21 entries", [](lines_t l) { l.pop_back(); return joined(l, "\r\n"); }, false, nothing},
        {"a 23rd line is never read",
         [](lines_t l) { return joined(l, "\r\n") + std::string(400, 'x') + "\r\n"; }, true, as_written},
        {"three lines of text keep their LFs",
         [](lines_t l) { l[19] = "game_info \"ONE\nTWO\nTHREE\""; return joined(l, "\r\n"); }, true,
         [](const pricing_table_t &r) { EXPECT_STREQ(r.pricing_text, "ONE\nTWO\nTHREE"); }},
        {"a misspelt key", [](lines_t l) { l[0] = "lefft_unitz 20"; return joined(l, "\r\n"); }, true, as_written},
        {"a missing number", [](lines_t l) { l[3] = "extra_units"; return joined(l, "\r\n"); }, false, nothing},
        {"a missing key", [](lines_t l) { l[3] = "1"; return joined(l, "\r\n"); }, false, nothing},
        {"a number too large", [](lines_t l) { l[3] = "extra_units 4294967297"; return joined(l, "\r\n"); }, false,
         nothing},
        {"255 characters", [](lines_t l) { l[20] = "title \"" + std::string(247, 'N') + "\""; return joined(l, "\r\n"); },
         true, [](const pricing_table_t &r) { EXPECT_EQ(strlen(r.pricing_name), 247u); }},
        {"256 characters", [](lines_t l) { l[20] = "title \"" + std::string(248, 'N') + "\""; return joined(l, "\r\n"); },
         false, nothing},
        {"a missing quote", [](lines_t l) { l[21] = "adjustment_info \"$1.00"; return joined(l, "\r\n"); }, false,
         nothing},
        {"no quotes", [](lines_t l) { l[20] = "title USA"; return joined(l, "\r\n"); }, false, nothing},
        {"a NUL byte", [](lines_t l) { l[20] = std::string("title \"A\0B\"", 11); return joined(l, "\r\n"); }, false,
         nothing},
        {"an empty file", [](lines_t) { return std::string(); }, false, nothing},
        // F4: what the registry would refuse fails to load.
        {"currency 13", [](lines_t l) { l[18] = "currency 13"; return joined(l, "\r\n"); }, false, nothing},
        {"units per credit 0", [](lines_t l) { l[5] = "units_per_credit 0"; return joined(l, "\r\n"); }, false,
         nothing},
        {"maximum credits 0: no limit", [](lines_t l) { l[10] = "max_credits 0"; return joined(l, "\r\n"); }, true,
         [](const pricing_table_t &r) { EXPECT_EQ(r.maximum_credits, 0); }},
    };
    // The writer makes the valid lines once. Each case takes them by value, so its changes do not
    // reach the next one.
    const lines_t lines = table_lines(preset("USA ECA"));
    ASSERT_EQ(lines.size(), 22u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pricing_table_t record{};
        // A marker in a word that is not part of the file. It must still be there after the read,
        // whether the read succeeded or not.
        record.text_addresses[1] = 0x1234;
        testing::internal::CaptureStderr();
        int ok = read_text(c.text(lines), &record);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.ok) << err;
        // Ties the messages to the result in both directions: a refused table must say something
        // on stderr, and an accepted one must stay silent.
        EXPECT_EQ(err.empty(), c.ok) << err;
        EXPECT_EQ(record.text_addresses[1], 0x1234u);  // the pointer words are left as they are
        if (ok)
            c.check(record);
    }
}

// Writes a preset out, reads it back and compares it with the preset itself, so a fault in just
// the writer or just the reader shows as a difference.
TEST(PricingFile, EveryTellingPresetRoundTrips)
{
    for (const char *name : {"USA 13", "USA 1", "USA ECA", "CANADA ECA", "U.K. 1 ECA", "FRANCE ECA 7", "GERMAN ECA 1",
                             "JAPAN 6"}) {
        SCOPED_TRACE(name);
        pricing_table_t record{};
        EXPECT_TRUE(read_text(joined(table_lines(preset(name)), "\r\n"), &record));
        EXPECT_TRUE(same(record, preset(name)));
    }
}

// The last case shows the cut at a character outside the allowed set: "(" ends the name, so "A-1,
// B.2 (old)" gives "A-1, B.2 " with its trailing space kept.
TEST(PricingFile, TheResultNameIsThePathsLastComponent)
{
    struct Case {
        const char *path, *name;
    } cases[] = {
        {"\\Tavren Games\\Diagnostics\\Pricing Tables\\North America\\USA\\USA ECA", "USA ECA"},
        {"\\\\CAB2\\Tavren Games\\Diagnostics\\Pricing Tables\\Europe\\U.K\\U.K. 1 ECA", "U.K. 1 ECA"},  // F29
        {"\\Tavren Games\\Diagnostics\\Custom Pricing Tables\\MY TABLE", "MY TABLE"},
        {"\\Tavren Games\\Diagnostics\\Custom Pricing Tables\\A-1, B.2 (old)", "A-1, B.2 "},
    };
    for (const Case &c : cases) {
        char name[DIAG_TEXT_SIZE];
        pricing_result_name_from(c.path, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.path;
    }
}

// The diagnostics over a cabinet with a tree of ready-made tables.
struct DiagPricing : DiagButtons {
    fs::path tables;

    // Two games are added so that the free play test can show that the second one is left alone.
    // Tables are written by each test before start(), because the menus are built from the folders
    // found then.
    void SetUp() override
    {
        DiagButtons::SetUp();
        add_game("Snow");
        add_game("Frost");
        tables = games / "Diagnostics" / "Pricing Tables";
    }
    // `place` is continent/country/table with forward slashes, as on the host. The folders above
    // the file are made as needed, so a test need not create them first.
    void table(const std::string &place, const pricing_table_t &record)
    {
        fs::create_directories((tables / place).parent_path());
        ASSERT_TRUE(write_pricing_host_file((tables / place).c_str(), &record));
    }
    // Matches the action as well as the label, so an item that merely shares the name is not taken
    // for a menu. When nothing matches it records a failure and returns null, which labels()
    // accepts as an empty menu.
    static diag_menu_t *submenu(const diag_menu_t *menu, const char *label)
    {
        for (uint32_t i = 0; i < menu->count; i++)
            if (!strcmp(menu->items[i].label, label) && menu->items[i].action == show_menu)
                return static_cast<diag_menu_t *>(menu->items[i].arg);
        ADD_FAILURE() << "no menu " << label << " in " << menu->title;
        return nullptr;
    }
    static std::vector<std::string> labels(const diag_menu_t *menu)
    {
        std::vector<std::string> shown;
        for (uint32_t i = 0; menu && i < menu->count; i++)
            shown.push_back(menu->items[i].label);
        return shown;
    }
    // The name of the pricing in force, which is enough to tell whether a selection reached the
    // registry.
    static std::string registry_pricing()
    {
        pricing_table_t record{};
        EXPECT_TRUE(get_pricing_table(&record));
        return record.pricing_name;
    }
};

// Continents, countries and tables in listing order; files beside the folders and folders in a
// country are left out; every menu ends with Back; a table's help tells its pricing.
TEST_F(DiagPricing, MenusFollowTheFolderTree)
{
    // The two credit counts differ so that one help text shows both forms, "1 Credit to Start" and
    // "2 Credits to Continue".
    pricing_table_t one_two = preset("USA 13");
    one_two.credits_to_start = 1;
    one_two.credits_to_continue = 2;
    table("North America/USA/USA ECA", preset("USA ECA"));
    table("North America/USA/One Two", one_two);
    // One entry in place of 22, so the reader refuses it. The table must still get its menu item,
    // with a help that says it cannot be read.
    write(tables / "North America/USA/Broken", "left_units 1\r\n");
    fs::create_directories(tables / "North America/USA/Inner");
    fs::create_directories(tables / "North America/Canada");
    fs::create_directories(tables / "Europe");
    write(tables / "stray", "x");
    write(tables / "Europe/stray", "x");
    // The capture has to begin before start(), because the tables are read for their help while
    // the menus are being built, and the message about "Broken" comes out then.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(start());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Broken"), std::string::npos) << err;

    const std::vector<std::string> back = {"Back to Previous Menu"};
    diag_menu_t *pricing = submenu(diag_main_menu(), "Pricing");
    ASSERT_TRUE(pricing);
    EXPECT_EQ(labels(pricing),
              (std::vector<std::string>{"Show Current Pricing", "Select a Price", "Custom Pricing", back[0]}));
    diag_menu_t *continents = submenu(pricing, "Select a Price");
    EXPECT_STREQ(continents->title, "Continental Pricing Tables");
    // Europe comes first although its folder was created last, so the order is that of the listing
    // and not of creation. The stray file beside the folders does not appear.
    EXPECT_EQ(labels(continents), (std::vector<std::string>{"Europe", "North America", back[0]}));
    EXPECT_STREQ(continents->items[0].help, "Select Pricing Table from Europe");
    // Europe holds a file but no country folder, so its menu has the Back item alone. Canada, an
    // empty country, gives the same below.
    EXPECT_EQ(labels(submenu(continents, "Europe")), back);
    diag_menu_t *america = submenu(continents, "North America");
    EXPECT_STREQ(america->title, "North America Pricing Tables");
    EXPECT_EQ(labels(america), (std::vector<std::string>{"Canada", "USA", back[0]}));
    EXPECT_EQ(labels(submenu(america, "Canada")), back);
    diag_menu_t *usa = submenu(america, "USA");
    EXPECT_STREQ(usa->title, "USA Pricing Tables");
    // Asserted rather than expected, because the checks that follow index items 0 to 2. "Inner", a
    // folder inside the country, must be absent.
    ASSERT_EQ(labels(usa), (std::vector<std::string>{"Broken", "One Two", "USA ECA", back[0]}));
    EXPECT_STREQ(usa->items[0].help, "Select Broken Pricing\nThis Pricing Table Cannot Be Read");  // F29
    EXPECT_STREQ(usa->items[1].help, "Select One Two Pricing\n1 Credit to Start / 2 Credits to Continue\n"
                                     "1 CREDIT / 1 COIN\nCoin 1:  .25    Coin 2:  .25    Coin 3:  -    Coin 4:  -    "
                                     "Bill:  $1.00");
    EXPECT_STREQ(usa->items[2].help, "Select USA ECA Pricing\n2 Credits to Start / 2 Credits to Continue\n"
                                     "1 CREDIT / 25 CENTS\n4 CREDITS / $1.00\nCoin 1:  $1.00    Coin 2:  .25    "
                                     "Coin 3:  .10    Coin 4:  .05    Bill:  $1.00");
    EXPECT_EQ(usa->items[2].action, select_price);
    // The argument is the machine path with backslashes, not the host path the test wrote the file
    // to.
    EXPECT_STREQ(static_cast<const char *>(usa->items[2].arg),
                 "\\Tavren Games\\Diagnostics\\Pricing Tables\\North America\\USA\\USA ECA");
    EXPECT_EQ(labels(submenu(pricing, "Custom Pricing")),
              (std::vector<std::string>{"Create", "Edit", "Delete", "Select", back[0]}));
}

// A table that reads goes into the registry whole; one that does not leaves the registry alone.
TEST_F(DiagPricing, SelectingATableStoresItOrSaysItFailed)
{
    table("North America/USA/USA ECA", preset("USA ECA"));
    pricing_table_t refused = preset("JAPAN 6");
    // The writer accepts this currency but the reader does not, which gives a file that exists in
    // the tree and still fails when it is selected.
    refused.currency = 13;
    table("Asia/Japan/JAPAN 6", refused);
    ASSERT_TRUE(start());
    // The starting point: before anything is selected the registry gives USA 13, so the names
    // checked later can come only from the selections.
    EXPECT_EQ(registry_pricing(), "USA 13");

    const char *good = "\\Tavren Games\\Diagnostics\\Pricing Tables\\North America\\USA\\USA ECA";
    // The single RETURN answers the "Press ANY button" popup that follows the result.
    EXPECT_EQ(act("RETURN", select_price, (void *)good), 1);
    EXPECT_EQ(last_window_text(), "USA ECA Pricing Set");
    pricing_table_t stored{};
    ASSERT_TRUE(get_pricing_table(&stored));
    // Compares the whole record and not just its name, so a table stored in part would be caught.
    EXPECT_TRUE(same(stored, preset("USA ECA")));

    testing::internal::CaptureStderr();
    const char *bad = "\\Tavren Games\\Diagnostics\\Pricing Tables\\Asia\\Japan\\JAPAN 6";
    EXPECT_EQ(act("RETURN", select_price, (void *)bad), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(last_window_text(), "JAPAN 6 Pricing Failed");
    // The name is still that of the first selection, so the failed one wrote nothing over it.
    EXPECT_EQ(registry_pricing(), "USA ECA");
}

TEST_F(DiagPricing, FreePlayIsAdjustmentZeroOfTheFirstGame)
{
    ASSERT_TRUE(start());
    // The keys start from the highlighted item. With 0 stored that is DISABLE, so DOWN reaches
    // ENABLE and RETURN takes it; the last RETURN closes the result screen. With 1 stored, UP
    // reaches DISABLE and DOWN reaches NO CHANGE.
    struct Case {
        const char *keys;
        uint32_t before, after;
        const char *shown;
    } cases[] = {
        {"DOWN RETURN RETURN", 0, 1, "Free Play Enabled"},  // preselected at the value: DISABLE
        {"UP RETURN RETURN", 1, 0, "Free Play Disabled"},   // ENABLE
        {"DOWN RETURN RETURN", 1, 1, "Free Play NOT Changed"},
        {"ESCAPE RETURN", 1, 1, "Free Play NOT Changed"},  // a dismissal changes nothing
        {"RETURN RETURN", 5, 5, "Free Play NOT Changed"},  // beyond the items: NO CHANGE
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        set_game_adjustment(0, c.before, &game(0));
        // The second game holds 7, a value that free play does not write, so a change made to the
        // wrong game would show in the last check.
        set_game_adjustment(0, 7, &game(1));
        act(c.keys, set_free_play, nullptr);
        EXPECT_EQ(last_window_text(), c.shown);
        EXPECT_EQ(get_game_adjustment(0, &game(0)), c.after);
        EXPECT_EQ(get_game_adjustment(0, &game(1)), 7u);
    }
}

TEST_F(DiagPricing, CurrentPricingMatchesItsGolden)
{
    ASSERT_TRUE(start());
    fs::path shots = root / "shots";
    // Shots are switched on after start(), so the first numbered picture belongs to this page and
    // not to the screens before it.
    ASSERT_TRUE(gui_set_shots(shots.c_str()));
    act("RETURN", show_current_pricing, nullptr);
    diag_expect_golden(shots / "0001.png", "current_pricing");
    std::vector<std::string> shown = screen();
    // Beside the picture, the drawn texts are checked: the fractions row must read YES, not the
    // number stored for it.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "window: SHOW CREDIT FRACTIONS"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "window: YES"), shown.end());
}

// A stored record that fails its check, or one missing from a store that keeps checks (a damage
// that hid it, not a first boot): the page shows the default in force, and says which it was,
// until the operator sets a pricing, also once tolvar has read it first.
TEST_F(DiagPricing, CurrentPricingSaysAStoredRecordThatFailedItsCheckOrIsMissing)
{
    // `damage` gets the open key and its own copy of the record just stored. Each case names the
    // message that must appear and the one that must not, so a page that mixed up the two causes
    // would fail.
    const struct {
        const char *what;
        void (*damage)(os_hkey_t key, pricing_table_t set);
        const char *said, *not_said;
    } cases[] = {
        {"a bit of the record flipped",
         [](os_hkey_t key, pricing_table_t set) {
             // XOR with 8 flips one bit. The record is then written straight to the registry
             // value, past set_pricing_table, so the check kept from the good write no longer fits
             // it.
             set.units_per_credit ^= 8;
             ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_BINARY, &set, sizeof set), 0);
         },
         "window: STORED PRICING FAILED ITS CHECK: DEFAULT IN FORCE", "window: STORED PRICING MISSING: DEFAULT IN FORCE"},
        {"the record gone",
         [](os_hkey_t, pricing_table_t) {
             ASSERT_EQ(os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\pricing table"), 0);
         },
         "window: STORED PRICING MISSING: DEFAULT IN FORCE", "window: STORED PRICING FAILED ITS CHECK: DEFAULT IN FORCE"},
    };
    ASSERT_TRUE(start());
    ASSERT_EQ(set_audit_key(CREDITS_AUD, 3), 0);  // the store keeps checks from its first audit
    for (const auto &c : cases) {
        const std::string damaged = c.said;
        SCOPED_TRACE(c.what);
        pricing_table_t set;
        pricing_from_preset(find_pricing_preset("JAPAN 6"), &set);
        // Storing a good pricing at the top of each round also repairs what the round before did.
        // The second round thus shows that the warning goes away once a pricing is set.
        ASSERT_EQ(set_pricing_table(&set), 1);
        gui_draw_log_enable(true);  // a log of this page alone
        act("RETURN", show_current_pricing, nullptr);
        std::vector<std::string> shown = screen();
        // Before the damage, the page must show the stored pricing and neither message. Otherwise
        // a warning that was always drawn would pass the checks further down.
        EXPECT_NE(std::find(shown.begin(), shown.end(), "window: JAPAN 6"), shown.end());
        EXPECT_EQ(std::find(shown.begin(), shown.end(), damaged), shown.end());
        EXPECT_EQ(std::find(shown.begin(), shown.end(), c.not_said), shown.end());
        os_hkey_t key;
        // Opened anew in each round, after the pricing has been stored, since a case may delete
        // the key itself.
        ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\pricing table", &key), 0);
        c.damage(key, set);
        os_reg_close_key(key);
        testing::internal::CaptureStderr();
        pricing_table_t read;
        // 2 is the result for a default used in place of the stored record. Reading here first
        // shows that the page can still tell the cause when another reader has met the damage
        // before it.
        EXPECT_EQ(get_pricing_table(&read), 2);  // tolvar's start reads it first
        // Two visits, because showing the warning must not use it up: with nothing stored in
        // between, the second page has to say the same as the first.
        for (int page = 0; page < 2; page++) {
            gui_draw_log_enable(true);
            act("RETURN", show_current_pricing, nullptr);
            shown = screen();
            EXPECT_NE(std::find(shown.begin(), shown.end(), "window: USA 13"), shown.end()) << page;
            EXPECT_NE(std::find(shown.begin(), shown.end(), damaged), shown.end()) << page;
            EXPECT_EQ(std::find(shown.begin(), shown.end(), c.not_said), shown.end()) << page;
        }
        // The capture spans the first read and both pages, so this asks for at least one registry
        // message among them, not for one from each.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("registry: pricing table"), std::string::npos);
    }
}

}  // namespace
