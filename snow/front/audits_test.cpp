// The audit pages against their golden text and read back with the diagnostics' keywords; the
// counters by game state, demo race and track level, on vemko's store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "audits.h"
#include "flow_test_support.h"
#include "fmtparse.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sncmos.h"
#include "sntest.h"
#include "sngame.h"
#include "snselsld.h"
#include "testlib.h"
#include "test_paths.h"

namespace
{
// Checks the audit pages as text and as parsed data, and the counters through a real store. The
// fixture sets up that store with the game's own page writer, which also puts audits.fmt into a
// temporary folder. The page test compares the writer's direct output with a golden file and then
// parses audits.fmt. The counter tests set the game state, call the increment functions and
// compare readings from before and after. A separate test covers the character names.
std::string read(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Audits : testing::Test {
    FlowFolder folder;
    void SetUp() override
    {
        vemko_reset();
        sntest_reset();
        // The folder has to be set before setup_cmos, which writes audits.fmt there.
        vemko_set_game_folder(folder.game.c_str());
        const cmos_setup_t setup = {audits_write_definitions, nullptr, nullptr, cmos_layout_block, nullptr, 0,
                                    CMOS_GAME_AUDITS};
        ASSERT_EQ(setup_cmos(&setup), 0);
    }
    void TearDown() override { vemko_reset(); }
};
} // namespace

TEST_F(Audits, PagesMatchTheGoldenTextAndParse)
{
    std::string text;
    {
        char *buffer = nullptr;
        size_t size = 0;
        // The stream's buffer and size are dependable only after a flush or close, so the text is
        // copied after fclose. The buffer then belongs to the caller and is freed here.
        FILE *f = open_memstream(&buffer, &size);
        audits_write_definitions(f);
        fclose(f);
        text.assign(buffer, size);
        free(buffer);
    }
    std::filesystem::path golden = std::filesystem::path(test_golden_dir) / "audits_pages.fmt";
    // With the variable set, the golden file is replaced by the current text, so the comparison
    // below then passes. The temporary stream closes at the end of the statement, before the file
    // is read.
    if (getenv("AUDITS_GOLDEN_UPDATE"))
        std::ofstream(golden, std::ios::binary) << text;
    EXPECT_EQ(text, read(golden));
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ASSERT_EQ(text[at - 1], '\r') << at;

    // vemko's file: its header, then the pages.
    FmtParsed parsed;
    ASSERT_TRUE(fmt_parse_audits((folder.game / "audits.fmt").string(), &parsed));
    EXPECT_EQ(parsed.items, (std::vector<std::string>{"general game audits", "washington dc", "swiss alps", "chernobyl",
                                                      "himalayan", "alaskan pipeline", "haunted forest"}));
    EXPECT_EQ(parsed.columns, std::vector<int>(7, 2));
    // 45 general lines, then six track pages of 24 lines each.
    ASSERT_EQ(parsed.audit_lines.size(), 45u + 6 * 24);
    EXPECT_EQ(parsed.audit_lines[0], (FmtAudit{32, -1, "duration", "total uptime"}));
    EXPECT_EQ(parsed.audit_lines[4], (FmtAudit{33, 34, "doduration", "average game time"}));
    EXPECT_EQ(parsed.audit_lines[20].prompt, std::string("kaija selected"));
    EXPECT_EQ(parsed.audit_lines[38], (FmtAudit{50, 34, "doaverage", "player wipeouts average"}));
    // Pages follow one another without the levels that have no block, so the third page, from
    // index 45 + 48 = 93, starts at audit 105, the base of level 3.
    EXPECT_EQ(parsed.audit_lines[45 + 2 * 24], (FmtAudit{105, 34, "dopercent", "track selected"}));
    EXPECT_EQ(parsed.audit_lines[45 + 2 * 24 + 2], (FmtAudit{107, 106, "dopercent", "free games awarded"}));
    // The last block starts at 177 and has 24 audits, so it ends at 177 + 23 = 200.
    EXPECT_EQ(parsed.audit_lines.back(), (FmtAudit{200, 178, "dopercent", "time at 145 percentage"}));
}

TEST_F(Audits, CountedInSelectionAndRealRacesOnly)
{
    // The race state appears with and without a demo: the same state counts for a player and not
    // for the demo.
    struct Case {
        int32_t state, demo;
        uint32_t added;
    } cases[] = {{GS_ATTRACT, 0, 0}, {GS_SELECT, 0, 1}, {GS_RACE, 0, 1}, {GS_RACE, 1, 0},
                 {GS_RACE_START, 0, 1}, {GS_POWERUP, 0, 0}, {GS_HSTD_ENTRY, 0, 1}};
    for (const Case &c : cases) {
        sngame_set_game_state(c.state);
        sntest_set_demo_running(c.demo);
        // Counts add up over the cases in one store, so the difference is compared and not the
        // total.
        uint32_t before = audits_get(AUDIT_GAMES_STARTED);
        audits_increment(AUDIT_GAMES_STARTED);
        EXPECT_EQ(audits_get(AUDIT_GAMES_STARTED) - before, c.added) << c.state << " " << c.demo;
    }
    vemko_reset(); // no store: reads give 0
    EXPECT_EQ(audits_get(AUDIT_GAMES_STARTED), 0u);
}

TEST_F(Audits, LevelAudits)
{
    // Selection is a state that counts, so a counter that stays still here was held back by the
    // level or number check.
    sngame_set_game_state(GS_SELECT);
    // The number is named as in level 0's block and moved to the level's own: level 7 with 80
    // gives 177 - 57 + 80 = 200. The numbers 56 and 81 lie just outside the block, 57 to 80.
    struct Case {
        int level, number, counted; // -1: nothing counted
        const char *error;
    } cases[] = {{3, 57, 105, nullptr},
                 {7, 80, 200, nullptr},
                 {0, 60, 60, nullptr},
                 {2, 57, -1, "audits_level_increment(): Level has no audit table\n"},
                 {5, 57, -1, "audits_level_increment(): Level has no audit table\n"},
                 {8, 57, -1, "audits_level_increment(): Bad level number\n"},
                 {-1, 57, -1, "audits_level_increment(): Bad level number\n"},
                 {1, 81, -1, "audits_level_increment(): Bad audit number 81\n"},
                 {1, 56, -1, "audits_level_increment(): Bad audit number 56\n"}};
    for (const Case &c : cases) {
        // Room for audits 0 to 200, the highest in use. Reading them all shows that the right
        // counter moved and that no other did.
        uint32_t before[201];
        for (int a = 0; a < 201; a++)
            before[a] = audits_get(a);
        CapturedOutput out;
        audits_level_increment(c.level, c.number);
        for (int a = 0; a < 201; a++)
            EXPECT_EQ(audits_get(a) - before[a], a == c.counted ? 1u : 0u) << c.level << " " << c.number << " " << a;
        if (c.error) {
            EXPECT_NE(out.text().find(c.error), std::string::npos) << out.text();
        }
    }
}

TEST(CharacterNames, SixAndABlankThenABadSelection)
{
    EXPECT_STREQ(snselsld_get_character_name(0), "Kaija");
    EXPECT_STREQ(snselsld_get_character_name(6), " ");
    // Selection 7 asserts, and the test also needs the value returned after that.
    testlib_continue_on_assert();
    testlib_reset_asserts();
    EXPECT_STREQ(snselsld_get_character_name(7), " ");
    EXPECT_EQ(testlib_assert_count(), 1);
    EXPECT_EQ(testlib_last_assert().message, "snselsld_get_character_name(): Bad selection");
    // This test has no fixture to restore the mode, so it does so itself.
    testlib_throw_on_assert();
}
