// Races to their end on the sample cabinet, in step mode on the harness: the self-driving sled
// finishes every track before the countdown runs out, so does a sled that follows the centre
// line on the first, half throttle does not, and a paid game that finishes goes on through the
// initials entry to the table page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "control.h"
#include "hstd.h"
#include "hstdpage.h"
#include "iolib/vboard.h"
#include "mathlib.h"
#include "mkscript.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "race_harness.h"
#include "sngame.h"
#include "snetime.h"
#include "snselect.h"
#include "snship.h"
#include "sntimer.h"
#include "track.h"

namespace
{
constexpr int TO_RACE_FRAMES = 900; // power-on, the loading screen, the fly-in and the countdown
constexpr int RACE_LIMIT_FRAMES = 200 * 60; // past any countdown the checkpoints can give
constexpr int AFTER_RACE_FRAMES = 20 * 60; // the results, the tear-down, the entry
constexpr uint32_t FULL_THROTTLE = 1020, HALF_THROTTLE = FULL_THROTTLE / 2;

// How a race ended: the reason, the race clock and the countdown as state 10 began, how far the
// local sled came and its place among all racers.
struct RaceEnd {
    int32_t reason = -1, time = 0, left = 0, progress = 0, place = 0;
};

enum Driver { SELF_DRIVING, HALF_THROTTLE_HELD, CENTRE_LINE };

// Full throttle, the wheel turned toward the centre line 10 units ahead as a drone turns toward
// its path; the hands hold the wheel where they put it.
void steer_along_the_centre_line()
{
    const snow_ship_t *ship = snship_get_ship(snship_get_local_ship());
    const PathInfo *path = Pathlib_GetCurrentPath();
    if (!path || path->numVerts <= 0)
        return;
    int32_t ahead = std::clamp(std::max(ship->path_index, 0) + static_cast<int32_t>(std::ceil(10.0f / path->seglength)),
                               0, path->numVerts - 1);
    Vector to = {path->verts[ahead].x - ship->position.x, 0.0f, path->verts[ahead].z - ship->position.z};
    math_vector_normalize(&to);
    float steering = std::clamp(-math_dot(&to, &ship->side) * 1.3f, -1.0f, 1.0f);
    vboard_set_analog(CONTROL_CHANNEL_STEERING, static_cast<uint32_t>(std::lround(VBOARD_WHEEL_REST * (1.0f + steering))));
}

// A race on `track` against the drones select puts on the grid, from the fast start to its end,
// the game's numbers from `seed`: cycle mode drives the local sled, or the board holds half
// throttle with the wheel at rest.
RaceEnd race_to_the_end(int32_t track, Driver driver, uint32_t seed = 1)
{
    RaceHarness game;
    RaceEnd end;
    vboard_set_analog(CONTROL_CHANNEL_STEERING, VBOARD_WHEEL_REST);
    if (driver == SELF_DRIVING)
        game.set_env("GAME_CYCLE_MODE", "1");
    else
        vboard_set_analog(CONTROL_CHANNEL_THROTTLE, driver == CENTRE_LINE ? FULL_THROTTLE : HALF_THROTTLE);
    vboard_hold_wheel(driver == CENTRE_LINE);
    game.set_env("GAME_FAST_START", "1");
    game.set_env("SELECT_SKIP", "1");
    game.set_env("SELECT_TRACK", std::to_string(track + 1).c_str()); // counted from 1
    game.on_state = [&end](int32_t state) {
        if (state != GS_RACE_OVER)
            return;
        end.reason = sngame_race_end_reason;
        end.time = snetime_get_time();
        end.left = sntimer_get_remaining();
        end.progress = snship_get_ship(snship_get_local_ship())->track_progress;
        end.place = snship_get_ship(snship_get_local_ship())->place;
    };
    game.start(seed);
    EXPECT_TRUE(game.run_to(GS_RACE, TO_RACE_FRAMES));
    for (int n = 0; driver == CENTRE_LINE && n < RACE_LIMIT_FRAMES && end.reason < 0; n++) {
        steer_along_the_centre_line();
        game.frames(1);
    }
    EXPECT_TRUE(game.run_to(GS_RACE_OVER, RACE_LIMIT_FRAMES));
    vboard_hold_wheel(false);
    // On through the tear-down: what the race's scenery loaded as it went is freed there. A track
    // without a table passes state 14 within the pass.
    auto torn_down = [&game] { return std::count(game.states.begin(), game.states.end(), GS_HSTD_ENTRY) > 0; };
    for (int n = 0; n < AFTER_RACE_FRAMES && !torn_down(); n++)
        game.frames(1);
    EXPECT_TRUE(torn_down());
    return end;
}

// The text of a string of `id` on screen that begins with `start`; empty when there is none.
std::string shown(int id, const std::string &start)
{
    for (auto *s = static_cast<pexa_string_t *>(pexa_get_list(PEXA_LIST_STRINGS)); s; s = s->next)
        if (s->id == id && std::string(s->text).rfind(start, 0) == 0)
            return s->text;
    return "";
}

class RaceFinish : public testing::TestWithParam<int32_t>
{
};

class SeededPlaces : public testing::TestWithParam<int32_t>
{
};
} // namespace

