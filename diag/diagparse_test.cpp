// The description-file parsers: small files, one per rule and per mended fault, the built-in
// system pages, and the game's own files as its writers leave them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagtest.h"

namespace {

// Feeds short description texts to the audit, adjustment and table parsers, then checks both the 1
// or 0 they return and what they leave in the game that loading() gives. The three helpers differ
// only in the keyword table handed to parse, so a word that one parser takes can fail in another.
// Results stay in that game from one call to the next until something clears them, and some tests
// lean on this. The last test goes through diag_load_game instead and reads the finished game from
// diag_control.
struct DiagParse : DiagCabinet {
    static int audits(const std::string &text) { return parse(text, diag_audit_keywords, DIAG_AUDIT_KEYWORDS); }
    static int adjust(const std::string &text) { return parse(text, diag_adjust_keywords, DIAG_ADJUST_KEYWORDS); }
    static int tables(const std::string &text) { return parse(text, diag_table_keywords, DIAG_TABLE_KEYWORDS); }
};

// Sets the limits that the cases push against: five audits allow numbers 0 to 4, and two tables
// make a third one too many. It also leaves an item behind, which startaudit needs and which still
// takes lines after its itemdone.
const std::string HEADER = "cmos size 32768 audits 5 adjustments 4 gcrtables 2 cmosdone\r\n"
                           "item \"Page\" itemhelp \"Help\" itemdone\r\n";

TEST_F(DiagParse, FilesPassOrFailAsAWhole)
{
    // Plain function pointers fit the static helpers, so one loop can run cases for different
    // parsers. The NUL case gives its length, 20, because a literal without one would end at the
    // zero byte.
    struct Case {
        const char *name;
        int (*parser)(const std::string &);
        std::string text;
        int result;
    } cases[] = {
        {"comment line", audits, HEADER + "; anything \"at all\" here\r\n", 1},
        {"';' mid-line is a token", audits, HEADER + "startaudit 1 auditdone ; not a comment\r\n", 0},
        {"upper-case keywords", audits, HEADER + "STARTAUDIT 1 Font 2 AUDITDONE\r\n", 1},
        {"unknown keyword", audits, HEADER + "startaudit 1 bold auditdone\r\n", 0},
        {"startaudit 4 of 5", audits, HEADER + "startaudit 4 auditdone\r\n", 1},
        {"startaudit 5 of 5", audits, HEADER + "startaudit 5 auditdone\r\n", 0},
        {"negative audit", audits, HEADER + "startaudit -1 auditdone\r\n", 0},
        {"denominator 5 of 5", audits, HEADER + "startaudit 1 denomaudit 5 auditdone\r\n", 0},
        {"number with trailing text", audits, HEADER + "startaudit 1x auditdone\r\n", 0},
        {"missing number", audits, HEADER + "startaudit\r\n", 0},
        {"text without its end", audits, HEADER + "startaudit 1 prompt \"open\r\n", 0},
        {"line of 254 and its end", audits, HEADER + "; " + std::string(252, 'x') + "\n", 1},
        // F22: a line that does not end within the buffer fails the file, not ends it.
        {"line of 256", audits, HEADER + std::string(256, ' ') + "\r\nbold\r\n", 0},
        {"NUL byte", audits, HEADER + std::string("item \"a\0\" itemdone\r\n", 20), 0},
        // F23: attributes before their records, a 17th table, system audits outside 0-18.
        {"font before startaudit", audits, HEADER + "font 1\r\n", 0},
        {"audit before any item", audits, "cmos audits 5 startaudit 1 auditdone\r\n", 0},
        {"itemhelp outside an item", audits, HEADER + "itemhelp \"x\"\r\n", 0},
        {"entrysize before cmosgcr", audits, "cmos gcrtables 2 entrysize 4\r\n", 0},
        {"third table of two", audits,
         "gcrtables 2 cmosgcr cmosgcrdone cmosgcr cmosgcrdone cmosgcr cmosgcrdone\r\n", 0},
        {"system audit 18", audits, HEADER + "startsystemaudit 18 auditdone\r\n", 1},
        {"system audit 19", audits, HEADER + "startsystemaudit 19 auditdone\r\n", 0},
        {"default before startadjust", adjust, "default 3\r\n", 0},
        {"listitem before startadjust", adjust, "listitem \"a\"\r\n", 0},
        {"adjust.fmt keyword in diag.fmt", tables, "startadjust 1 \"a\" adjustdone\r\n", 0},
        {"accepted diag.fmt keywords", tables, "controls stations user_diagnostic dip_group\r\n", 1},
    };
    for (const Case &c : cases) {
        // A parse call adds to what the last one left, so without this clear an earlier case could
        // give a stray attribute something to attach to.
        diag_game_clear(&loading());
        testing::internal::CaptureStderr();
        // EXPECT rather than ASSERT: a fatal check here would leave the function with stderr still
        // captured, and gtest allows only one such capture at a time.
        EXPECT_EQ(c.parser(c.text), c.result) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        // Ties the message to the verdict both ways: a refused text must print something, an
        // accepted one nothing.
        EXPECT_EQ(err.empty(), c.result == 1) << c.name << ": " << err;
    }
}

TEST_F(DiagParse, SeventeenthTableFails)
{
    // Forty is declared to keep the file's own limit out of the way, so that the fixed sixteen is
    // what stops the next table.
    std::string text = "gcrtables 40\r\n";
    for (int t = 0; t < 16; t++)
        text += "cmosgcr entrysize 4 numentries 1 cmosgcrdone\r\n";
    EXPECT_EQ(audits(text), 1);
    EXPECT_EQ(loading().table_file_count, 16u);
    testing::internal::CaptureStderr();
    // Neither a clear nor a cmos word comes between the two calls, so this table is counted on top
    // of the sixteen already there.
    EXPECT_EQ(audits("cmosgcr entrysize 4\r\n"), 0);
    // The message is matched too, since a 0 alone could come from some other rule.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("more than 16 tables"), std::string::npos);
}

TEST_F(DiagParse, AuditLinesTakeTheirAttributes)
{
    // "columns 2" follows itemdone and still lands on Page, because an item stays current until
    // the next one starts. Next is given no columns and ends with 1.
    ASSERT_EQ(audits(HEADER + "columns 2\r\n"
                              "startaudit 3 denomaudit 4 font 7 pcolor 255 prompt \"Coins In\" dopercent acolor "
                              "16777471 hidden auditdone\r\n"
                              "startaudit 2 font 0 money auditdone\r\n"
                              "item \"Next\" itemdone accumulator accumulatordone\r\n"),
              1);
    diag_game_t &g = loading();
    ASSERT_EQ(g.audit_item_count, 2u);
    const diag_audit_item_t &item = g.audit_items[0];
    // The file has "Page" and "Help": names, help and prompts are stored in capitals.
    EXPECT_STREQ(item.name, "PAGE");
    EXPECT_STREQ(item.help, "HELP");
    EXPECT_EQ(item.columns, 2u);
    EXPECT_EQ(item.game, &g);
    ASSERT_EQ(item.line_count, 2u);
    const diag_audit_line_t &line = item.lines[0];
    EXPECT_STREQ(line.prompt, "COINS IN");
    EXPECT_EQ(line.audit, 3);
    EXPECT_EQ(line.denominator, 4);
    // The file says 7 but 1 is stored, while the second line's 0 stays 0.
    EXPECT_EQ(line.font, 1);
    EXPECT_EQ(line.pcolor, 255u);
    EXPECT_EQ(line.acolor, 255u);  // 0x010000FF: the low 24 bits
    EXPECT_EQ(line.format, DIAG_FORMAT_DOPERCENT);
    // Compared as a whole, so a stray extra flag fails as well. No word in the text names the
    // denominator flag; denomaudit sets it along with the number.
    EXPECT_EQ(line.line_flags, DIAG_LINE_HIDDEN | DIAG_LINE_DENOMINATOR);
    EXPECT_EQ(item.lines[1].format, DIAG_FORMAT_MONEY);
    EXPECT_EQ(item.lines[1].font, 0);
    EXPECT_EQ(g.audit_items[1].columns, 1u);
    // The accumulator words are accepted but add no line.
    EXPECT_EQ(g.audit_items[1].line_count, 0u);
    // "cmos" starts the lists again.
    ASSERT_EQ(audits("cmos\r\n"), 1);
    EXPECT_EQ(g.audit_item_count, 0u);
}

TEST_F(DiagParse, PromptColourOneAlternatesYellowAndCyan)
{
    const uint32_t yellow = diag_colors.colors[DIAG_YELLOW], cyan = diag_colors.colors[DIAG_CYAN];
    std::string text = HEADER;
    // Audit 1 is used seven times, so a number may repeat within an item. In hex, 65280 is 0xFF00
    // and 16711680 is 0xFF0000.
    for (const char *p : {"1", "1", "1", "0", "1", "16711680", "1"})
        text += std::string("startaudit 1 pcolor ") + p + " acolor 65280 auditdone\r\n";
    ASSERT_EQ(audits(text), 1);
    const diag_audit_item_t &item = loading().audit_items[0];
    ASSERT_EQ(item.line_count, 7u);
    // A prompt colour of 1 asks for the next colour of the pair and overrides acolor too, so
    // 0xFF00 is missing from those rows. Any other colour restarts the pair: the third line is
    // yellow and so is the fifth, where plain alternation would have given cyan.
    const uint32_t expected[][2] = {{yellow, yellow}, {cyan, cyan},     {yellow, yellow}, {0, 0xFF00},
                                    {yellow, yellow}, {0xFF0000, 0xFF00}, {yellow, yellow}};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(item.lines[i].pcolor, expected[i][0]) << i;
        EXPECT_EQ(item.lines[i].acolor, expected[i][1]) << i;
    }
}

