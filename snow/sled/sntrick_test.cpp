// Tricks over the sled race with the sample riders: the pick, and the process's step driving a
// rider's trick channel, the name and sound of the local sled, and the sled's lighter fall.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "anim.h"
#include "mkrider.h"
#include "os/osrand.h"
#include "sled_race.h"
#include "sntest.h"
#include "snmsg.h"
#include "snplayer.h"
#include "snship.h"
#include "sntrick.h"
#include "testlib.h"

namespace
{

class TrickTest : public SledRaceTest
{
  protected:
    void SetUp() override
    {
        SledRaceTest::SetUp();
        load_riders();
        testlib_continue_on_assert();
        testlib_reset_asserts();
    }
    void TearDown() override
    {
        snship_remove();
        snplayer_remove();
        SledRaceTest::TearDown();
    }
    // One sled of the class with a rider of the character, riding.
    snow_ship_t *sled(int32_t type, int32_t character)
    {
        snship_set_roster_entry(0, type, 0, character);
        snplayer_init();
        snship_init();
        sntest_reset();
        sntest_install_audio();
        snmsg_clear(1);
        snow_ship_t *ship = put(0, 0.0f, 20.0f, 0.0f);
        snplayer_control_step(ship->player); // start becomes riding
        return ship;
    }
    // Counts the logged sound calls that contain the words. An empty string is found in every
    // call, so sounds("") counts them all.
    static int sounds(const std::string &words)
    {
        int n = 0;
        for (const std::string &call : sntest_log())
            n += call.rfind("audio_thunk_SoundCall(", 0) == 0 && call.find(words) != std::string::npos;
        return n;
    }
};

TEST_F(TrickTest, PickGivesSledsOfModelsZeroToSixATrick)
{
    // A zeroed sled without a rider is enough, as the pick reads nothing but the model.
    snow_ship_t ship{};
    for (int32_t model = 0; model < SNSHIP_MODELS; model++) {
        ship.model = model;
        std::set<int32_t> seen;
        // With an even spread, the chance that 200 picks miss a given one of the twelve tricks is
        // (11/12)^200, about 3 in 100 million, so asking for the full set does not make the test
        // flaky.
        for (int i = 0; i < 200; i++) {
            sntrick_pick(&ship, 10 + model);
            seen.insert(ship.trick);
        }
        if (model == 7)
            EXPECT_EQ(seen, std::set<int32_t>({-1}));
        else
            EXPECT_EQ(seen.size(), static_cast<size_t>(SNTRICK_TRICKS)) << model;
        // The argument is recorded even for a model that gets no trick.
        EXPECT_EQ(sntrick_reward_arg(), 10 + model);
    }
}

TEST_F(TrickTest, TheTrickPlaysOnTheRiderAndTheSledFallsLighter)
{
    struct Case {
        const char *name;
        int32_t type, character, trick;
        int32_t anim;      // asked of the rider, 0 for no trick
        const char *text;  // flashed on the local screen
    } cases[] = {
        {"local, first character", SNSHIP_LOCAL, 0, 3, 4, "STRETCHY HEAD!"},
        {"local, second character", SNSHIP_LOCAL, 1, 5, 7, "BLIZZARD TWIST!"},
        {"local, last trick", SNSHIP_LOCAL, 6, 11, 3, "FLAKEY SPINOUT!"},
        {"drone", SNSHIP_DRONE, 2, 0, 2, nullptr},
        {"a character without tricks", SNSHIP_LOCAL, 7, 4, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snow_ship_t *ship = sled(c.type, c.character);
        player_object *rider = ship->player;
        ASSERT_NE(rider, nullptr);
        ASSERT_EQ(rider->state, SNPLAYER_STATE_RIDING);
        const float gravity = ship->physics.air_gravity;
        sntrick_state_t state = {0};
        // Set directly instead of through sntrick_pick, so that each case knows which table entry
        // to expect.
        ship->trick = c.trick;
        sntrick_step(ship, &state);
        if (!c.anim) {
            EXPECT_EQ(ship->trick_state, 0);
            EXPECT_EQ(ship->trick, -1);
            EXPECT_EQ(rider->trick, -1);
            // The trick is already -1, so this second step returns early. Nothing may flash and
            // gravity must be untouched.
            sntrick_step(ship, &state);
            EXPECT_EQ(snmsg_is_active(1), 0);
            EXPECT_EQ(ship->air_gravity, gravity);
            continue;
        }
        EXPECT_EQ(ship->trick_state, 1);
        EXPECT_EQ(rider->trick, c.anim);
        // This has to come between the first two trick steps. Without it the trick channel would
        // not be playing when the trick starts, and the sled would drop the trick in that same
        // step.
        snplayer_control_step(rider); // the rider takes the request onto its trick channel
        EXPECT_EQ(rider->state, SNPLAYER_STATE_TRICK);
        EXPECT_EQ(rider->control.chan[2].anim, SNPLAYER_ANIM_TRICK + c.anim);
        ASSERT_TRUE(anim_chan2_playing(&rider->control));
        // The first pass gives the trick its start and the other two only find the channel still
        // playing. Gravity must stay at one half through all three, not shrink to a quarter and an
        // eighth.
        for (int frame = 0; frame < 3; frame++) {
            sntrick_step(ship, &state);
            EXPECT_EQ(ship->trick_state, 1);
            EXPECT_FLOAT_EQ(ship->air_gravity, gravity * 0.5f);
        }
        if (c.text) {
            ASSERT_EQ(snmsg_is_active(1), 1);
            const snmsg_t *m = snmsg_get_slot(1);
            EXPECT_STREQ(m->text, c.text);
            EXPECT_EQ(m->colour, 0xFF00FF00u);
            // Matches the call number SNTRICK_CALL (96) followed by the 180 that start_trick
            // passes. A count of 1 after three steps shows that the start is not repeated.
            EXPECT_EQ(sounds(", 96, 180, "), 1); // once, at the start
        } else {
            EXPECT_EQ(snmsg_is_active(1), 0);
            EXPECT_EQ(sounds(""), 0);
        }
        // Bit 2 of the flags belongs to channel 2, the one anim_chan2_playing asks about, so
        // clearing it stands for the animation running out.
        rider->control.flags &= ~1u << 2; // the trick animation ends
        sntrick_step(ship, &state);
        EXPECT_EQ(ship->trick_state, 0);
        EXPECT_EQ(ship->trick, -1);
        // Compared exactly, because the value is copied back from the physics and not computed by
        // doubling the half.
        EXPECT_EQ(ship->air_gravity, gravity);
        snship_remove();
        snplayer_remove();
    }
}

TEST_F(TrickTest, WithoutARiderTheTrickIsDropped)
{
    snow_ship_t *ship = sled(SNSHIP_LOCAL, 0);
    const float gravity = ship->physics.air_gravity;
    sntrick_state_t state = {0};
    ship->trick = 2;
    sntrick_step(ship, &state);
    // The request went through while the rider was still there, so the sled now waits to start the
    // trick.
    EXPECT_EQ(ship->trick_state, 1);
    ship->player = nullptr; // thrown off before the trick starts
    // The rider is checked before the start, so no name is flashed, and gravity, never halved,
    // keeps its value.
    sntrick_step(ship, &state);
    EXPECT_EQ(ship->trick_state, 0);
    EXPECT_EQ(ship->trick, -1);
    EXPECT_EQ(snmsg_is_active(1), 0);
    EXPECT_EQ(ship->air_gravity, gravity);
}

} // namespace