// Every sample track can be finished: the self-driving sled (full throttle, a wandering wheel,
// crashes and all, no better than a player at the keys) reaches the end with time left on the
// countdown.
TEST_P(RaceFinish, TheSelfDrivingSledFinishesBeforeTimeIsUp)
{
    const int32_t track = GetParam();
    RaceEnd end = race_to_the_end(track, SELF_DRIVING);
    char time[SNETIME_TEXT_SIZE];
    snetime_format(time, end.time);
    std::printf("track %d: race over at %s with %d.%03d s left, place %d\n", track, time, end.left / 1000,
                end.left % 1000, end.place);
    EXPECT_EQ(end.reason, SNGAME_END_FINISHED);
    EXPECT_GT(end.left, 0);
    EXPECT_GE(end.progress, track_get_end_path_point(track));
}

INSTANTIATE_TEST_SUITE_P(EveryTrack, RaceFinish, testing::Range(0, MAX_TRACKS));

// On each track the track screen offers, the self-driving sled, no better than a player at the
// keys (and never striking back at the drones), beats the slowest time of the track's default
// table whatever numbers the game draws, and over ten sequences places in the first three in at
// least eight and first in at least three: the boosts before the finish carry it past the pack.
// The program's own sequence (from 1 at power-on) is one of them; snow.race_places runs it.
TEST_P(SeededPlaces, TheSelfDrivingSledPlacesInTheFirstThreeOverMostSequences)
{
    const int32_t track = GetParam();
    const uint32_t SEEDS[] = {1, 2, 3, 7, 42, 99, 256, 1000, 4242, 65537};
    const hstd_entry_t *entries = hstd_default_tables[track].entries;
    const int32_t slowest = std::max_element(entries, entries + HSTD_ENTRIES, [](const auto &a, const auto &b) {
                                return a.time < b.time;
                            })->time;
    int top_three = 0, firsts = 0;
    for (uint32_t seed : SEEDS) {
        SCOPED_TRACE(seed);
        const RaceEnd end = race_to_the_end(track, SELF_DRIVING, seed);
        std::printf("track %d, seed %u: %d.%03d s (the table's slowest %d.%03d s), place %d\n", track, seed,
                    end.time / 1000, end.time % 1000, slowest / 1000, slowest % 1000, end.place);
        EXPECT_EQ(end.reason, SNGAME_END_FINISHED);
        EXPECT_LT(end.time, slowest);
        top_three += end.place >= 1 && end.place <= 3;
        firsts += end.place == 1;
    }
    EXPECT_GE(top_three, 8);
    EXPECT_GE(firsts, 3);
}

INSTANTIATE_TEST_SUITE_P(OnOffer, SeededPlaces, testing::Values(0, 1, 3, 4, 6, 7),
                         [](const testing::TestParamInfo<int32_t> &info) {
                             return "track" + std::to_string(info.param);
                         });

// A sled held at full throttle whose wheel only follows the centre line finishes the first track.
TEST(RaceToTheEnd, FullThrottleAlongTheCentreLineFinishesTheFirstTrack)
{
    RaceEnd end = race_to_the_end(0, CENTRE_LINE);
    std::printf("centre line: race over after %d.%03d s with %d.%03d s left, place %d\n", end.time / 1000,
                end.time % 1000, end.left / 1000, end.left % 1000, end.place);
    EXPECT_EQ(end.reason, SNGAME_END_FINISHED);
    EXPECT_GT(end.left, 0);
}

