// The race end, run as the state machine runs it, with the sound recorded: the
// history in CMOS across a restart, the free race, the audits, the announcements, the results
// on screen, the records sent to the linked cabinets, and the free-race banners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "adjust.h"
#include "audits.h"
#include "coin.h"
#include "flow_test_support.h"
#include "mainlib.h"
#include "os/osclock.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "sncmos.h"
#include "snetime.h"
#include "sntest.h"
#include "snselect.h"
#include "sngame.h"
#include "snplayer.h"
#include "snlink.h"
#include "snmsg.h"
#include "snplace.h"
#include "snlink_medium.h"
#include "snmain.h"
#include "snpoint.h"
#include "snship.h"
#include "snsnd.h"
#include "sntimer.h"
#include "testlib.h"
#include "timer.h"
#include "track.h"

namespace
{
constexpr int32_t TRACK = 0; // its audit block is numbered as the audits themselves
constexpr int ADJ_FREE_PLAY = 0;
constexpr int32_t FINISH_TIME = 98765; // the race clock as the local sled crossed the line
constexpr int32_t NO_SLED = -1;

// One race's end as a test sets it up. The local sled is entity 0; in a linked race entities
// 1 .. humans - 1 are the other cabinets' players, the rest of the twelve drones.
struct Race {
    bool linked = false;
    int32_t reason = SNGAME_END_FINISHED;
    bool at_end = true;
    int32_t place = 1, human_place = 1, humans = 1;
    int32_t snplace = 1; // what the race position answers: 1 when first (among the players, linked)
    int32_t time_ms = 100000;
    int32_t slots = MAX_ENTITIES; // slots from here on hold no sled
    int link = 1;                 // this cabinet's link; its sled is entity 0 all the same
    bool settler_silent = false;  // node 0 races on all the while and never settles the places
};

// Sled e's place and place among the players (0 for a drone) in race r, whose local sled 0 holds
// r.place and r.human_place. Alone the others follow in sled order. Linked the places are one
// race's: the other players ahead among the players take the first free places, those behind it
// the last, the drones the rest.
std::pair<int32_t, int32_t> places_of(const Race &r, int32_t e)
{
    if (e == 0)
        return {r.place, r.human_place};
    if (!r.linked)
        return {e + 1, e + 1};
    if (e >= r.slots)
        return {NO_SLED, NO_SLED};
    std::vector<int32_t> free;
    for (int32_t p = 1; p <= r.slots; p++)
        if (p != r.place)
            free.push_back(p);
    const int32_t others = r.humans - 1, ahead = std::min(r.human_place - 1, others);
    if (e <= ahead)
        return {free[static_cast<size_t>(e - 1)], e};
    if (e < r.humans)
        return {free[free.size() - static_cast<size_t>(r.humans - e)], e + 1};
    return {free[static_cast<size_t>(ahead + e - r.humans)], 0};
}

// The record node `settler` would settle race r with.
std::vector<int32_t> settled_by(int32_t settler, const Race &r)
{
    std::vector<int32_t> record(SNLINK_GAME_OVER_WORDS, -1);
    record[0] = record[1] = 1;
    record[2] = settler;
    for (int32_t e = 0; e < r.slots; e++)
        std::tie(record[3 + static_cast<size_t>(e)], record[3 + MAX_ENTITIES + static_cast<size_t>(e)]) =
            places_of(r, e);
    return record;
}

struct RaceEnd : testing::Test {
    FlowFolder folder;
    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(true);
        timer_init(); // on the virtual clock
        vemko_set_game_folder(folder.game.c_str());
        cmos();
        pexa_fake_install();
        sntest_reset();
        qcreate(
            "root", 1, [](intptr_t *) { snsnd_init_sound(); }, 0, 0, 0, 0); // the speech queue
        vemko_step(60);
        coin_read_free_play();
        screen_width = 640.0f;
        pacing_frames = 4321;
        sngame_history = {};
        sngame_history.difficulty = 0.5f;
        set(SNGAME_ADJ_SINGLE_FREE_RACE, 0);
        set(SNGAME_ADJ_LINKED_FREE_RACE, 0);
        snlink_medium_start(1); // this cabinet is node 0, its sled entity 0
    }
    void TearDown() override
    {
        snlink_medium_stop();
        sngame_set_game_state(GS_START_ATTRACT);
        vemko_reset();
        sntest_reset();
    }
    static void cmos()
    {
        const cmos_setup_t setup = {nullptr,      nullptr,         nullptr, cmos_layout_block, adjust_definitions,
                                    ADJUST_COUNT, CMOS_GAME_AUDITS};
        ASSERT_EQ(setup_cmos(&setup), 0);
    }
    static void set(int adjustment, int32_t value) { ASSERT_EQ(set_adjustment(adjustment, value), 0); }
    static void sleds(const Race &r)
    {
        for (int e = 0; e < MAX_ENTITIES; e++) {
            snow_ship_t *s = snship_get_ship(e);
            s->entity = e;
            s->type = e == 0 ? SNSHIP_LOCAL : r.linked && e < r.humans ? SNSHIP_REMOTE : SNSHIP_DRONE;
            std::tie(s->place, s->player_place) = places_of(r, e);
            s->path_index = 0;
            if (e >= r.slots)
                s->type = SNSHIP_NONE;
        }
        int32_t end = track_get_end_path_point(TRACK);
        snship_get_ship(0)->path_index = r.at_end ? end : end - 1;
        snship_get_ship(0)->finish_time = r.at_end ? FINISH_TIME : 0;
    }
    // The race end in the root process, until it hands over to the tear-down: the frames it took.
    // `settled`: the final places node 1 settled, which came before the race ended here; else
    // this cabinet (node 0) settles them, no other player being heard.
    // `heard`: what came from the link before the race ended; `each`: what comes after each frame
    // of the race end (its number, from 1).
    static int run(const Race &r, const std::vector<int32_t> &settled = {}, const std::function<void()> &heard = {},
                   const std::function<void(int)> &each = {})
    {
        sntest_reset();
        killall(SNGAME_CLASS_SETTLE, 0xFFFF); // the case before's
        snlink_medium_start(r.link);
        snlink_reset_race();
        if (!settled.empty())
            snlink_medium_receive(1, SNLINK_FINAL_PLACES, settled.data(), SNLINK_GAME_OVER_WORDS * 4);
        // The other players ahead crossed before this one, and their finish lines came.
        for (int32_t e = 1; r.linked && e < r.humans; e++)
            if (const int32_t ahead = r.human_place - places_of(r, e).second; ahead > 0) {
                const int32_t finish[SNLINK_FINISH_WORDS] = {1, e, FINISH_TIME - 1000 * ahead};
                snlink_medium_receive(static_cast<uint16_t>(e), SNLINK_FINISH_LINE, finish, sizeof finish);
            }
        if (heard)
            heard();
        snlink_medium_sent().clear();
        snselect_set_test_race(r.linked, 0, 0);
        sngame_set_track_index(TRACK);
        sleds(r);
        sngame_race_end_reason = r.reason;
        snetime_init();
        snetime_start();
        os_clock_advance_ms(r.time_ms);
        if (!settled.empty() && r.link > 2)
            racing_node(1); // node 0 unheard: node 1 is the settler a cabinet above it sees
        pexa_fake.calls.clear();
        sngame_set_game_state(GS_RACE_OVER);
        iqcreate(
            "main", 1, [](intptr_t *) { sngame_update_game_history(); }, 0, 0, 0, 0);
        int frames = 0;
        while (sngame_get_raw_game_state() == GS_RACE_OVER && frames < 2600) {
            if (r.settler_silent)
                racing_node(0);
            vemko_step(1);
            frames++;
            if (each)
                each(frames);
        }
        EXPECT_EQ(sngame_get_raw_game_state(), GS_RACE_TEARDOWN);
        return frames;
    }
    // The node took `settler`'s final places and acknowledges them, as every cabinet hears.
    static void acknowledged(uint16_t node, int32_t settler)
    {
        snlink_medium_receive(node, SNLINK_FINAL_ACK, &settler, sizeof settler);
    }
    // The node beats its heart and sends its sled's state: a player still racing, present.
    static void racing_node(uint16_t node)
    {
        const uint32_t beat[2] = {timer_get_time(), 0xA9FE0001u + node};
        snlink_medium_receive(node, SNLINK_HEARTBEAT, beat, sizeof beat);
        const uint32_t state[SNLINK_ENTITY_WORDS] = {node};
        snlink_medium_receive(node, SNLINK_ENTITY_STATE, state, sizeof state);
    }
    static std::vector<std::string> logged(const std::string &prefix)
    {
        std::vector<std::string> out;
        for (const std::string &c : sntest_log())
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
    // What the race end said and showed: messages, banners and sounds, in order.
    static std::vector<std::string> announced()
    {
        std::vector<std::string> out;
        for (const std::string &c : sntest_log())
            if (c.rfind("snmsg", 0) == 0 || c.rfind("audio_thunk_SoundCall", 0) == 0)
                out.push_back(c);
        return out;
    }
    static size_t sent(uint16_t kind)
    {
        std::vector<uint16_t> kinds = snlink_medium_sent_kinds();
        return static_cast<size_t>(std::count(kinds.begin(), kinds.end(), kind));
    }
    static std::string words_of(const int32_t *record)
    {
        std::string words;
        for (int i = 0; i < SNLINK_GAME_OVER_WORDS; i++)
            words += (words.empty() ? "" : " ") + std::to_string(record[i]);
        return words;
    }
    static std::string held_game_over()
    {
        int32_t record[SNLINK_GAME_OVER_WORDS];
        return snlink_get_game_over(record) ? words_of(record) : "";
    }
    static std::vector<std::string> printed()
    {
        std::vector<std::string> out;
        for (const std::string &c : pexa_fake.calls)
            if (c.rfind("print ", 0) == 0)
                out.push_back(c.substr(6));
        return out;
    }
    // The colour each line was printed in.
    static std::vector<std::string> printed_colours()
    {
        std::vector<std::string> out;
        std::string colour;
        for (const std::string &c : pexa_fake.calls)
            if (c.rfind("color ", 0) == 0)
                colour = c.substr(6);
            else if (c.rfind("print ", 0) == 0)
                out.push_back(colour);
        return out;
    }
};

// ---- The history in CMOS ---------------------------------------------------------------------

// A series of single races: no change below six entries, then +0.05 a race while the player
// wins more than three in four, up to 1.0; all of it read back after a restart.
TEST_F(RaceEnd, SingleRacesTeachTheDronesAndSurviveARestart)
{
    const int32_t places[] = {1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int k = 0; k < 16; k++) {
        SCOPED_TRACE(k);
        Race r;
        r.place = places[k];
        r.snplace = places[k];
        run(r);
        float expected = k < 5 ? 0.5f : std::min(0.5f + 0.05f * static_cast<float>(k - 4), 1.0f);
        EXPECT_NEAR(sngame_history.difficulty, expected, 1e-5f);
        EXPECT_EQ(sngame_history.races, k + 1);
    }
    EXPECT_EQ(sngame_history.difficulty, 1.0f);

    vemko_reset(); // a restart: the record comes back from the image on disk
    cmos();
    sngame_history = {};
    sngame_copy_cmos_history_to_ram();
    EXPECT_EQ(sngame_history.difficulty, 1.0f);
    EXPECT_EQ(sngame_history.races, 0); // a power-on is never inside a game
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(sngame_history.places[i], places[15 - i]) << i;
    EXPECT_EQ(sngame_history.places[16], 0);
    sngame_history_t stored;
    ASSERT_EQ(get_generic_record(SNGAME_HISTORY_KIND, 0, &stored), 0);
    EXPECT_EQ(stored.races, 16);
}

// Fewer than one win in four lowers it by 0.01; the history keeps 50 places, newest first.
TEST_F(RaceEnd, LosingLowersTheDronesAndTheOldestPlaceFallsOff)
{
    for (int i = 0; i < SNGAME_PLACE_HISTORY; i++)
        sngame_history.places[i] = 2 + i % 11;
    Race r;
    r.place = 4;
    r.snplace = 4;
    run(r);
    EXPECT_NEAR(sngame_history.difficulty, 0.49f, 1e-6f);
    EXPECT_EQ(sngame_history.places[0], 4);
    for (int i = 1; i < SNGAME_PLACE_HISTORY; i++)
        EXPECT_EQ(sngame_history.places[i], 2 + (i - 1) % 11) << i;

    sngame_history.difficulty = 0.005f;
    run(r);
    EXPECT_EQ(sngame_history.difficulty, 0.0f);
}

// The drones move only above three wins in four and below one in four: eight entries (seven
// before the race, then its place 1), exactly at either ratio, leave them as they are.
TEST_F(RaceEnd, TheWinRatiosAtTheirLimitsMoveNothing)
{
    struct Case {
        int32_t wins; // of the 8, the race's own among them
        float difficulty;
    } cases[] = {{6, 0.5f}, {2, 0.5f}, {7, 0.55f}, {1, 0.49f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wins);
        sngame_history = {};
        sngame_history.difficulty = 0.5f;
        for (int i = 0; i < 7; i++)
            sngame_history.places[i] = i < c.wins - 1 ? 1 : 3;
        Race r;
        r.place = 1;
        r.snplace = 1;
        run(r);
        EXPECT_NEAR(sngame_history.difficulty, c.difficulty, 1e-6f);
    }
}

// An unranked race (place 0, no race position ran) is no place: the history stays as it was.
TEST_F(RaceEnd, AnUnrankedRaceLeavesTheHistory)
{
    sngame_history.places[0] = 3;
    Race r;
    r.place = 0;
    r.snplace = 0;
    run(r);
    EXPECT_EQ(sngame_history.places[0], 3);
    EXPECT_EQ(sngame_history.places[1], 0);
    EXPECT_EQ(sngame_history.races, 1);
}

TEST_F(RaceEnd, FailedWriteIsReported)
{
    vemko_reset();
    vemko_set_step_mode(true);
    qcreate(
        "root", 1, [](intptr_t *) { snsnd_init_sound(); }, 0, 0, 0, 0);
    vemko_step(60);
    CapturedOutput out;
    run(Race{});
    EXPECT_NE(out.text().find("sngame_update_game_history(): ERROR: Cmos write failed.\n"), std::string::npos);
    EXPECT_EQ(sngame_history.races, 1); // the RAM copy goes on
}

// ---- The free race ---------------------------------------------------------------------------

TEST_F(RaceEnd, FreeRaceDecision)
{
    struct Case {
        const char *name;
        Race race;
        int32_t single, linked; // adjustments 49 and 50
        bool free_play, was_free;
        bool earned;
        int32_t wins_in_row; // from 2
    } cases[] = {
        {"single win", {}, 1, 0, false, false, true, 3},
        {"single second", {false, 0, true, 2, 2, 1, 2}, 1, 0, false, false, false, 0},
        {"single win, no free races", {}, 0, 4, false, false, false, 0},
        {"single win, free play", {}, 1, 0, true, false, false, 0},
        {"single win in a free race", {}, 1, 0, false, true, false, 0},
        {"single time up", {false, SNGAME_END_TIME_UP, false, 1, 1, 1, 1}, 1, 0, false, false, false, 0},
        {"linked first, 50 off", {true, 0, true, 1, 1, 2, 1}, 1, 0, false, false, false, 0},
        {"linked first of all", {true, 0, true, 1, 1, 2, 1}, 0, 1, false, false, true, 3},
        {"linked first player, third", {true, 0, true, 3, 1, 2, 1}, 0, 1, false, false, false, 0},
        {"two players needed", {true, 0, true, 4, 1, 2, 1}, 0, 2, false, false, true, 2},
        {"three needed, two came, first", {true, 0, true, 1, 1, 2, 1}, 0, 3, false, false, true, 3},
        {"three needed, two came, fourth", {true, 0, true, 4, 1, 2, 1}, 0, 3, false, false, false, 0},
        {"four needed, four came", {true, 0, true, 5, 1, 4, 1}, 0, 4, false, false, true, 2},
        {"linked second player", {true, 0, true, 2, 2, 4, 2}, 0, 2, false, false, false, 0},
        {"linked, another finished",
         {true, SNGAME_END_OTHER_FINISHED, false, 1, 1, 4, 1},
         0,
         2,
         false,
         false,
         false,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set(SNGAME_ADJ_SINGLE_FREE_RACE, c.single);
        set(SNGAME_ADJ_LINKED_FREE_RACE, c.linked);
        set(ADJ_FREE_PLAY, c.free_play);
        coin_read_free_play();
        sngame_history.free_race_earned = c.was_free;
        sngame_history.wins_in_row = 2;
        uint32_t audit35 = audits_get(35), audit59 = audits_get(59);
        run(c.race, {}, [&] { // every other player holds this cabinet's places
            for (uint16_t n = 1; c.race.linked && n < c.race.humans; n++)
                acknowledged(n, 0);
        });
        EXPECT_EQ(sngame_history.free_race_earned, c.earned ? 1 : 0);
        EXPECT_EQ(sngame_history.wins_in_row, c.wins_in_row);
        EXPECT_EQ(audits_get(35) - audit35, c.earned ? 1u : 0u);
        EXPECT_EQ(audits_get(59) - audit59, c.earned ? 1u : 0u);
        // An earned banner has run out before the screen fades to the next one.
        const std::vector<std::string> &calls = pexa_fake.calls;
        const auto fade = std::find(calls.begin(), calls.end(), "fade 0.0 25 0");
        EXPECT_NE(fade, calls.end());
        EXPECT_EQ(std::count(calls.begin(), fade, "delete sprite race.vrk"), c.earned ? 1 : 0);
        EXPECT_EQ(std::count(fade, calls.end(), "delete sprite race.vrk"), 0);
        vemko_step(500); // any banner runs out
    }
}

// A linked race's winner has his free race only when most of the race's players hold the places
// that make him first: more than half of them, or half with the race's lowest player. So the
// winner of a race whose lowest cabinet died, settled by the next, has it; and of a link cut in
// two, each side settling and placing its own player first, only one side's winner does. Each
// case's winner is this cabinet (link L, node L - 1), first of all; `held` are the players whose
// acknowledgements of the settler's places came.
TEST_F(RaceEnd, FreeRaceOnlyForPlacesMostPlayersHold)
{
    struct Case {
        const char *name;
        int32_t humans, link;
        int32_t settler; // 1: node 1's places came, else this cabinet settles
        std::vector<uint16_t> held;
        int32_t acked_settler; // whose places they acknowledged
        bool earned;
    } cases[] = {
        {"eight, the lowest died: node 1 settled", 8, 8, 1, {2, 3, 4, 5, 6}, 1, true},
        {"eight, a middle one died", 8, 1, 0, {1, 2, 4, 5, 6, 7}, 0, true},
        {"split four and four, the lowest's side", 8, 1, 0, {1, 2, 3}, 0, true},
        {"split four and four, the other side", 8, 5, 4, {5, 6, 7}, 4, false},
        {"split five and three, the five without the lowest", 8, 8, 1, {2, 3, 4}, 1, true},
        {"split four and four, the side of node 1 without the lowest", 8, 8, 1, {2, 3}, 1, false},
        {"split, the others hold another settler's places", 8, 1, 0, {1, 2, 3, 4}, 4, false},
        {"two, the upper died", 2, 1, 0, {}, 0, true},
        {"two, the lower died", 2, 2, 1, {}, 1, false},
    };
    set(SNGAME_ADJ_LINKED_FREE_RACE, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sngame_history.free_race_earned = 0;
        const uint32_t audit35 = audits_get(35);
        Race r = {true, 0, true, 1, 1, c.humans, 1};
        r.link = c.link;
        std::vector<int32_t> settled;
        if (c.settler == 1)
            settled = settled_by(1, r);
        run(r, settled, [&] {
            for (uint16_t n : c.held)
                acknowledged(n, c.acked_settler);
        });
        EXPECT_EQ(race_places_node, c.settler == 1 ? 1 : c.link - 1);
        EXPECT_EQ(race_place, 1);
        EXPECT_EQ(sngame_history.free_race_earned, c.earned ? 1 : 0);
        EXPECT_EQ(audits_get(35) - audit35, c.earned ? 1u : 0u);
        vemko_step(500); // any banner runs out
    }
}

// The other players acknowledge the winner's places once they hear them, frames after he sent
// them: he listens for them a while (120 frames), and has his free race when they come within
// that, not when they come after it.
TEST_F(RaceEnd, FreeRaceWaitsForTheAcknowledgements)
{
    struct Case {
        const char *name;
        int after; // frames from the first sending of the places
        bool earned;
    } cases[] = {
        {"the next frame", 1, true},
        {"late in the wait", 100, true},
        {"after the wait", 300, false},
    };
    set(SNGAME_ADJ_LINKED_FREE_RACE, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sngame_history.free_race_earned = 0;
        const Race r = {true, 0, true, 1, 1, 4, 1};
        int places_sent = 0;
        run(r, {}, {}, [&](int frame) {
            if (!places_sent && sent(SNLINK_FINAL_PLACES))
                places_sent = frame;
            if (places_sent && frame == places_sent + c.after)
                for (uint16_t n = 1; n < r.humans; n++)
                    acknowledged(n, 0);
        });
        EXPECT_NE(places_sent, 0);
        EXPECT_EQ(race_places_node, 0);
        EXPECT_EQ(sngame_history.free_race_earned, c.earned ? 1 : 0);
        vemko_step(500); // any banner runs out
    }
}

TEST_F(RaceEnd, FreeRaceOfferedByRaceKind)
{
    set(SNGAME_ADJ_SINGLE_FREE_RACE, 1);
    set(SNGAME_ADJ_LINKED_FREE_RACE, 0);
    EXPECT_EQ(sngame_free_race_offered(), 1);
    snselect_set_test_race(1, 0, 0);
    EXPECT_EQ(sngame_free_race_offered(), 0);
    set(SNGAME_ADJ_LINKED_FREE_RACE, 3);
    EXPECT_EQ(sngame_free_race_offered(), 1);
    vemko_reset(); // unreadable adjustments offer nothing
    EXPECT_EQ(sngame_free_race_offered(), 0);
}

// ---- Audits ----------------------------------------------------------------------------------

// Time up counts as such; a single race counts its place (1 to 8 only) and its finishing time.
TEST_F(RaceEnd, AuditsOfTheRace)
{
    struct Case {
        Race race;
        std::vector<int> counted;
    } cases[] = {
        {{false, SNGAME_END_TIME_UP, false, 3, 3, 1, 3, 50000}, {36, 60}},
        {{true, SNGAME_END_TIME_UP, false, 3, 3, 2, 3, 50000}, {36, 60}},
        {{false, 0, true, 1, 1, 1, 1, 90000}, {61, 69}},
        {{false, 0, true, 8, 8, 1, 8, 94999}, {68, 69}},
        {{false, 0, true, 9, 9, 1, 9, 95000}, {70}}, // no 69: not a time up
        {{false, 0, true, 12, 12, 1, 12, 144999}, {79}},
        {{false, 0, true, 2, 2, 1, 2, 145000}, {62, 80}},
        {{true, 0, true, 2, 2, 2, 2, 145000}, {}}, // a linked race counts neither
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.race.place) + " " + std::to_string(c.race.time_ms));
        std::vector<uint32_t> before;
        for (int n = 0; n <= 80; n++)
            before.push_back(audits_get(n));
        run(c.race);
        std::vector<int> counted;
        for (int n = 0; n <= 80; n++)
            if (audits_get(n) != before[static_cast<size_t>(n)])
                counted.push_back(n);
        EXPECT_EQ(counted, c.counted);
    }
}