TEST_F(DiagParse, AdjustmentDefinitions)
{
    // This text declares no adjustment count, and numbers 48 to 61 are taken all the same.
    ASSERT_EQ(adjust("startadjust 48 \"Game Difficulty\" default 2 control 1\r\n"
                     "listtitle \"Level\"\r\nlistitem \"Easy\"\r\nlistitem \"Normal\"\r\nlistitem \"Hard\"\r\n"
                     "adjustdone\r\n"
                     "startadjust 49 \"Free Game\" default 1 control 2 adjustdone\r\n"
                     "startadjust 54 \"Start Time\" min 45 max 90 default 55 adjustdone\r\n"
                     // F24: hidden, empty and missing names: no name, closed, default kept.
                     "startadjust 58 \"hidden\" default 255 adjustdone\r\n"
                     "startadjust 59 \"\" default 254 adjustdone\r\n"
                     "startadjust 60 default 7 adjustdone\r\n"
                     "startadjust 61 \"Unclosed\" default 3\r\n"),
              1);
    diag_game_t &g = loading();
    // An entry counts once adjustdone closes it. Leaving 61 open does not fail the text, so the
    // parse above still returns 1.
    ASSERT_EQ(g.adjustment_def_count, 6u);  // the unclosed one is not counted
    const diag_adjustment_def_t &list = g.adjustment_defs[0];
    EXPECT_STREQ(list.name, "GAME DIFFICULTY");
    EXPECT_STREQ(list.list_title, "LEVEL");
    EXPECT_EQ(list.number, 48);
    EXPECT_EQ(list.default_value, 2);
    EXPECT_EQ(list.control, DIAG_CONTROL_LIST);
    EXPECT_EQ(list.min, 0);
    // The list gives no bounds and gets 0 and 3; the upper one equals the number of items, not the
    // last index, 2.
    EXPECT_EQ(list.max, 3);
    ASSERT_EQ(list.list_count, 3);
    EXPECT_STREQ(list.list_items[2], "HARD");
    EXPECT_EQ(list.game, &g);
    // Control 2 without a max of its own ends with 1.
    EXPECT_EQ(g.adjustment_defs[1].max, 1);
    EXPECT_EQ(g.adjustment_defs[2].min, 45);
    EXPECT_EQ(g.adjustment_defs[2].max, 90);
    const int numbers[] = {58, 59, 60}, defaults[] = {255, 254, 7};
    for (int i = 0; i < 3; i++) {
        // The three named entries take places 0 to 2, so 58, 59 and 60 sit at 3, 4 and 5. All
        // three spellings must end in the same null name, which is what later code can test for.
        const diag_adjustment_def_t &hidden = g.adjustment_defs[3 + i];
        EXPECT_EQ(hidden.name, nullptr) << i;
        EXPECT_EQ(hidden.number, numbers[i]);
        EXPECT_EQ(hidden.default_value, defaults[i]);
    }
}