// Half throttle on the first, most forgiving track is too slow: the countdown ends the race
// after the sled has passed a checkpoint on the way.
TEST(RaceToTheEnd, HalfThrottleRunsOutOfTime)
{
    RaceEnd end = race_to_the_end(0, HALF_THROTTLE_HELD);
    std::printf("half throttle: time up after %d.%03d s at path point %d\n", end.time / 1000, end.time % 1000,
                end.progress);
    EXPECT_EQ(end.reason, SNGAME_END_TIME_UP);
    EXPECT_EQ(end.left, 0);
    EXPECT_GT(end.progress, mkscript_checkpoint(0, 0));
}

// A paid game as a player has it: coins, start, a race the self-driving sled finishes, the entry
// screen, initials entered from the board (the wheel turns the strip to B, start takes it; on to
// C, taken twice) and the table page with them and the time. On the third track: that sled is
// slower than a good driver, and the track's default table holds 158.47 s.
TEST(RaceToTheEnd, AFinishedPaidGameEntersItsInitialsOnTheTable)
{
    RaceHarness game;
    game.set_env("SELECT_SKIP", "1");
    game.set_env("SELECT_TRACK", "3"); // counted from 1
    game.set_env("GAME_CYCLE_MODE", "1");
    snselect_set_test_controls(nullptr); // the entry reads the board
    vboard_set_analog(CONTROL_CHANNEL_STEERING, VBOARD_WHEEL_REST); // as the program leaves it
    const char PAY[] = "frame 100 coin 4\nframe 130 press dc0\nframe 135 release dc0\n";
    const char INITIALS[] = "frame 36 analog 0 760\nframe 66 analog 0 510\nframe 86 press dc0\nframe 91 release dc0\n"
                            "frame 116 analog 0 760\nframe 136 analog 0 510\nframe 156 press dc0\nframe 161 release dc0\n"
                            "frame 206 press dc0\nframe 211 release dc0\n";
    ASSERT_TRUE(vboard_load_script(PAY, sizeof PAY - 1));
    game.on_state = [&INITIALS](int32_t state) { // the entry's script counts from the entry
        if (state == GS_HSTD_ENTRY)
            vboard_load_script(INITIALS, sizeof INITIALS - 1);
    };
    game.start();
    ASSERT_TRUE(game.run_to(GS_RACE, 2 * TO_RACE_FRAMES));
    ASSERT_TRUE(game.run_to(GS_RACE_OVER, RACE_LIMIT_FRAMES));
    EXPECT_EQ(sngame_race_end_reason, SNGAME_END_FINISHED);
    ASSERT_TRUE(game.run_to(GS_HSTD_ENTRY, AFTER_RACE_FRAMES));
    game.frames(30);
    int32_t minutes, seconds, hundredths;
    hstd_split_time(race_time, &minutes, &seconds, &hundredths);
    char time[16];
    std::snprintf(time, sizeof time, "%01d:%02d.%02d", minutes, seconds, hundredths);
    const std::string entry = shown(HSTD_STRING_ID, "HI SCORE ");
    std::printf("the entry screen: \"%s\"\n", entry.c_str());
    EXPECT_NE(entry.find(std::string("TIME: ") + time), std::string::npos);

    // The entry ends in state 0; the page follows.
    ASSERT_TRUE(game.run_to(GS_START_ATTRACT, AFTER_RACE_FRAMES));
    const hstd_entry_t *table = hstd_get_table(sngame_get_track_index());
    const hstd_entry_t *entered = std::find_if(table, table + HSTD_ENTRIES, [](const hstd_entry_t &e) {
        return std::string(e.initials) == "BCC";
    });
    ASSERT_NE(entered, table + HSTD_ENTRIES);
    EXPECT_EQ(entered->time, race_time);
    game.frames(1);
    EXPECT_EQ(shown(HSTDPAGE_TEXT_ID, "BCC"), "BCC");
    EXPECT_EQ(shown(HSTDPAGE_TEXT_ID, time), time);
    std::printf("the table page shows BCC and %s in row %d\n", time, static_cast<int>(entered - table) + 1);
}