// ---- What the player sees and hears ----------------------------------------------------------

TEST_F(RaceEnd, AnnouncementsByResult)
{
    const std::string fanfare = "audio_thunk_SoundCall(standfxw, 93, 150, 127, 0x8000)";
    const std::string win_tune = "audio_thunk_SoundCall(standfxw, 144, 255, 127, 0x8200)";
    const std::string sad = "audio_thunk_SoundCall(standfxw, 94, 150, 127, 0x8000)";
    struct Case {
        const char *name;
        Race race;
        int32_t result;
        std::string shown; // the race slot's text and height at the end (no banner pictures loaded)
        std::vector<std::string> said;
    } cases[] = {
        {"first", {}, SNGAME_RESULT_WON, "WINNER! 434",
         {"audio_thunk_SoundCall(speechw, 1065, 180, 127, 0x8300)", fanfare, win_tune}},
        {"third", {false, 0, true, 3, 3, 1, 3}, SNGAME_RESULT_FINISHED, "FINISHED! 420",
         {"audio_thunk_SoundCall(speechw, 1048, 180, 127, 0x8300)", fanfare, win_tune}},
        {"first player, second overall", {true, 0, true, 2, 1, 3, 1}, SNGAME_RESULT_WON, "FINISHED! 420",
         {"audio_thunk_SoundCall(speechw, 1062, 180, 127, 0x8300)", fanfare, win_tune}},
        {"first of all, linked", {true, 0, true, 1, 1, 3, 1}, SNGAME_RESULT_WON, "WINNER! 434",
         {"audio_thunk_SoundCall(speechw, 1065, 180, 127, 0x8300)", fanfare, win_tune}},
        {"another finished", {true, SNGAME_END_OTHER_FINISHED, false, 2, 2, 3, 2}, SNGAME_RESULT_NOT_FINISHED,
         "RACE OVER 300", {sad, "audio_thunk_SoundCall(speechw, 1053, 255, 127, 0x8300)"}},
        // Near the end is not at the end.
        {"time up", {false, SNGAME_END_TIME_UP, false, 1, 1, 1, 1}, SNGAME_RESULT_TIME_UP, "TIME IS UP 300",
         {sad, "audio_thunk_SoundCall(speechw, 1054, 255, 127, 0x8300)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snmsg_clear(SNMSG_RACE_SLOT);
        run(c.race);
        EXPECT_EQ(race_result, c.result);
        const snmsg_t *slot = snmsg_get_slot(SNMSG_RACE_SLOT);
        EXPECT_EQ(std::string(slot->text) + " " + std::to_string(static_cast<int>(slot->y_hold)), c.shown);
        snmsg_clear(SNMSG_RACE_SLOT);
        EXPECT_EQ(announced(), c.said);
        EXPECT_EQ(snplayer_get_finish_result(), c.result);
        vemko_step(200); // the win tune waits no longer than this
    }
}

// The place (among the players in a linked race, with the overall place), then the final time,
// none of it in white; all of it gone before the tear-down. A linked race whose places were
// never settled shows the final time alone.
TEST_F(RaceEnd, ResultsOnScreen)
{
    Race unsettled = {true, 0, true, 1, 1, 3, 1, 83456};
    unsettled.link = 2;
    unsettled.settler_silent = true;
    struct Case {
        const char *name;
        Race race;
        int32_t held_place, held_human_place; // the final places node 1 settled, 0 none
        std::vector<std::string> lines;
    } cases[] = {
        {"single",
         {false, 0, true, 1, 1, 1, 1, 83456},
         0,
         0,
         {"1ST PLACE! at 320,372", "FINAL TIME at 320,344", "01:23.45 at 320,306"}},
        {"single third",
         {false, 0, true, 3, 3, 1, 3, 83456},
         0,
         0,
         {"3RD PLACE at 320,372", "FINAL TIME at 320,344", "01:23.45 at 320,306"}},
        {"linked",
         {true, 0, true, 1, 1, 3, 1, 83456, MAX_ENTITIES, 3},
         12,
         3,
         {"3RD PLACE at 320,330", "OVERALL 12TH PLACE OF %d SLEDS at 320,290", "FINAL TIME at 312,360",
          "01:23.45 at 328,360"}}, // %d: the racers the race position counted
        {"linked, no places", unsettled, -1, -1, {"FINAL TIME at 312,360", "01:23.45 at 328,360"}},
        {"time up", {false, SNGAME_END_TIME_UP, false, 1, 1, 1, 1, 83456}, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = c.lines;
        for (std::string &line : lines)
            if (size_t at = line.find("%d"); at != std::string::npos)
                line.replace(at, 2, std::to_string(snplace_get_racer_count()));
        Race other = c.race; // the race as node 1 settled it
        other.place = c.held_place;
        other.human_place = c.held_human_place;
        run(c.race, c.held_place > 0 ? settled_by(1, other) : std::vector<int32_t>{});
        EXPECT_EQ(printed(), lines);
        const std::vector<std::string> colours = printed_colours();
        EXPECT_EQ(std::count(colours.begin(), colours.end(), "FFFFFFFF"), 0); // white vanishes on the snow
        EXPECT_EQ(pexa_fake_strings(), nullptr);
        EXPECT_NE(std::find(pexa_fake.calls.begin(), pexa_fake.calls.end(), "fade 0.0 25 0"), pexa_fake.calls.end());
        if (c.race.linked) {
            EXPECT_EQ(race_place, c.held_place);
            EXPECT_EQ(race_human_place, c.held_human_place);
            EXPECT_EQ(race_human_count, 3);
        }
    }
}

// ---- The race's values and the linked cabinets ------------------------------------------------

TEST_F(RaceEnd, ClocksPointsAndOutputsStop)
{
    sntimer_init();
    sntimer_set_remaining(12345);
    snpoint_init();
    snpoint_add(300);
    Race r;
    r.time_ms = 61000;
    snplace_start();
    run(r);
    EXPECT_EQ(race_time, 61000);
    EXPECT_EQ(race_time_left, 12345);
    EXPECT_EQ(race_points, 300);
    EXPECT_EQ(snpoint_get(), 0);
    EXPECT_EQ(race_human_count, 1);
    EXPECT_EQ(race_place, 1);
    EXPECT_FALSE(existp(SNETIME_CLASS, 0xFFFF));
    EXPECT_FALSE(existp(SNPLACE_CLASS, 0xFFFF));
    sntimer_kill();
}

// Each of the 15 frames a linked race sends its finish line (when it crossed the end itself, at
// the time it crossed) and the game-over record; a single race sends nothing.
TEST_F(RaceEnd, FinishExchangedWithTheLinkedCabinets)
{
    struct Case {
        Race race;
        size_t finish_lines;
        std::string game_over; // "" when none
    } cases[] = {
        {{true, SNGAME_END_FINISHED, true, 2, 1, 2, 1},
         15,
         "1 1 0 2 12 1 3 4 5 6 7 8 9 10 11 1 2 0 0 0 0 0 0 0 0 0 0"},
        {{true, SNGAME_END_TIME_UP, false, 2, 1, 2, 1},
         0,
         "1 0 0 2 12 1 3 4 5 6 7 8 9 10 11 1 2 0 0 0 0 0 0 0 0 0 0"},
        {{false, SNGAME_END_FINISHED, true, 2, 2, 1, 2}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.game_over);
        run(c.race);
        EXPECT_EQ(sent(SNLINK_FINISH_LINE), c.finish_lines);
        EXPECT_EQ(sent(SNLINK_GAME_OVER), c.game_over.empty() ? 0u : 15u);
        EXPECT_EQ(held_game_over(), c.game_over);
        int32_t finish[SNLINK_FINISH_WORDS];
        if (c.finish_lines) {
            ASSERT_EQ(snlink_get_finish_line(finish, 0), 1);
            EXPECT_EQ(finish[2], FINISH_TIME); // the race clock, not the frame count (4321)
        }
    }
}

// The places the race settles on, and whose record gave them: alone, the player's own place
// among all and 1 among the players, however many drones finished ahead; linked, the final
// places one node settled: this cabinet's own when no other player is heard, node 1's when they
// came from it, the lowest player heard; none when the settler races on past the wait, so that no
// cabinet without them counts itself first.
TEST_F(RaceEnd, PlacesAndTheRecordThatSettledThem)
{
    const Race drone_ahead = {true, 0, true, 2, 1, 3, 1};
    Race node_2 = drone_ahead; // node 0 not heard: node 1 settles, or this one when 1 is not heard
    node_2.link = 3;
    Race waited = drone_ahead;
    waited.link = 2;
    waited.settler_silent = true;
    const std::vector<int32_t> node_1_settled = settled_by(1, {true, 0, true, 4, 3, 3, 3});
    struct Case {
        const char *name;
        Race race;
        std::vector<int32_t> settled;
        int32_t place, human_place, humans, node;
    } cases[] = {
        {"alone, two drones ahead", {false, 0, true, 3, 1, 1, 3}, {}, 3, 1, 1, -1},
        {"alone, time up behind them all", {false, SNGAME_END_TIME_UP, false, 8, 1, 1, 8}, {}, 8, 1, 1, -1},
        {"linked, a drone ahead", drone_ahead, {}, 2, 1, 3, 0},
        {"linked, settled by node 1", node_2, node_1_settled, 4, 3, 3, 1},
        {"linked, node 1's under this lower settler", drone_ahead, node_1_settled, 2, 1, 3, 0},
        {"linked, the settler never settled", waited, {}, -1, -1, 3, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run(c.race, c.settled);
        EXPECT_EQ(std::vector<int32_t>({race_place, race_human_place, race_human_count, race_places_node}),
                  std::vector<int32_t>({c.place, c.human_place, c.humans, c.node}));
    }
}

// The settler builds one consistent record from what it heard: the most complete record's order
// of places, the players renumbered in it, those whose finish line came ahead of those without
// one, in the order they crossed; it sends that record and shows its places.
TEST_F(RaceEnd, TheSettlerMakesOneConsistentRecord)
{
    // Node 2 crossed after this cabinet (which crosses at FINISH_TIME) and saw sled 1 first, a
    // drone second, this sled third and its own last; it counted two firsts among the players.
    std::vector<int32_t> later = settled_by(2, {true, 0, true, 3, 2, 3, 2});
    later[3 + MAX_ENTITIES + 2] = 1;
    run({true, 0, true, 2, 1, 3, 1}, {}, [&] {
        const int32_t finish[SNLINK_FINISH_WORDS] = {1, 2, FINISH_TIME + 5000};
        snlink_medium_receive(2, SNLINK_FINISH_LINE, finish, sizeof finish);
        snlink_medium_receive(2, SNLINK_GAME_OVER, later.data(), SNLINK_GAME_OVER_WORDS * 4);
    });
    const std::string settled = "1 1 0 1 12 3 2 4 5 6 7 8 9 10 11 1 3 2 0 0 0 0 0 0 0 0 0";
    int32_t record[SNLINK_GAME_OVER_WORDS];
    ASSERT_EQ(snlink_get_final_places(record, 0x7), 1); // players 0, 1 and 2
    EXPECT_EQ(words_of(record), settled);
    EXPECT_EQ(snlink_places_consistent(record), 1);
    ASSERT_GE(sent(SNLINK_FINAL_PLACES), 1u);
    EXPECT_EQ(std::vector<int32_t>({race_place, race_human_place, race_places_node}), std::vector<int32_t>({1, 1, 0}));
}

// A sled slot without a sled sends no places, and counts as no player.
TEST_F(RaceEnd, EmptySlotsSendNoPlaces)
{
    Race r;
    r.linked = true;
    r.humans = 2;
    r.slots = 6;
    run(r);
    EXPECT_EQ(held_game_over(), "1 1 0 1 6 2 3 4 5 -1 -1 -1 -1 -1 -1 1 2 0 0 0 0 -1 -1 -1 -1 -1 -1");
    EXPECT_EQ(race_human_count, 2);
}

// ---- The free-race banners -------------------------------------------------------------------

struct Banner : RaceEnd {
    // Steps the banner frame by frame: each frame the scales and the alpha of both sprites.
    struct Frame {
        float scale[2];
        uint32_t alpha;
    };
    static std::vector<Frame> frames(process_entry_t entry)
    {
        qcreate("banner", SNGAME_CLASS_FREE_RACE, entry, 0, 0, 0, 0);
        std::vector<Frame> out;
        for (int k = 0; k < 1000 && existp(SNGAME_CLASS_FREE_RACE, 0xFFFF); k++) {
            vemko_step(1);
            pexa_sprite_t *second = pexa_fake_sprites();
            if (!second || !second->next)
                break;
            pexa_sprite_t *first = second->next;
            out.push_back({{first->x_scale, second->x_scale}, first->color >> 24});
            EXPECT_EQ(first->color, second->color);
            EXPECT_EQ(first->x_scale, first->y_scale);
        }
        return out;
    }
    static std::vector<std::string> sprites_made()
    {
        std::vector<std::string> out;
        for (const std::string &c : pexa_fake.calls)
            if (c.rfind("sprite ", 0) == 0 || c.rfind("delete sprite", 0) == 0)
                out.push_back(c);
        return out;
    }
};

TEST_F(Banner, FreeRaceBreathesAndFades)
{
    pexa_fake.calls.clear();
    std::vector<Frame> f = frames(sngame_free_race_proc);
    ASSERT_EQ(f.size(), 210u);
    float low = 9, high = 0;
    for (const Frame &x : f) {
        low = std::min(low, x.scale[0]);
        high = std::max(high, x.scale[0]);
    }
    EXPECT_NEAR(high, 1.1f, 0.021f);
    EXPECT_NEAR(low, 0.9f, 0.021f);
    EXPECT_FLOAT_EQ(f[0].scale[0], 1.02f);
    EXPECT_EQ(f[180].alpha, 255u);
    EXPECT_EQ(f[181].alpha, 235u);
    EXPECT_EQ(f[193].alpha, 0u); // 255 - 13 x 20, held at 0
    EXPECT_EQ(f[209].alpha, 0u);
    vemko_step(1);
    EXPECT_FALSE(existp(SNGAME_CLASS_FREE_RACE, 0xFFFF));
    EXPECT_EQ(sprites_made(), (std::vector<std::string>{"sprite freerace.vrk at 124,120 1.001 id 2026",
                                                        "sprite freerace.vrk at 516,120 1.001 id 2026",
                                                        "delete sprite freerace.vrk", "delete sprite freerace.vrk"}));
}

TEST_F(Banner, FreeWonSpeaksAtFrame270)
{
    pexa_fake.calls.clear();
    std::vector<int> spoken;
    qcreate("freewon", SNGAME_CLASS_FREE_RACE, sngame_freewon_proc, 0, 0, 0, 0);
    for (int frame = 0; frame < 460; frame++) {
        sntest_reset();
        vemko_step(1);
        for (const std::string &c : sntest_log())
            if (c == "audio_thunk_SoundCall(speechw, 1067, 180, 127, 0x8300)")
                spoken.push_back(frame);
        // Made at scale 1, above the bounds: it comes down into them and stays there.
        if (frame >= 10 && frame < 450) {
            pexa_sprite_t *race = pexa_fake_sprites();
            ASSERT_NE(race, nullptr);
            EXPECT_GE(race->x_scale, 0.68f) << frame;
            EXPECT_LE(race->x_scale, 0.92f) << frame;
        }
    }
    EXPECT_EQ(spoken, std::vector<int>{270});
    EXPECT_FALSE(existp(SNGAME_CLASS_FREE_RACE, 0xFFFF));
    EXPECT_EQ(sprites_made(), (std::vector<std::string>{"sprite free.vrk at 114,220 1.001 id 2026",
                                                        "sprite race.vrk at 526,220 1.001 id 2026",
                                                        "delete sprite free.vrk", "delete sprite race.vrk"}));
}

TEST_F(Banner, WithoutASpriteEndsAtOnce)
{
    struct Case {
        process_entry_t entry;
        const char *failing;
        const char *message;
        size_t deleted;
    } cases[] = {
        {sngame_free_race_proc, "freerace.vrk", "ERROR: Couldn't allocate free1 sprite\n", 0},
        {sngame_freewon_proc, "free.vrk", "ERROR: Couldn't allocate freeg1 sprite\n", 0},
        {sngame_freewon_proc, "race.vrk", "ERROR: Couldn't allocate freeg2 sprite\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        pexa_fake_install();
        pexa_fake.failing_sprite = c.failing;
        CapturedOutput out;
        qcreate("banner", SNGAME_CLASS_FREE_RACE, c.entry, 0, 0, 0, 0);
        vemko_step(2);
        EXPECT_FALSE(existp(SNGAME_CLASS_FREE_RACE, 0xFFFF));
        EXPECT_EQ(out.text(), c.message);
        EXPECT_EQ(pexa_fake_sprites(), nullptr);
        size_t deleted = 0;
        for (const std::string &call : pexa_fake.calls)
            deleted += call.rfind("delete sprite", 0) == 0;
        EXPECT_EQ(deleted, c.deleted);
    }
}

} // namespace
