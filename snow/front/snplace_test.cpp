// Race position: the running order as a table, finishers ahead, the players' places by the
// link's finish-line records or their finish ticks, the display's hold.
#include "snplace.h"

#include <vector>

#include "mkscene.h"
#include "pathlib.h"
#include "snhud_test_support.h"
#include "snlink.h"

namespace
{
// Stops the place process before the base fixture tears down, so a test that leaves early through
// a failed ASSERT still ends it.
struct PlaceTest : RaceScreenTest {
    // Finds the place text by its screen position, since its wording changes during a test; null
    // when no string stands there.
    static pexa_string_t *place_string()
    {
        for (pexa_string_t *s : strings())
            if (s->x == 177.0f && s->y == 427.0f)
                return s;
        return nullptr;
    }
    void TearDown() override
    {
        snplace_stop();
        RaceScreenTest::TearDown();
    }
};

// A path along +x from 0 to 300, points 100 apart.
PathVert path_verts[4] = {{0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}, {200, 0, 0, 0, 0}, {300, 0, 0, 0, 0}};
// Four points make three segments, numbered 0 to 2. A track_progress of 3 or more is therefore
// past the end, and the tests expect it to be measured on the last segment.
PathInfo path = {"test", 100.0f, 4, path_verts, nullptr};
} // namespace

// Near ties are judged on the segment's parameter, not on distance: 150.05 against 150.0 on a
// segment 100 long differs by 0.0005, under the 0.001 limit, so the entity number decides. 150
// against 120 differs by 0.3 and the position decides.
TEST_F(PlaceTest, RunningOrderIsAConsistentTable)
{
    snow_ship_t a{}, b{};
    const struct {
        int32_t progress_a, progress_b;
        float x_a, x_b;
        int32_t entity_a, entity_b;
        bool with_path;
        int expected; // sign
    } cases[] = {
        {3, 2, 0, 0, 1, 2, true, -1},            {2, 3, 0, 0, 1, 2, true, 1},
        {-1, 0, 0, 0, 1, 2, true, 1},            {-1, -1, 0, 50, 5, 2, true, 1}, // -1 against -1: entity order
        {-1, -1, 0, 50, 2, 5, true, -1},         {1, 1, 150, 120, 9, 2, true, -1},
        {1, 1, 150.05f, 150.0f, 5, 2, true, 1},  {1, 1, 150.0f, 150.05f, 2, 5, true, -1}, // within 0.001: entity
        {3, 3, 250, 280, 1, 2, true, 1},         {7, 7, 280, 250, 2, 1, true, -1}, // past the end: last segment
        {1, 1, 150, 120, 9, 2, false, 1},        {0, 0, 0, 0, 4, 4, true, 0},
    };
    for (const auto &c : cases) {
        // Clears the path of the case before, so that the row without a path really has none.
        // There 150 against 120 counts for nothing and entity 9 goes behind entity 2.
        Pathlib_Reset();
        if (c.with_path)
            Pathlib_SetCurrentPath(&path);
        a.track_progress = c.progress_a;
        b.track_progress = c.progress_b;
        a.position = {c.x_a, 0, 0};
        b.position = {c.x_b, 0, 0};
        a.entity = c.entity_a;
        b.entity = c.entity_b;
        // Each pair is compared both ways round, because a sort needs the two answers to have
        // opposite signs, or both to be zero.
        const int ab = snplace_compare_running(&a, &b), ba = snplace_compare_running(&b, &a);
        EXPECT_EQ((ab > 0) - (ab < 0), c.expected) << c.progress_a << " " << c.x_a << " " << c.entity_a;
        EXPECT_EQ((ba > 0) - (ba < 0), -c.expected) << c.progress_a << " " << c.x_a << " " << c.entity_a;
    }
    EXPECT_EQ(snplace_compare_running(&a, &a), 0);
    // A missing ship ranks behind an existing one.
    EXPECT_LT(snplace_compare_running(&a, nullptr), 0);
    Pathlib_Reset();
}

// The three finishers lead by tick, and the tie at 850 goes to the lower entity. The runners
// follow: progress 10 twice, then the local player with 1.
TEST_F(PlaceTest, FinishedRankFirstByTickThenEntity)
{
    snow_ship_t *local = racer(0, SNSHIP_LOCAL);
    local->track_progress = 1;
    snow_ship_t *ships[] = {racer(1, SNSHIP_DRONE), racer(9, SNSHIP_DRONE), racer(3, SNSHIP_DRONE),
                            racer(5, SNSHIP_DRONE), racer(2, SNSHIP_DRONE)};
    ships[0]->finish_time = 900;
    ships[1]->finish_time = 850;
    ships[2]->finish_time = 850;
    ships[3]->track_progress = 10;
    ships[4]->track_progress = 10;
    Pathlib_SetCurrentPath(&path);
    ships[3]->position = {250.04f, 0, 0}; // past the path's end: the last segment, parameters 0.5004 and 0.5
    ships[4]->position = {250.0f, 0, 0};
    snplace_start();
    step();
    EXPECT_EQ(ships[2]->place, 1); // entity 3, tick 850
    EXPECT_EQ(ships[1]->place, 2); // entity 9, tick 850
    EXPECT_EQ(ships[0]->place, 3);
    EXPECT_EQ(ships[4]->place, 4); // entity 2 before entity 5
    EXPECT_EQ(ships[3]->place, 5);
    EXPECT_EQ(local->place, 6);
    EXPECT_EQ(snplace_get_place(0), 6);
    EXPECT_EQ(snplace_get_racer_count(), 6);
    EXPECT_TRUE(string_with("6"));
    EXPECT_EQ(local->player_place, 1);
    EXPECT_EQ(ships[0]->player_place, 0); // drones have no players' place
    Pathlib_Reset();
}

