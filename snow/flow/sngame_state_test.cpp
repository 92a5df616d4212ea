/*
 * Checks the mapping of raw states to outside codes, and the fallback for unknown ones, through
 * the one global state word that outlives each test.
 */
#include <gtest/gtest.h>

#include "sngame.h"
#include "testlib.h"

TEST(GameState, OutsideCodes)
{
    const int32_t outside[] = {1, 1, 1, 1, 5, 5, 5, 9, 9, 9, 9, 9, 13, 13, 9};
    for (int32_t state = 0; state <= GS_HSTD_ENTRY; state++) {
        sngame_set_game_state(state);
        EXPECT_EQ(sngame_get_game_state(), outside[state]) << state;
        EXPECT_EQ(sngame_get_raw_game_state(), state);
    }
    // The setter returns the state it replaces, here 14 from the loop's last pass.
    EXPECT_EQ(sngame_set_game_state(GS_RACE_START), GS_HSTD_ENTRY);
}

TEST(GameState, UnknownStateIsPowerUpWithTheMessage)
{
    for (int32_t state : {-1, 15, 1000}) {
        sngame_set_game_state(state);
        CapturedOutput out;
        EXPECT_EQ(sngame_get_game_state(), SNGAME_OUT_POWERUP);
        EXPECT_NE(out.text().find("sngame_get_game_state(): ERROR - Unknown state referenced\n"), std::string::npos);
    }
    sngame_set_game_state(GS_POWERUP);
}