TEST_F(DiagParse, SystemPagesAreTwentyLines)
{
    // Starts from an empty item list, so the built-in pages take places 0 to 2.
    ASSERT_EQ(audits("cmos audits 201\r\n"), 1);
    ASSERT_EQ(diag_parse_system_audits(), 1);
    diag_game_t &g = loading();
    ASSERT_EQ(g.audit_item_count, 3u);
    EXPECT_STREQ(g.audit_items[0].name, "COIN AUDITS");
    EXPECT_STREQ(g.audit_items[2].help, "SHOW ASSORTED SYSTEM INFORMATION");
    const uint32_t counts[] = {8, 1, 8};
    const uint32_t cyan = diag_colors.colors[DIAG_CYAN], yellow = diag_colors.colors[DIAG_YELLOW], white = diag_colors.colors[7];
    // Samples are picked by page and by place on the page. The audit number need not follow that
    // order: on the last page 17 comes before 16.
    struct Line {
        int item, line, audit, font, format;
        uint32_t pcolor, acolor;
        const char *prompt;
    } lines[] = {
        {0, 0, 0, 1, DIAG_FORMAT_DECIMAL, cyan, cyan, "LEFT SLOT COINS"},
        {0, 1, 1, 1, DIAG_FORMAT_DECIMAL, yellow, yellow, "RIGHT SLOT COINS"},
        {0, 7, 7, 0, DIAG_FORMAT_MONEY, yellow, yellow, "TOTAL"},
        {1, 0, 8, 0, DIAG_FORMAT_DECIMAL, cyan, white, "CREDITS AVAILABLE"},
        {2, 3, 14, 1, DIAG_FORMAT_DECIMAL, cyan, cyan, "GAME NE'S"},
        {2, 5, 17, 1, DIAG_FORMAT_DECIMAL, cyan, cyan, "GAME IF'S"},
        {2, 6, 16, 1, DIAG_FORMAT_DURATION, yellow, cyan, "GAME UPTIME"},
        {2, 7, 18, 1, DIAG_FORMAT_DURATION, cyan, yellow, "SYSTEM UPTIME"},
    };
    // Checked before the samples are indexed; the highest places they use, 7, 0 and 7, are the
    // last line of each page.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(g.audit_items[i].line_count, counts[i]) << i;
    for (const Line &l : lines) {
        const diag_audit_line_t &line = g.audit_items[l.item].lines[l.line];
        EXPECT_STREQ(line.prompt, l.prompt);
        EXPECT_EQ(line.audit, l.audit) << l.prompt;
        EXPECT_EQ(line.font, l.font) << l.prompt;
        EXPECT_EQ(line.format, l.format) << l.prompt;
        EXPECT_EQ(line.pcolor, l.pcolor) << l.prompt;
        EXPECT_EQ(line.acolor, l.acolor) << l.prompt;
        // Equality means the system flag and nothing else, so none of the sampled lines is hidden
        // or has a denominator.
        EXPECT_EQ(line.line_flags, DIAG_LINE_SYSTEM) << l.prompt;
    }
}

