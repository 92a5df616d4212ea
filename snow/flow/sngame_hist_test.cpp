/*
 * Checks the power-on copy, the reset and the new-game clearing of the history record against an
 * emulated CMOS. The fixture sets the CMOS up afresh for each test; a test stores a record there,
 * runs the function and looks at the global sngame_history, which all of them share.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "flow_test_support.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sncmos.h"
#include "sngame.h"
#include "testlib.h"

namespace
{
struct History : testing::Test {
    FlowFolder folder;
    // The CMOS must be set up before any record call. A failed assertion here keeps the test body
    // from running.
    void SetUp() override
    {
        vemko_reset();
        vemko_set_game_folder(folder.game.c_str());
        const cmos_setup_t setup = {nullptr, nullptr, nullptr, cmos_layout_block, nullptr, 0, CMOS_GAME_AUDITS};
        ASSERT_EQ(setup_cmos(&setup), 0);
    }
    void TearDown() override { vemko_reset(); }
    // A record in CMOS in the middle of a game, as a power cut leaves it.
    static sngame_history_t stored(float difficulty, int32_t place)
    {
        // Places not set here stay 0, which is a valid empty entry, so only the given place can
        // make the record bad. The 1 in places[0] is valid itself and disappears only when the
        // whole list is cleared.
        sngame_history_t h{};
        h.free_race_earned = 1;
        h.races = 3;
        h.wins_in_row = 2;
        h.current_game[0] = h.current_game[2] = 7;
        h.difficulty = difficulty;
        h.places[0] = 1;
        h.places[1] = place;
        return h;
    }
};
} // namespace

TEST_F(History, PowerOnCopyChecksTheRecord)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Difficulty and places are checked separately: 1.7 is cut to 1.0 with the places kept, while
    // place 13 clears the places and leaves 0.4 alone.
    struct Case {
        float difficulty;
        int32_t place;
        float expected_difficulty;
        int32_t expected_first_place; // 0: the places were cleared
    } cases[] = {
        {0.3f, 5, 0.3f, 1},  {nan, 5, 0.0f, 1},   {1.7f, 5, 1.0f, 1},  {-0.2f, 5, 0.0f, 1},
        {0.4f, 12, 0.4f, 1}, // a twelfth place is a place
        {0.4f, 13, 0.4f, 0}, {0.4f, -1, 0.4f, 0},
    };
    for (const Case &c : cases) {
        sngame_history_t h = stored(c.difficulty, c.place);
        ASSERT_EQ(set_generic_record(SNGAME_HISTORY_KIND, 0, &h), 0);
        sngame_copy_cmos_history_to_ram();
        EXPECT_EQ(sngame_history.free_race_earned, 0);
        EXPECT_EQ(sngame_history.races, 0);
        EXPECT_EQ(sngame_history.wins_in_row, 0);
        // The OR is 0 only when both words are.
        EXPECT_EQ(sngame_history.current_game[0] | sngame_history.current_game[2], 0);
        EXPECT_EQ(sngame_history.difficulty, c.expected_difficulty) << c.difficulty << " " << c.place;
        EXPECT_EQ(sngame_history.places[0], c.expected_first_place) << c.place;
        EXPECT_EQ(sngame_history.places[1], c.expected_first_place ? c.place : 0) << c.place;
    }
}

TEST_F(History, FailedReadAndResetAndNewGame)
{
    sngame_history_t h = stored(0.9f, 4);
    ASSERT_EQ(set_generic_record(SNGAME_HISTORY_KIND, 0, &h), 0);
    sngame_history = h;
    sngame_clear_current_game();
    EXPECT_EQ(sngame_history.races, 0);
    EXPECT_EQ(sngame_history.places[1], 4); // the history stays
    EXPECT_EQ(sngame_history.difficulty, 0.9f);

    sngame_cmos_reset_history();
    // The reset cleared RAM as well, so the old record is put back; zeros after the copy can then
    // only come from CMOS.
    sngame_history = h;
    sngame_copy_cmos_history_to_ram();
    EXPECT_EQ(sngame_history.places[0], 0);
    EXPECT_EQ(sngame_history.difficulty, 0.0f);

    vemko_reset(); // no CMOS: the read fails
    CapturedOutput out;
    sngame_copy_cmos_history_to_ram();
    // 0.5 marks the failed read; the zeroed record read above gave 0.0.
    EXPECT_EQ(sngame_history.difficulty, 0.5f);
    EXPECT_EQ(sngame_history.places[1], 0);
    sngame_cmos_reset_history();
    EXPECT_NE(out.text().find("sngame_copy_cmos_history_to_ram(): ERROR: Cmos read failed.\n"), std::string::npos);
    EXPECT_NE(out.text().find("sngame_cmos_reset_history(): ERROR: Cmos write failed.\n"), std::string::npos);
}
