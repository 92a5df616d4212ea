#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "coin.h"
#include "cont.h"
#include "control.h"
#include "geolib.h"
#include "hstd.h"
#include "idleproc.h"
#include "iolib/vboard.h"
#include "net.h"
#include "os/osclock.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "race_harness.h"
#include "snatt.h"
#include "snetime.h"
#include "sntest.h"
#include "sngame.h"
#include "snlink.h"
#include "snmain.h"
#include "snship.h"
#include "sntimer.h"
#include "testlib.h"
#include "timer.h"
#include "track.h"

namespace
{
constexpr int POWER_ON_FRAMES = 300;
constexpr int RACE_START_FRAMES = 600; // the camera's opening move and the countdown
constexpr int RACE_END_FRAMES = 2000;  // results, tear-down and the high-score table
constexpr int DEMO_FRAMES = 1800 + 61 + 300;

// The countdown's digits are processes of that name.
bool process_named(const char *name)
{
    for (process_record_t *p = get_process_head(); p; p = p->next)
        if (std::strcmp(p->name, name) == 0)
            return true;
    return false;
}

struct GameFlow : testing::Test {
    RaceHarness game;

    // Select without its screens leaves track 0 and the local player alone in row 0.
    void power_on(const char *fast_start = "0")
    {
        game.set_env("SELECT_SKIP", "1");
        game.set_env("SELECT_DRONES", "0");
        game.set_env("GAME_FAST_START", fast_start);
        game.start();
        ASSERT_TRUE(game.run_to(fast_start[0] == '1' ? GS_RACE : GS_ATTRACT, POWER_ON_FRAMES + RACE_START_FRAMES))
            << seen();
    }
    // A race from attract, or the free race a won one goes on to.
    void race()
    {
        if (sngame_get_raw_game_state() == GS_ATTRACT)
            sngame_start_pressed();
        ASSERT_TRUE(game.run_to(GS_RACE, RACE_START_FRAMES)) << sngame_get_raw_game_state();
    }
    // The attract demo's race, as the attract code starts it; the attract pages are out of the
    // way, as they wait on the demo.
    void demo()
    {
        snatt_stop();
        sntest_set_demo_running(1);
        sngame_set_game_state(GS_RACE_SETUP);
    }
    // To attract after the race's end, or to select when the race won a free one; a high-score
    // entry the test ends as the player would.
    void end_race()
    {
        size_t from = game.states.size();
        auto after = [&] {
            std::vector<int32_t> since = states_since(from);
            return std::any_of(since.begin(), since.end(),
                               [](int32_t state) { return state == GS_ATTRACT || state == GS_BEGIN_SELECT; });
        };
        for (int n = 0; n < RACE_END_FRAMES && !after(); n++) {
            if (sngame_get_raw_game_state() == GS_HSTD_ENTRY && existp(HSTD_CLASS, 0xFFFF))
                sngame_set_game_state(GS_START_ATTRACT);
            game.frames(1);
        }
        ASSERT_TRUE(after()) << seen();
    }
    std::string seen() const
    {
        std::string text = "states:";
        for (int32_t state : game.states)
            text += " " + std::to_string(state);
        return text;
    }
    std::vector<int32_t> states_since(size_t from) const
    {
        return std::vector<int32_t>(game.states.begin() + static_cast<long>(from), game.states.end());
    }
};
} // namespace

TEST_F(GameFlow, RealGameFromAttractToHighScoresAndBack)
{
    power_on();
    race();
    game.frames(30);
    EXPECT_EQ(sngame_get_raw_game_state(), GS_RACE);
    EXPECT_EQ(existp(IDLEPROC_CLASS, 0xFFFF), 1); // the idle level process lives for the race
    EXPECT_EQ(sngame_get_attract_tune_countdown(), 20);
    sntimer_set_remaining(0); // the countdown answers 0
    ASSERT_TRUE(game.run_to(GS_ATTRACT, RACE_END_FRAMES)) << seen();
    EXPECT_EQ(existp(IDLEPROC_CLASS, 0xFFFF), 0);
    EXPECT_EQ(sngame_race_end_reason, SNGAME_END_TIME_UP);
    EXPECT_EQ(game.states, (std::vector<int32_t>{13, 0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 14, 0, 1}));
    EXPECT_EQ(sngame_get_attract_volume_pending(), 0); // taken by attract, which opens with the continue
    EXPECT_TRUE(existp(CONT_CLASS, 0xFFFF));
    EXPECT_EQ(sngame_history.free_race_earned, 0);
}

