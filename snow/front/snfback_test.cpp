/*
 * Checks the wheel effects by running worker passes by hand and comparing the force, level, rumble
 * and wheel position that reach the feedback module. The fixture sets up a known board, wheel and
 * level. Effects are set after snfback_init, which would clear them, and then stepped by updates
 * of two ticks each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "control.h"
#include "feedback.h"
#include "iolib/vboard.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "snfback.h"

namespace
{
struct Rumble : testing::Test {
    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(true);
        vboard_reset();
        vboard_set_analog(0, VBOARD_WHEEL_REST);
        control_init();
        feedback_reset();
        // Passes now come from feedback_tick(), so a test controls the exact number of decay
        // steps.
        feedback_set_manual_tick(1);
        // Must come before snfback_init, which registers its callback only when feedback is
        // enabled.
        feedback_set_enabled(1);
        feedback_set_level(256.0f);
        unsetenv("FEEDBACK_RUMBLE");
    }
    void TearDown() override
    {
        feedback_reset();
        feedback_set_manual_tick(0);
        unsetenv("FEEDBACK_RUMBLE");
        vemko_reset();
    }
    // One update: two passes of the feedback worker.
    static void update()
    {
        feedback_tick();
        feedback_tick();
    }
};

TEST_F(Rumble, UpdatesRunOnEverySecondPass)
{
    snfback_init();
    int32_t results[4];
    for (int32_t &r : results)
        r = snfback_update();
    // The pass counter starts at 1, so the first call is a skipped one.
    EXPECT_EQ((std::vector<int32_t>(results, results + 4)), (std::vector<int32_t>{0, 1, 0, 1}));
}

TEST_F(Rumble, EffectsStepByStep)
{
    // Rows that set no strength expect level 0, because strength starts at 0 and multiplies the
    // gain. Rumble 1.0 less 24 steps of 0.04 leaves 0.04, and the 25th ends it. A jolt of 1.0 has
    // 0.09 left after 7 steps of 0.13, so the eighth ends it.
    struct Case {
        const char *name;
        std::function<void()> set;
        int updates;
        float force, level, rumble; // after that many updates
    } cases[] = {
        {"rumble falls by 0.04", [] { snfback_rumble(1.0f); }, 1, 0.0f, 0.0f, 0.96f},
        {"rumble lasts 24 updates", [] { snfback_rumble(1.0f); }, 24, 0.0f, 0.0f, 0.04f},
        {"rumble over after 25", [] { snfback_rumble(1.0f); }, 25, 0.0f, 0.0f, 0.0f},
        {"jolt", [] { snfback_jolt(-1.0f, 1.0f); }, 1, -0.87f, 0.0f, 0.0f},
        {"jolt over after 8", [] { snfback_jolt(-1.0f, 1.0f); }, 8, 0.0f, 0.0f, 0.0f},
        {"jolt decays before the sum is clamped",
         [] {
             snfback_set_offset(0.8f);
             snfback_jolt(1.0f, 0.5f);
         },
         1, 1.0f, 0.0f, 0.0f},
        {"offset stays", [] { snfback_set_offset(-0.3f); }, 30, -0.3f, 0.0f, 0.0f},
        {"strength by steps", [] { snfback_set_strength(0.5f, 0.1f); }, 4, 0.0f, 256.0f * 0.4f, 0.0f},
        {"strength at its target", [] { snfback_set_strength(0.5f, 0.1f); }, 5, 0.0f, 128.0f, 0.0f},
        {"strength stays there", [] { snfback_set_strength(0.5f, 0.1f); }, 12, 0.0f, 128.0f, 0.0f},
        {"a negative step still goes toward the target", [] { snfback_set_strength(1.0f, -0.25f); }, 4, 0.0f,
         256.0f, 0.0f},
        {"scale moves by 0.1",
         [] {
             // Strength reaches 1 in the first update, so the level shows the scale alone: 0.9
             // after one update, 0.8 after two.
             snfback_set_strength(1.0f, 1.0f);
             snfback_set_strength_scale(0.5f);
         },
         2, 0.0f, 256.0f * 0.8f, 0.0f},
        {"strength clamped to 1", [] { snfback_set_strength(1.5f, 1.0f); }, 1, 0.0f, 256.0f, 0.0f},
        {"jolt amount clamped to 0", [] { snfback_jolt(1.0f, -0.2f); }, 1, 0.0f, 0.0f, 0.0f},
        {"offset clamped", [] { snfback_set_offset(-3.0f); }, 1, -1.0f, 0.0f, 0.0f},
        {"jolt direction clamped", [] { snfback_jolt(4.0f, 1.0f); }, 1, 0.87f, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // snfback_init takes the current level as its gain, and the case before may have left
        // another one, so 256 is put back first.
        feedback_set_level(256.0f);
        feedback_set_rumble(0.0f);
        snfback_init();
        c.set();
        for (int n = 0; n < c.updates; n++)
            update();
        EXPECT_NEAR(feedback_get_force(), c.force, 1e-5f);
        EXPECT_NEAR(feedback_get_level(), c.level, 1e-3f);
        EXPECT_NEAR(feedback_get_rumble(), c.rumble, 1e-5f);
    }
}

TEST_F(Rumble, RumbleSettingZeroDecaysButHandsNothingOn)
{
    setenv("FEEDBACK_RUMBLE", "0", 1);
    snfback_init();
    // With the setting at 0 an update never calls feedback_set_rumble, so this value must survive.
    feedback_set_rumble(0.5f); // what the wheel had
    snfback_rumble(1.0f);
    // One decay step takes 0.26 to 0.13, the force expected below.
    snfback_jolt(1.0f, 0.26f);
    update();
    EXPECT_EQ(feedback_get_rumble(), 0.5f);
    EXPECT_NEAR(feedback_get_force(), 0.13f, 1e-5f); // the rest goes on
    for (const char *on : {"1", "1yes"}) {
        setenv("FEEDBACK_RUMBLE", on, 1);
        snfback_init();
        snfback_rumble(1.0f);
        update();
        EXPECT_NEAR(feedback_get_rumble(), 0.96f, 1e-5f) << on;
    }
}

TEST_F(Rumble, DisabledFeedbackRegistersNothing)
{
    feedback_set_enabled(0);
    snfback_init();
    snfback_set_offset(0.5f);
    snfback_set_strength(1.0f, 1.0f);
    // A registered callback would bring the force to 0.5 within these updates.
    for (int n = 0; n < 10; n++)
        update();
    EXPECT_EQ(feedback_get_force(), 0.0f);
    EXPECT_EQ(feedback_get_level(), 256.0f);
}

// The wheel position handed on is the steering the game thread read at its last pass.
TEST_F(Rumble, SteeringFromTheGameThreadsCopy)
{
    vemko_step(1); // the board's rest reading in the control buffers
    snfback_init();
    update();
    float rest = feedback_get_wheel_position();
    vboard_set_analog(0, 255);
    // Worker passes alone must not pick up the new board value; it has to come through the game
    // thread's copy.
    update();
    EXPECT_EQ(feedback_get_wheel_position(), rest); // not read yet
    vemko_step(2);
    update();
    EXPECT_NEAR(feedback_get_wheel_position(), control_get_analog(CONTROL_CHANNEL_STEERING), 1e-6f);
    // Shows that the reading really moved; the comparison above would also hold for one stuck at
    // rest.
    EXPECT_GT(std::fabs(feedback_get_wheel_position() - rest), 0.4f);
}
} // namespace
