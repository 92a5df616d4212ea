// The atomic snowball and the super attack in a race of the whole game on the sample cabinet: the
// local rider, handed snowballs and a super attack, presses attack on the board.
#include <gtest/gtest.h>

#include "iolib/vboard.h"
#include "mathlib.h"
#include "vemko/vemko.h"
#include "race_harness.h"
#include "sngame.h"
#include "snatomsb.h"
#include "snplayer.h"
#include "snsatk.h"
#include "snship.h"

namespace
{

void attack_button(const char *how)
{
    char reply[64];
    ASSERT_TRUE(vboard_command((std::string(how) + " p7").c_str(), reply, sizeof reply)) << reply;
}

TEST(SampleRace, AttackThrowsASnowballAndRingsOut)
{
    RaceHarness game;
    sngame_set_track_index(0);
    snship_set_roster_entry(0, SNSHIP_LOCAL, 0, 0);
    for (int32_t e = 1; e < MAX_ENTITIES; e++)
        snship_set_roster_entry(e, SNSHIP_NONE, 0, 0);
    game.set_env("GAME_FAST_START", "1");
    game.set_env("SELECT_SKIP", "1");
    game.set_env("SELECT_DRONES", "0");
    game.start();
    ASSERT_TRUE(game.run_to(GS_RACE, 900));
    player_object *rider = snplayer_get_player_object(0);
    ASSERT_NE(rider, nullptr);
    for (int n = 0; n < 600 && rider->state != SNPLAYER_STATE_RIDING; n++)
        game.frames(1);
    ASSERT_EQ(rider->state, SNPLAYER_STATE_RIDING);

    rider->snowballs = 3;
    rider->super_attacks = 1;
    snow_ship_t *sled = snship_get_ship(0);
    Vector from = sled->position;
    attack_button("press");
    game.frames(2);
    attack_button("release");
    game.frames(1);
    const atomsb_slot *ball = snatomsb_get_slot(0);
    EXPECT_GT(ball->life, SNATOMSB_LIFE - 4);
    EXPECT_EQ(ball->owner, 0);
    EXPECT_EQ(rider->snowballs, 2);
    EXPECT_EQ(rider->super_launched, 1);
    EXPECT_TRUE(existp(SNSATK_PROCESS_CLASS, 0xFFFF));

    game.frames(60);
    // Along the sled's way, ahead of where it was thrown, near the ground.
    Vector flown = {ball->position.x - from.x, 0.0f, ball->position.z - from.z};
    EXPECT_GT(math_vector_length(&flown), 100.0f);
    EXPECT_EQ(rider->super_launched, 0); // the level-1 ring ran its 50 frames
    EXPECT_FALSE(existp(SNSATK_PROCESS_CLASS, 0xFFFF));
}

} // namespace