TEST_F(GameFlow, FastStartGoesStraightToSelect)
{
    power_on("1");
    EXPECT_EQ(game.states, (std::vector<int32_t>{13, 0, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(existp(SNATT_MAIN_CLASS, 0xFFFF));
}

TEST_F(GameFlow, WithoutGameEndTheRaceRunsOn)
{
    game.set_env("GAME_END", "0");
    power_on();
    race();
    sntimer_set_remaining(0);
    game.frames(120);
    EXPECT_EQ(sngame_get_raw_game_state(), GS_RACE);
}

TEST_F(GameFlow, DemoRaceRunsItsTimeAndGoesBackToAttract)
{
    power_on();
    size_t first = game.states.size();
    demo();
    ASSERT_TRUE(game.run_to(GS_RACE, RACE_START_FRAMES)) << seen();
    uint32_t race_start = vemko_pass_count();
    ASSERT_TRUE(game.run_to(GS_ATTRACT, DEMO_FRAMES)) << seen();
    EXPECT_GE(vemko_pass_count() - race_start, 1800u + 61u);
    EXPECT_EQ(states_since(first), (std::vector<int32_t>{7, 8, 9, 11, 1}));
    EXPECT_EQ(sngame_get_attract_tune_countdown(), 19);
}

namespace
{
// Another cabinet's select record, as it sends one each frame while its player chooses.
void other_cabinet_in_select()
{
    const int32_t record[SNLINK_SELECT_ENTITY_WORDS] = {1, static_cast<int32_t>(timer_get_time()), 0, 30000, 0, 0, 0};
    NetHeader header = {0, Net_GetPacketTag(), 1, SNLINK_SELECT_ENTITY, sizeof record, 0};
    snlink_dispatch(&header, reinterpret_cast<const uint8_t *>(record), sizeof record);
}
} // namespace

// A start during the demo's load, its start or its race: cut at once, torn down, select. Also
// when another cabinet is in select as the load is cut: the start was paid for, so this cabinet
// joins that select rather than wait on the join screen and go back to attract.
TEST_F(GameFlow, StartDuringTheDemoGoesToSelect)
{
    struct Case {
        const char *name;
        int32_t state; // the demo's state when the start comes
        bool linked;   // another cabinet in select until this one's select begins
        int frames;    // to select and the next race's set-up
        std::vector<int32_t> states;
    } cases[] = {
        // select's begin takes a tick
        {"load", GS_RACE_SETUP, false, 3, {11, 4, 5, 6, 7, 8}},
        {"load, another cabinet in select", GS_RACE_SETUP, true, 3, {11, 4, 5, 6, 7, 8}},
        {"race start", GS_RACE_START, false, 7, {9, 11, 4, 5, 6, 7, 8}},
        {"race", GS_RACE, false, 2, {11, 4, 5, 6, 7, 8}},
    };
    power_on();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t context = Geolib_GetTextureContext();
        demo();
        if (c.state != GS_RACE_SETUP) {
            ASSERT_TRUE(game.run_to(c.state, RACE_START_FRAMES)) << seen();
        }
        if (c.state == GS_RACE)
            game.frames(10);
        if (c.linked) {
            other_cabinet_in_select();
            // Its select ends with this one's (a skipped select here): its records stop.
            game.on_state = [](int32_t state) {
                if (state == GS_BEGIN_SELECT)
                    snlink_init();
            };
        }
        size_t first = game.states.size();
        sngame_start_pressed();
        EXPECT_EQ(sngame_demo_start_pressed, 1);
        game.frames(c.frames);
        EXPECT_EQ(states_since(first), c.states);
        game.on_state = nullptr;
        EXPECT_EQ(sngame_demo_start_pressed, 0);
        EXPECT_EQ(snatt_attract_game_running(), 0);
        // The game the start bought runs; its tear-down leaves the contexts as they were.
        ASSERT_TRUE(game.run_to(GS_RACE, RACE_START_FRAMES)) << seen();
        sntimer_set_remaining(0);
        end_race();
        EXPECT_EQ(Geolib_GetTextureContext(), context);
    }
}

// The demo's load cut by another cabinet's select, no start paid for: the join screen, which
// waits while that select is heard and then gives way to attract. A frame late on a loaded
// machine (here 460 ms) outlasts the select's records before the tear-down: it still goes to the
// join screen, never to a select and a race nobody paid for.
TEST_F(GameFlow, DemoLoadCutByAnotherSelectGoesToTheJoinScreen)
{
    struct Case {
        const char *name;
        int32_t late_ms; // the tear-down's frame this late
        std::vector<int32_t> states;
    } cases[] = {
        {"the select heard on", 0, {7, 11, 3}},
        {"its records older than the tear-down's frame", 460, {7, 11, 3, 0, 1}},
    };
    power_on();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t first = game.states.size();
        static int32_t late_ms;
        late_ms = c.late_ms;
        game.on_state = [](int32_t state) {
            if (state == GS_RACE_SETUP)
                other_cabinet_in_select();
            if (state == GS_RACE_TEARDOWN && late_ms > 0)
                os_clock_advance_ms(static_cast<uint32_t>(late_ms));
        };
        demo();
        game.frames(4);
        game.on_state = nullptr;
        EXPECT_EQ(states_since(first), c.states) << seen();
        if (sngame_get_raw_game_state() == GS_LINK_JOIN)
            snlink_init(); // the other select over: on to attract for the next case
        ASSERT_TRUE(game.run_to(GS_ATTRACT, 4)) << seen();
    }
}

// This cabinet left select first and loads its paid race while another is still choosing (its
// select records keep coming, its final choice every frame): the load goes on and the race
// starts, never the tear-down and the join screen.
TEST_F(GameFlow, APaidLoadRacesWhileAnotherCabinetIsInSelect)
{
    power_on();
    size_t first = game.states.size();
    game.on_state = [](int32_t state) {
        if (state == GS_SELECT_DONE || state == GS_RACE_SETUP)
            other_cabinet_in_select();
    };
    sngame_start_pressed();
    const bool raced = game.run_to(GS_RACE, RACE_START_FRAMES);
    game.on_state = nullptr;
    ASSERT_TRUE(raced) << seen();
    EXPECT_EQ(states_since(first), (std::vector<int32_t>{4, 5, 6, 7, 8, 9}));
    sntimer_set_remaining(0);
    end_race();
}

// The join screen while another cabinet is in select: it waits, goes back to attract when that
// select is over, and takes a start paid for during the demo race (its flag came along) into
// select, the linked one or its own, never through a race set-up that the start would cut.
TEST_F(GameFlow, JoinScreenWaitsOrTakesAPaidStartToSelect)
{
    struct Case {
        const char *name;
        int32_t start;    // a start paid for during the demo race
        bool select_over; // the other cabinet's select ends at once, else with this one's
        std::vector<int32_t> states;
    } cases[] = {
        {"the other cabinet in select", 0, false, {3}},
        {"its select over", 0, true, {3, 0, 1}},
        {"a start paid for", 1, false, {3, 4, 5, 6, 7, 8}},
        {"a start paid for, the select over", 1, true, {3, 4, 5, 6, 7, 8}},
    };
    power_on();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t first = game.states.size();
        other_cabinet_in_select();
        game.frames(1);
        ASSERT_EQ(sngame_get_raw_game_state(), GS_LINK_JOIN) << seen();
        sngame_demo_start_pressed = c.start;
        if (c.select_over)
            snlink_init();
        game.on_state = [](int32_t state) {
            if (state == GS_BEGIN_SELECT)
                snlink_init();
        };
        CapturedOutput out;
        game.frames(4);
        game.on_state = nullptr;
        EXPECT_EQ(states_since(first), c.states) << seen();
        EXPECT_EQ(sngame_demo_start_pressed, 0);
        EXPECT_EQ(out.text().find("ERROR"), std::string::npos) << out.text();
        if (sngame_get_raw_game_state() == GS_LINK_JOIN)
            snlink_init(); // on to attract for the next case
        if (c.start) {
            ASSERT_TRUE(game.run_to(GS_RACE, RACE_START_FRAMES)) << seen();
            sntimer_set_remaining(0);
            end_race();
        }
        // Attract gives way to the join only when no continue countdown runs.
        for (int n = 0; n <= CONT_FRAMES && existp(CONT_CLASS, 0xFFFF); n++)
            game.frames(1);
        ASSERT_TRUE(game.run_to(GS_ATTRACT, 2)) << seen();
    }
}

