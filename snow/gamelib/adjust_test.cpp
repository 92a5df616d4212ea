/*
 * Checks the adjustment table and the text made from it. The text goes through a temporary file
 * and comes back as a string, which is compared with a full golden copy or searched for one entry.
 * The tests share the global, writable adjust_definitions, so one that changes a row must put it
 * back before it ends.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "adjust.h"

namespace
{
// Writes all definitions to a temporary file and reads them back byte for byte.
std::string written()
{
    // tmpfile opens in binary mode, so each \r\n is kept as written and the position counts real
    // bytes.
    FILE *f = std::tmpfile();
    int last = adjust_write_definitions(f);
    EXPECT_GT(last, 0);
    // Writing began at 0, so the position now is the length. It must be taken before the rewind,
    // which is itself needed between writing and reading one stream.
    long size = std::ftell(f);
    std::rewind(f);
    std::string text(static_cast<size_t>(size), '\0');
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
    return text;
}

// Entries follow the order of adjust_texts, not of their numbers: 62 comes first, and 56 follows
// 64. Hidden entries end with one line break, the others with a blank line as well.
const char GOLDEN[] = "startadjust 62 \"GAME LINK NUMBER\" default 0 control 1\r\n"
                      "listtitle \"GAME LINK NUMBER\"\r\n"
                      "listitem \"LINKING DISABLED\"\r\n"
                      "listitem \"1\"\r\n"
                      "listitem \"2\"\r\n"
                      "listitem \"3\"\r\n"
                      "listitem \"4\"\r\n"
                      "adjustdone\r\n\r\n"
                      "startadjust 61 \"MINIMUM GAME VOLUME\" min 0 max 255 default 20 adjustdone\r\n\r\n"
                      "startadjust 48 \"GAME DIFFICULTY\" default 2 control 1\r\n"
                      "listtitle \"DIFFICULTY LEVEL\"\r\n"
                      "listitem \"EASIEST\"\r\n"
                      "listitem \"EASY\"\r\n"
                      "listitem \"NORMAL\"\r\n"
                      "listitem \"HARD\"\r\n"
                      "listitem \"HARDEST\"\r\n"
                      "adjustdone\r\n\r\n"
                      "startadjust 49 \"SINGLE 1ST FREE GAME\" default 1 control 2 adjustdone\r\n\r\n"
                      "startadjust 50 \"LINK 1ST FREE GAME\" default 1 control 1\r\n"
                      "listtitle \"LINKED 1ST PLACE FREE GAME\"\r\n"
                      "listitem \"OFF\"\r\n"
                      "listitem \"MUST BEAT ALL DRONES\"\r\n"
                      "listitem \"TWO PLAYERS\"\r\n"
                      "listitem \"THREE PLAYERS\"\r\n"
                      "listitem \"FOUR PLAYERS\"\r\n"
                      "adjustdone\r\n\r\n"
                      "startadjust 54 \"GAME START TIME\" min 45 max 90 default 55 adjustdone\r\n\r\n"
                      "startadjust 55 \"INITIALS ENTRY\" default 1 control 2 adjustdone\r\n\r\n"
                      "startadjust 51 \"FAN INTENSITY\" default 2 control 1\r\n"
                      "listtitle \"FAN INTENSITY LEVEL\"\r\n"
                      "listitem \"EASY\"\r\n"
                      "listitem \"MEDIUM\"\r\n"
                      "listitem \"HARD\"\r\n"
                      "listitem \"OFF\"\r\n"
                      "adjustdone\r\n\r\n"
                      "startadjust 52 \"SHAKER INTENSITY\" default 1 control 1\r\n"
                      "listtitle \"SHAKER INTENSITY LEVEL\"\r\n"
                      "listitem \"EASY\"\r\n"
                      "listitem \"MEDIUM\"\r\n"
                      "listitem \"HARD\"\r\n"
                      "listitem \"OFF\"\r\n"
                      "adjustdone\r\n\r\n"
                      "startadjust 53 \"TAIL LIGHT\" default 1 control 2 adjustdone\r\n\r\n"
                      "startadjust 58 default 255 adjustdone\r\n"
                      "startadjust 59 default 255 adjustdone\r\n"
                      "startadjust 60 default 0 adjustdone\r\n"
                      "startadjust 63 default 0 adjustdone\r\n"
                      "startadjust 64 default 0 adjustdone\r\n"
                      "startadjust 56 \"WHEEL STRENGTH\" default 4 control 1\r\n"
                      "listtitle \"STRENGTH LEVEL\"\r\n"
                      "listitem \"VERY LIGHT\"\r\n"
                      "listitem \"LIGHT\"\r\n"
                      "listitem \"NORMAL\"\r\n"
                      "listitem \"HEAVY\"\r\n"
                      "listitem \"VERY HEAVY\"\r\n"
                      "adjustdone\r\n\r\n"
                      "startadjust 65 \"FAMILY MODE\" default 0 control 2 adjustdone\r\n\r\n";
} // namespace

TEST(Adjust, WritesTheGoldenDefinitions) { EXPECT_EQ(written(), GOLDEN); }

// Guards the layout that lets a number be turned into an index by subtracting 48, and the end mark
// that the table search stops at.
TEST(Adjust, TableHoldsEighteenInNumberOrderThenTheEnd)
{
    for (int i = 0; i < ADJUST_COUNT; i++)
        EXPECT_EQ(adjust_definitions[i].number, 48 + i);
    EXPECT_EQ(adjust_definitions[ADJUST_COUNT].number, -1);
}

// Changes the row at 54 - 48 = 6 and expects the new max and default in the text, with the min
// still 45.
TEST(Adjust, DefaultsPrintedComeFromTheTable)
{
    adjustment_def_t saved = adjust_definitions[ADJ_GAME_START_TIME - 48];
    adjust_definitions[ADJ_GAME_START_TIME - 48].default_value = 70;
    adjust_definitions[ADJ_GAME_START_TIME - 48].max = 80;
    std::string text = written();
    // Restored before the check, so the golden test sees the usual values in whatever order the
    // tests run.
    adjust_definitions[ADJ_GAME_START_TIME - 48] = saved;
    EXPECT_NE(text.find("startadjust 54 \"GAME START TIME\" min 45 max 80 default 70 adjustdone\r\n"),
              std::string::npos);
}
