// The weather and the thrusters in a whole race of the game in one process, in step mode on the
// sample cabinet: the weather applied each frame against the sample's weather points, and the
// local sled's flames through its start boost against the thruster table.
#include <gtest/gtest.h>

#include "blizzard.h"
#include "iolib/vboard.h"
#include "mkscript.h"
#include "race_harness.h"
#include "sngame.h"
#include "snfx.h"
#include "snselect.h"
#include "snship.h"
#include "snthrust.h"

namespace
{
constexpr int TO_RACE_FRAMES = 900; // power-on, the loading screen, the fly-in and the countdown
constexpr int RACE_FRAMES = 100; // the start boost's flare, its dying down and idle

// What the weather process applies for a sled that last passed path point `progress`: the blend
// of the sample's two weather points around it; nothing new when it stands on one.
bool expected_weather(int32_t progress, snfx_weather_t *out)
{
    for (int i = 0; i + 1 < MKSCRIPT_WEATHER_POINTS; i++) {
        const mkscript_weather_t &a = mkscript_weather[i], &b = mkscript_weather[i + 1];
        if (progress <= a.point || progress >= b.point)
            continue;
        auto record = [](const mkscript_weather_t &w) {
            const float *v = w.values;
            return snfx_weather_t{snfx_weather_mask(v[0]), v[0], v[1], v[2], v[3], v[4]};
        };
        const snfx_weather_t ra = record(a), rb = record(b);
        snfx_blend_weather(&ra, &rb, static_cast<float>(progress - a.point) / static_cast<float>(b.point - a.point), out);
        return true;
    }
    return false;
}
} // namespace

// Throttle open through GO: the local sled's start boost flares its flames (level 3), which die
// down (4) to idle (5), each flame's length and width ramping frame by frame as the thruster
// table gives them. Meanwhile the weather process applies, every frame, the blend of the sample's
// weather points around the point the watched sled had passed when the frame began (the process
// runs before the sleds), and the flake count follows the density.
TEST(SnfxRace, WeatherAndFlamesFollowTheirTables)
{
    RaceHarness game;
    snselect_set_race_difficulty(0.5f, 1.0f);
    game.set_env("GAME_FAST_START", "1");
    game.set_env("SELECT_SKIP", "1");
    game.set_env("GAME_CYCLE_MODE", "1");
    game.start();
    ASSERT_TRUE(game.run_to(GS_RACE_START, TO_RACE_FRAMES));
    vboard_set_analog(1, 1020);
    ASSERT_TRUE(game.run_to(GS_RACE, TO_RACE_FRAMES));
    snow_ship_t *ship = snship_get_ship(snship_get_local_ship());
    const thruster_def_t &def = thruster_defs[ship->model];
    ASSERT_GT(def.num_flames, 0);
    const thruster_flame_t *flames = snthrust_get_flames(ship->entity);

    const int32_t levels[] = {3, 4, SNTHRUST_IDLE};
    int stage = 0, k = 0; // the level of the sequence, and the frame within it
    snfx_weather_t applied = *snfx_get_weather();
    int weather_changes = 0;
    const int32_t first_progress = ship->track_progress;
    for (int f = 0; f < RACE_FRAMES; f++) {
        SCOPED_TRACE(f);
        const int32_t progress = ship->track_progress;
        game.frames(1);

        snfx_weather_t expected = applied;
        if (expected_weather(progress, &expected))
            weather_changes += expected.density != applied.density;
        const snfx_weather_t *w = snfx_get_weather();
        EXPECT_EQ(w->texture_mask, expected.texture_mask);
        EXPECT_FLOAT_EQ(w->density, expected.density);
        EXPECT_FLOAT_EQ(w->opacity, expected.opacity);
        EXPECT_FLOAT_EQ(w->fall_speed, expected.fall_speed);
        EXPECT_FLOAT_EQ(w->drift_speed, expected.drift_speed);
        EXPECT_FLOAT_EQ(w->flake_size, expected.flake_size);
        EXPECT_EQ(blizzard_get_active_count(), static_cast<int>(SNFX_FLAKES * w->density));
        applied = *w;

        const thruster_level_t &level = def.levels[levels[stage]];
        const float done = 1.0f - static_cast<float>(level.frames - k) / static_cast<float>(level.frames);
        for (int i = 0; i < def.num_flames; i++) {
            ASSERT_EQ(flames[i].level, &level) << "flame " << i << " at stage " << stage;
            EXPECT_FLOAT_EQ(flames[i].length, level.length_from + (level.length_to - level.length_from) * done);
            EXPECT_FLOAT_EQ(flames[i].width, level.width_from + (level.width_to - level.width_from) * done);
        }
        if (stage < 2 && ++k == level.frames)
            stage++, k = 0;
    }
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(flames[0].length, def.levels[SNTHRUST_IDLE].length_from);
    EXPECT_GT(ship->track_progress, first_progress + 2) << "the sled drove past weather blends";
    EXPECT_GT(weather_changes, 2);
}