namespace
{
// The core services' coin calls, whose lock is not acknowledged while `late` holds: a service
// busy storing coins or audits on a loaded machine.
bool late;
int late_ack() { return late ? 0 : coin_vemko.ack_coin_lock(); }
coin_service_t late_service()
{
    coin_service_t service = coin_vemko;
    service.ack_coin_lock = late_ack;
    return service;
}
// vemko's own service again when the test ends, however it ends.
struct ServiceRestored {
    ~ServiceRestored()
    {
        coin_set_service(nullptr);
        late = false;
    }
};
} // namespace

// A start pressed with the credits in, at each frame around the one at which another cabinet's
// select records appear (frame 0: this cabinet goes to the join screen in that pass), from the
// attract pages or the demo race: it leads to select, the price taken once. Also when the coin
// service acknowledges the lock only long after the press (here 40 frames, past the handler's
// bounded wait): the start waits for it, on whichever screen it lands, and is not lost.
TEST_F(GameFlow, StartAsAttractGivesWayToTheJoinLeadsToSelect)
{
    struct Case {
        int press;  // frame of the press, from the first select record
        bool demo;  // during the demo race, else on the attract pages
        int late;   // frames the service withholds the lock's acknowledgement, from the press
    } cases[] = {
        {-1, false, 0}, {0, false, 0}, {1, false, 0}, {2, false, 0},
        {-1, true, 0},  {0, true, 0},  {1, true, 0},  {2, true, 0},
        {-1, false, 40}, {0, false, 40}, {1, false, 40}, {-1, true, 40}, {0, true, 40}, {1, true, 40},
    };
    constexpr int PRICE = 4;
    vemko_init(nullptr, nullptr, 0); // the coin service in this program, as without tolvar
    const coin_service_t service = late_service();
    coin_set_service(&service);
    ServiceRestored restored;
    power_on();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "press " << c.press << (c.demo ? ", demo" : ", pages") << ", late "
                                        << c.late);
        for (int n = 0; n < 2 * PRICE && coin_get_credit_total() < PRICE; n++) {
            vboard_drop_coin(0);
            game.frames(1);
        }
        const int32_t before = coin_get_credit_total();
        ASSERT_GE(before, PRICE);
        if (c.demo) {
            demo();
            ASSERT_TRUE(game.run_to(GS_RACE, RACE_START_FRAMES)) << seen();
        }
        bool selecting = false;
        game.on_state = [&](int32_t state) {
            if (state == GS_BEGIN_SELECT) {
                selecting = true;
                snlink_init(); // the other cabinet's select ends with this one's
            }
        };
        for (int f = c.press - 1; f < c.press + c.late + 60 && !selecting; f++) {
            if (f >= 0)
                other_cabinet_in_select();
            late = f >= c.press && f < c.press + c.late;
            if (f == c.press)
                vboard_press(32); // START, on the coin door's word
            if (f == c.press + 1)
                vboard_release(32);
            game.frames(1);
        }
        late = false;
        vboard_release(32); // when select came before the release was due
        game.on_state = nullptr;
        EXPECT_TRUE(selecting) << seen();
        EXPECT_EQ(coin_get_credit_total(), before - PRICE);
        if (!selecting) {
            snlink_init();
            sntest_set_demo_running(0);
            ASSERT_TRUE(game.run_to(GS_ATTRACT, 300)) << seen();
            continue;
        }
        ASSERT_TRUE(game.run_to(GS_RACE, RACE_START_FRAMES)) << seen();
        sntimer_set_remaining(0);
        end_race();
        EXPECT_EQ(coin_get_credit_total(), before - PRICE); // once
        for (int n = 0; n <= CONT_FRAMES && existp(CONT_CLASS, 0xFFFF); n++)
            game.frames(1);
        ASSERT_TRUE(game.run_to(GS_ATTRACT, 2)) << seen();
    }
}