TEST_F(DiagParse, TableFilesKeepTheirPlaces)
{
    testing::internal::CaptureStderr();
    // Tries a plain quoted name, a parent directory, a rooted path, a drive letter and a bare
    // word. A refused name prints a message but does not fail the file, so the result is still 1.
    ASSERT_EQ(tables("table \"Track 1\" \"tbl0init.dat\"\r\n"
                     "table \"Up\" \"..\\cmos1.dat\"\r\n"
                     "table \"Rooted\" \"/etc/passwd\"\r\n"
                     "table \"Drive\" \"c:x.dat\"\r\n"
                     "table \"Bare\" tbl4init.dat\r\n"),
              1);
    std::string err = testing::internal::GetCapturedStderr();
    diag_game_t &g = loading();
    ASSERT_EQ(g.table_file_count, 5u);
    EXPECT_STREQ(g.table_files[0].name, "TRACK 1");
    // Unlike the display name above, the file name keeps its lower case.
    EXPECT_STREQ(g.table_files[0].file, "tbl0init.dat");
    // F25: names that reach elsewhere keep their places but name no file.
    for (int t = 1; t <= 3; t++) {
        EXPECT_STREQ(g.table_files[t].file, "") << t;
        // Dropping a refused entry would move the later ones down, and Bare would no longer be
        // table 4.
        EXPECT_EQ(g.table_files[t].table_index, static_cast<uint32_t>(t));
    }
    EXPECT_NE(err.find("not a plain name"), std::string::npos);
    EXPECT_STREQ(g.table_files[4].file, "tbl4init.dat");
}