TEST_F(PlaceTest, PlayersRankByTheLinksFinishLines)
{
    snselect_set_test_race(1, 0, 0);
    snow_ship_t *local = racer(0, SNSHIP_LOCAL);
    snow_ship_t *remote = racer(1, SNSHIP_REMOTE);
    // The drone leads with progress 50, so the local player is second among all racers but first
    // among the players, which keeps the two places apart in the checks.
    racer(2, SNSHIP_DRONE)->track_progress = 50;
    local->track_progress = 20;
    remote->track_progress = 10;
    snplace_start();
    step();
    EXPECT_EQ(local->player_place, 1);
    EXPECT_EQ(remote->player_place, 2);
    EXPECT_EQ(local->place, 2);
    ASSERT_TRUE(string_with("1 OF 2"));
    // Once this record is in, the remote leads the players although it has less progress. Its
    // place among all racers still goes by progress, 10 behind 20 and 50, which makes it third.
    const int32_t record[SNLINK_FINISH_WORDS] = {1, 1, 500};
    snlink_set_finish_line(record);
    step();
    EXPECT_EQ(remote->player_place, 1);
    EXPECT_EQ(local->player_place, 2);
    EXPECT_EQ(remote->place, 3); // no finish tick: still running among all
    EXPECT_TRUE(string_with("2 OF 2"));
    EXPECT_EQ(snplace_get_place(1), 2);
    snlink_reset_race();
}

// Two players crossed, the first one's finish-line record not in yet (its state, with its tick,
// comes first): the players go in the racers' order, the first to cross first.
TEST_F(PlaceTest, PlayersWhoCrossedRankAsFinishedBeforeTheirFinishLine)
{
    snselect_set_test_race(1, 0, 0);
    snow_ship_t *local = racer(0, SNSHIP_LOCAL);
    snow_ship_t *first = racer(1, SNSHIP_REMOTE);
    snow_ship_t *second = racer(2, SNSHIP_REMOTE);
    local->track_progress = 20;
    first->track_progress = second->track_progress = 30;
    first->finish_time = 700;
    second->finish_time = 800;
    // The only record in is that of racer 2, which crossed at tick 800. Ranking by records alone
    // would put it ahead of racer 1, which crossed at 700.
    const int32_t record[SNLINK_FINISH_WORDS] = {1, 2, 500};
    snlink_set_finish_line(record);
    snplace_start();
    step();
    EXPECT_EQ(std::vector<int32_t>({first->place, second->place, local->place}), std::vector<int32_t>({1, 2, 3}));
    EXPECT_EQ(std::vector<int32_t>({first->player_place, second->player_place, local->player_place}),
              std::vector<int32_t>({1, 2, 3}));
    snlink_reset_race();
}

// Frame 0 writes a 1 that stands through frame 30. In the first case the drone has led since frame
// 5, so frames 31 to 39 show nine 2s. In the second the local player leads again from frame 21, so
// the change is not seen when the hold ends.
TEST_F(PlaceTest, ShownPlaceHoldsThirtyFrames)
{
    const struct {
        int first, last; // frames in which the drone leads
        std::string shown;
    } cases[] = {
        {5, 99, std::string(30, '1') + std::string(9, '2')}, // writes at frames 0 and 31
        {3, 20, std::string(39, '1')},                      // the 2 comes and goes within the hold
    };
    for (const auto &c : cases) {
        snow_ship_t *local = racer(0, SNSHIP_LOCAL);
        snow_ship_t *drone = racer(1, SNSHIP_DRONE);
        local->track_progress = 5;
        drone->track_progress = 1;
        snplace_start(); // frame 0 runs at once
        pexa_string_t *place = place_string();
        ASSERT_TRUE(place);
        std::string shown;
        for (int frame = 1; frame < 40; frame++) {
            // The progress is set before the step, so the frame is already ranked with it.
            drone->track_progress = frame >= c.first && frame <= c.last ? 9 : 1;
            step();
            shown += place->text;
        }
        EXPECT_EQ(shown, c.shown);
        // Ends the process and its hold, so the next case starts again from frame 0.
        snplace_stop();
    }
}

// Without a local racer the count of 2 is still drawn, but the place text stays empty and the
// drone's record keeps place 0.
TEST_F(PlaceTest, NoLocalRowRanksNothingButShowsTheCount)
{
    racer(4, SNSHIP_DRONE)->track_progress = 3;
    racer(7, SNSHIP_DRONE);
    snplace_start();
    step(3);
    EXPECT_TRUE(string_with("2"));
    ASSERT_TRUE(place_string());
    EXPECT_STREQ(place_string()->text, "");
    EXPECT_EQ(snship_get_ship(4)->place, 0);
    // The stop comes after the race is over here, and must still leave neither the count text nor
    // the process.
    sngame_set_game_state(GS_RACE_OVER);
    step();
    snplace_stop();
    EXPECT_FALSE(string_with("2"));
    EXPECT_FALSE(existp(SNPLACE_CLASS, 0xFFFF));
}