// A load cut outside the demo and a linked select: reported, torn down like any broken load,
// and select again, rather than set up again on top of it for ever.
TEST_F(GameFlow, BrokenLoadOutsideTheDemoEndsInSelect)
{
    power_on();
    uint32_t context = Geolib_GetTextureContext();
    CapturedOutput out;
    size_t first = game.states.size();
    sngame_demo_start_pressed = 1; // left over
    sngame_set_game_state(GS_RACE_SETUP);
    game.frames(3); // select's begin takes a tick
    EXPECT_NE(out.text().find("ERROR: sngame_setup - break load not during attract mode\n"), std::string::npos);
    EXPECT_EQ(states_since(first), (std::vector<int32_t>{7, 11, 4, 5, 6, 7, 8}));
    EXPECT_EQ(sngame_break_load, 0);
    EXPECT_EQ(sngame_demo_start_pressed, 0);
    // The title page's context went with attract; the second load's is open.
    EXPECT_EQ(Geolib_GetTextureContext(), context);
}

namespace
{
// Another cabinet's finish line, `ms` back on the race clock.
void finish_back(int32_t ms)
{
    int32_t record[3] = {1, 3, snetime_get_time() - ms};
    snlink_set_finish_line(record);
}
} // namespace

// The end checks in the order of a frame: the countdown, the local sled at the end point, and
// another cabinet's finish more than 3 s back on the race clock (this cabinet's frame count,
// a few hundred here, has nothing to do with it).
TEST_F(GameFlow, RaceEndReasons)
{
    struct Case {
        const char *name;
        void (*cause)();
        int32_t reason; // -1: the race goes on
    } cases[] = {
        {"countdown at 0", [] { sntimer_set_remaining(0); }, SNGAME_END_TIME_UP},
        {"local sled at the end point",
         [] { snship_get_ship(0)->path_index = track_get_end_path_point(sngame_get_track_index()); },
         SNGAME_END_FINISHED},
        {"other finish 2.9 s back", [] { finish_back(2900); }, -1},
        {"other finish 3.1 s back", [] { finish_back(3100); }, SNGAME_END_OTHER_FINISHED},
    };
    power_on();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        race();
        sngame_race_end_reason = -1;
        c.cause();
        game.frames(1);
        EXPECT_EQ(sngame_race_end_reason, c.reason);
        if (c.reason == -1) {
            EXPECT_EQ(sngame_get_raw_game_state(), GS_RACE);
            sntimer_set_remaining(0);
        }
        end_race();
    }
}