// The game's own files, as vemko and the game's writers leave them.
TEST_F(DiagParse, TheGamesOwnFiles)
{
    add_game("Snow");
    ASSERT_EQ(diag_load_game("Snow"), 1);
    // A loaded game is read from diag_control, not from loading() as in the other tests.
    diag_game_t &g = diag_control.games[0];
    EXPECT_EQ(g.image_size, 32768u);
    EXPECT_EQ(g.audit_count, 201u);
    EXPECT_EQ(g.adjustment_count, 100u);
    // Nine tables have shapes, at 0 to 8, while eight table files are named further down; the two
    // counts need not agree.
    EXPECT_EQ(g.table_limit, 9u);
    EXPECT_EQ(g.tables_shape[0].entry_size, 16u);
    EXPECT_EQ(g.tables_shape[8].entry_size, 220u);
    // The closing 8, 1 and 8 are the built-in system pages, which come after the game's own seven;
    // that is why COIN AUDITS is item 7.
    const uint32_t lines[] = {45, 24, 24, 24, 24, 24, 24, 8, 1, 8};
    ASSERT_EQ(g.audit_item_count, 10u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(g.audit_items[i].line_count, lines[i]) << i;
    EXPECT_STREQ(g.audit_items[0].name, "GENERAL GAME AUDITS");
    EXPECT_STREQ(g.audit_items[0].lines[0].prompt, "TOTAL UPTIME");
    EXPECT_STREQ(g.audit_items[7].name, "COIN AUDITS");
    ASSERT_EQ(g.table_file_count, 8u);
    EXPECT_STREQ(g.table_files[0].name, "TRACK 1");
    EXPECT_STREQ(g.table_files[7].file, "tbl7init.dat");
    // vemko's four and the game's seventeen; 58-60, 63 and 64 hidden, their defaults kept.
    ASSERT_EQ(g.adjustment_def_count, 21u);
    std::vector<int> hidden;
    // A null name marks a hidden adjustment, so this checks which ones are hidden and also the
    // order they are stored in.
    for (uint32_t i = 0; i < g.adjustment_def_count; i++)
        if (!g.adjustment_defs[i].name)
            hidden.push_back(g.adjustment_defs[i].number);
    EXPECT_EQ(hidden, (std::vector<int>{58, 59, 60, 63, 64}));
    EXPECT_STREQ(g.adjustment_defs[0].name, "FREE PLAY");
    // Searched by number, because its place depends on how many entries come before it.
    const diag_adjustment_def_t *cal58 = nullptr;
    for (uint32_t i = 0; i < g.adjustment_def_count; i++)
        if (g.adjustment_defs[i].number == 58)
            cal58 = &g.adjustment_defs[i];
    ASSERT_NE(cal58, nullptr);
    EXPECT_EQ(cal58->default_value, 255);
}

}  // namespace