// The throttle in the countdown's last half second and at GO, on the board.
TEST_F(GameFlow, PerfectStartAndStartBoost)
{
    struct Case {
        const char *name;
        int32_t rise_at; // ms left when the throttle moves
        uint32_t reading; // 0..255 after it
        bool perfect;
    } cases[] = {
        {"rise of 0.1 inside the window", 250, 26, false},
        {"rise of 0.2 inside the window", 250, 51, true},
        {"rise of 0.2 at 600 ms left", 600, 51, false},
        {"held just under 0.5 at GO", 1500, 125, false},
        {"held just over 0.5 at GO", 1500, 131, false},
    };
    power_on();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vboard_set_analog(CONTROL_CHANNEL_THROTTLE, 0);
        sngame_start_pressed();
        ASSERT_TRUE(game.run_to(GS_RACE_START, RACE_START_FRAMES)) << seen();
        for (int n = 0; n < RACE_START_FRAMES && !process_named("count"); n++)
            game.frames(1);
        uint32_t start = timer_get_time();
        while (sngame_get_raw_game_state() == GS_RACE_START) {
            int32_t next_left = 3000 - static_cast<int32_t>(timer_get_time() + 17 - start);
            if (next_left < c.rise_at)
                vboard_set_analog(CONTROL_CHANNEL_THROTTLE, c.reading << 2);
            game.frames(1);
        }
        EXPECT_EQ(snship_get_ship(0)->boost_time, c.perfect ? 3000.0f : 0.0f);
        if (c.perfect) {
            EXPECT_EQ(snship_get_ship(0)->boost_scale, 1.0f);
        }
        sntimer_set_remaining(0);
        end_race();
    }
}

TEST_F(GameFlow, LockoutStartsAndInvalidStates)
{
    game.set_env("GAME_LOCKOUT_STARTS", "1");
    power_on();
    sngame_start_pressed();
    game.frames(2);
    EXPECT_EQ(sngame_get_raw_game_state(), GS_ATTRACT);
    testlib_continue_on_assert();
    for (int32_t state : {GS_UNUSED_2, GS_UNUSED_12, GS_POWERUP}) {
        testlib_reset_asserts();
        sngame_set_game_state(state);
        game.frames(1);
        ASSERT_GE(testlib_assert_count(), 1) << state;
        EXPECT_EQ(testlib_last_assert().message, "INVALID GAME STATE!");
    }
    sngame_set_game_state(GS_ATTRACT);
    testlib_throw_on_assert();
}

// A race won earns the free race (the sample's adjustments offer it): from the high-score
// entry the player goes straight to select. The time-up game of the first test earned none.
TEST_F(GameFlow, FreeRaceEarnedGoesToSelect)
{
    power_on();
    race(); // the local sled alone: first when it finishes
    snship_get_ship(0)->path_index = track_get_end_path_point(sngame_get_track_index());
    auto second_race = [&] { return std::count(game.states.begin(), game.states.end(), GS_RACE) == 2; };
    for (int n = 0; n < RACE_END_FRAMES && !second_race(); n++) {
        if (sngame_get_raw_game_state() == GS_HSTD_ENTRY && existp(HSTD_CLASS, 0xFFFF))
            sngame_set_game_state(GS_START_ATTRACT); // the initials entered
        game.frames(1);
    }
    EXPECT_EQ(sngame_history.free_race_earned, 1);
    EXPECT_EQ(states_since(9), (std::vector<int32_t>{10, 11, 14, 0, 4, 5, 6, 7, 8, 9})) << seen();
}
