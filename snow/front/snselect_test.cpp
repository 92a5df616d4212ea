// The selection phase's decision and linked rules over the in-process link on the virtual
// clock: the roster rows, flags and audits from each cabinet's view, the timer rules of the
// character select, the track select's agreement, and records that cannot be taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audits.h"
#include "flow_test_support.h"
#include "net.h"
#include "os/osclock.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sncmos.h"
#include "sntest.h"
#include "sngame.h"
#include "snlink.h"
#include "snlink_medium.h"
#include "snselect.h"
#include "snseltrk.h"
#include "snship.h"
#include "timer.h"

namespace
{
const char *const SETTINGS[] = {"SELECT_DRONES", "SELECT_PLAYER", "SELECT_TRACK", "SELECT_SKIP"};

struct other_t {
    int32_t node, sled, character, modes;
};

struct Select : testing::Test {
    FlowFolder folder;
    void SetUp() override
    {
        for (const char *name : SETTINGS)
            unsetenv(name);
        vemko_reset();
        sntest_reset();
        vemko_set_game_folder(folder.game.c_str());
        const cmos_setup_t setup = {audits_write_definitions, nullptr, nullptr, cmos_layout_block, nullptr, 0,
                                    CMOS_GAME_AUDITS};
        ASSERT_EQ(setup_cmos(&setup), 0);
        os_clock_use_virtual();
        timer_init();
        os_clock_advance_ms(5000); // records stamped 0 count as never sent
        sngame_set_game_state(GS_SELECT);
    }
    void TearDown() override
    {
        if (Net_IsRunning())
            snlink_medium_stop();
        os_clock_use_real();
        for (const char *name : SETTINGS)
            unsetenv(name);
        vemko_reset();
    }

    static void heartbeat(int32_t node)
    {
        const uint32_t words[2] = {timer_get_time(), 0xA9FE0001u + static_cast<uint32_t>(node)};
        snlink_medium_receive(static_cast<uint16_t>(node), SNLINK_HEARTBEAT, words, sizeof words);
    }
    // Records stamped now, as their senders stamp them.
    static void entity_from(select_entity_t r)
    {
        r.stamp = static_cast<int32_t>(timer_get_time());
        snlink_medium_receive(static_cast<uint16_t>(r.node), SNLINK_SELECT_ENTITY, &r, sizeof r);
    }
    static void level_from(select_level_t r)
    {
        r.stamp = static_cast<int32_t>(timer_get_time());
        snlink_medium_receive(static_cast<uint16_t>(r.node), SNLINK_SELECT_LEVEL, &r, sizeof r);
    }
    // This cabinet as `local` on the link, the others final with their choices and modes.
    static void link(int32_t local, int32_t local_modes, const std::vector<other_t> &others)
    {
        snlink_medium_start(local + 1);
        snlink_leave_session();
        for (const other_t &o : others) {
            heartbeat(o.node);
            entity_from({o.node, 0, 0, 0, o.sled, o.character, SNSELECT_PRESENT | SNSELECT_CHOSEN | SNSELECT_FINAL});
            level_from({o.node, 0, 0, 1, 0, o.modes, 0, 0});
        }
        const select_entity_t mine = {0, 0, 0, 0, 0, 0, SNSELECT_PRESENT | SNSELECT_CHOSEN | SNSELECT_FINAL};
        snlink_set_select_entity(&mine.node, local);
        const select_level_t level = {0, 0, 20000, 1, 0, local_modes, 0, 0};
        snlink_set_select_level(&level.node, local);
    }
    static std::vector<int32_t> classes()
    {
        std::vector<int32_t> c;
        for (const entity_roster_t &row : entity_roster)
            c.push_back(row.type);
        return c;
    }
};
} // namespace

// One cabinet: its own row, drones elsewhere unless turned off, never on the local sled or
// rider; the settings clamped; the audits of a one-player game.
TEST_F(Select, DecideAlone)
{
    struct Case {
        const char *name;
        const char *drones, *player, *track;
        int32_t sled, race_track;
        std::vector<int32_t> classes;
    } cases[] = {
        {"drones by default", nullptr, nullptr, nullptr, 0, 0, {0, 2, 2, 2, 2, 2, 2, 2, 6, 6, 6, 6}},
        {"no drones", "0", "3", "25", 2, 19, {0, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}},
        {"player 12 is the last rider", "1", "12", "4", 5, 3, {0, 2, 2, 2, 2, 2, 2, 2, 6, 6, 6, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [name, value] : {std::pair{"SELECT_DRONES", c.drones}, {"SELECT_PLAYER", c.player},
                                   {"SELECT_TRACK", c.track}})
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        sngame_load_settings(); // as the game reads them at power-on
        const uint32_t one_player = audits_get(39), sled_audit = audits_get(8 + c.sled);
        const uint32_t track_audit = audits_get(16 + c.race_track), started = audits_get(34);
        snselect_reset();
        link(0, 0, {});
        snselect_decide();
        snlink_medium_stop();
        EXPECT_EQ(classes(), c.classes);
        EXPECT_EQ(snselect_get_local_sled(), c.sled);
        EXPECT_EQ(snselect_get_local_character(), c.sled);
        EXPECT_EQ(snselect_get_race_track(), c.race_track);
        EXPECT_EQ(sngame_get_track_index(), c.race_track);
        EXPECT_EQ(snselect_get_linked_race(), 0);
        for (int32_t r = 1; r < 8; r++)
            if (entity_roster[r].type == SNSHIP_DRONE) {
                EXPECT_NE(entity_roster[r].model, c.sled) << r;
                EXPECT_NE(entity_roster[r].character, c.sled) << r;
            }
        EXPECT_EQ(audits_get(39), one_player + 1);
        EXPECT_EQ(audits_get(8 + c.sled), sled_audit + 1);
        EXPECT_EQ(audits_get(16 + c.race_track), track_audit + 1);
        EXPECT_EQ(audits_get(34), started + 1);
    }
}

// Nodes 1, 4 and 6, seen from each: players on their rows, drones shared out by rank.
TEST_F(Select, DecideLinkedSharesDronesByRank)
{
    const int32_t nodes[3] = {1, 4, 6};
    for (int32_t rank = 0; rank < 3; rank++) {
        SCOPED_TRACE(rank);
        snselect_reset();
        std::vector<other_t> others;
        for (int32_t n : nodes)
            if (n != nodes[rank])
                others.push_back({n, n % 6, (n + 1) % 6, 0});
        link(nodes[rank], 0, others);
        const uint32_t three_players = audits_get(41);
        snselect_decide();
        EXPECT_EQ(snselect_get_linked_race(), 1);
        EXPECT_EQ(audits_get(41), three_players + 1);
        for (int32_t r = 0; r < 8; r++) {
            if (r == nodes[rank]) {
                EXPECT_EQ(entity_roster[r].type, SNSHIP_LOCAL);
            } else if (r == 1 || r == 4 || r == 6) {
                EXPECT_EQ(entity_roster[r].type, SNSHIP_REMOTE) << r;
                EXPECT_EQ(entity_roster[r].model, r % 6) << r;
                EXPECT_EQ(entity_roster[r].character, (r + 1) % 6) << r;
            } else {
                EXPECT_EQ(entity_roster[r].type, r % 3 == rank ? SNSHIP_DRONE : SNSHIP_LINKED_DRONE) << r;
            }
        }
        snlink_medium_stop();
    }
}

// A mode holds only when every node asked for it.
TEST_F(Select, ModesAreTheAndOfAllNodes)
{
    struct Case {
        int32_t local_modes, other_modes;
        int32_t no_drones, expert;
        int32_t drone_row_type;
    } cases[] = {
        {2, 0, 0, 0, SNSHIP_LINKED_DRONE},
        {6, 6, 1, 1, SNSHIP_NONE},
        {4, 6, 0, 1, SNSHIP_LINKED_DRONE},
    };
    for (const Case &c : cases) {
        snselect_reset();
        link(0, c.local_modes, {{3, 1, 1, c.other_modes}});
        const uint32_t no_drones = audits_get(48), no_catchup = audits_get(49);
        snselect_decide();
        EXPECT_EQ(snselect_get_no_drones(), c.no_drones);
        EXPECT_EQ(snselect_get_expert_mode(), c.expert);
        EXPECT_EQ(audits_get(48), no_drones + static_cast<uint32_t>(c.no_drones));
        EXPECT_EQ(audits_get(49), no_catchup + static_cast<uint32_t>(c.expert));
        EXPECT_EQ(entity_roster[5].type, c.drone_row_type); // 5 mod 2 = 1: node 3's drone
        snlink_medium_stop();
    }
}

// Records another cabinet sends that the roster or the race cannot take are counted and left out.
TEST_F(Select, BadRecordsAreIgnored)
{
    struct Case {
        const char *name;
        select_entity_t entity;
    } cases[] = {
        {"sled 6", {3, 0, 0, 0, 6, 0, SNSELECT_FINAL}},
        {"character -1", {3, 0, 0, 0, 0, -1, SNSELECT_FINAL}},
        {"time past 999 s", {3, 0, 0, 999001, 0, 0, SNSELECT_FINAL}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snselect_reset();
        link(0, 0, {});
        heartbeat(3);
        entity_from(c.entity);
        const int32_t bad = snselect_get_bad_records();
        select_entity_t record;
        EXPECT_EQ(snselect_node_has_selected(&record.node, 3), 0);
        EXPECT_EQ(snselect_get_bad_records(), bad + 1);
        snlink_medium_stop();
    }
    const select_level_t levels[] = {{3, 0, 0, 8, 0, 1, 0, 0}, {3, 0, 0, -1, 0, 1, 0, 0}, {3, 0, -5, 19, 0, 1, 0, 0}};
    for (const select_level_t &l : levels)
        EXPECT_FALSE(snselect_level_valid(&l)) << l.track;
    const select_level_t no_track = {3, 0, 1000, 19, 0, 1, 0, 0};
    EXPECT_TRUE(snselect_level_valid(&no_track));
}

// The character select's timer rules between two cabinets (this one node 2, the other node 5).
TEST_F(Select, EntityRulesMoveTheTimer)
{
    struct Case {
        const char *name;
        int32_t local_flags, other_flags, other_remaining, timer;
        bool hold, start;
        int32_t remaining; // after the rules
        int32_t waiting;
    } cases[] = {
        {"converge on a lower time", SNSELECT_PRESENT, SNSELECT_PRESENT, 15000, 16000, false, false, 15000, 1},
        {"within 5 ms counts as lower", SNSELECT_PRESENT, SNSELECT_PRESENT, 16004, 16000, false, false, 16004, 1},
        {"a higher time is not taken", SNSELECT_PRESENT, SNSELECT_PRESENT, 16005, 16000, false, false, 16000, 1},
        {"a hold keeps 24 s", SNSELECT_PRESENT | SNSELECT_CHOSEN, SNSELECT_PRESENT | SNSELECT_CHOSEN, 30000, 5000,
         true, false, 24000, 1},
        {"chosen alike: nobody waits", SNSELECT_PRESENT | SNSELECT_CHOSEN, SNSELECT_PRESENT | SNSELECT_CHOSEN, 30000,
         16000, false, false, 16000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        link(2, 0, {});
        heartbeat(5);
        if (c.hold) {
            const uint32_t clock = timer_get_time();
            snlink_medium_receive(5, SNLINK_SELECT_HOLD, &clock, sizeof clock);
        }
        // The other's mask has both bits, as it sees both choosing.
        entity_from({5, 0, 1 << 2 | 1 << 5, c.other_remaining, 0, 0, c.other_flags});
        snselect_link_t state;
        snselect_link_start(&state);
        state.previous_choosing = 1 << 2 | 1 << 5;
        snselect_timer_start(c.timer);
        select_entity_t mine = {0, 0, 0, c.timer, 0, 0, c.local_flags};
        EXPECT_EQ(snselect_entity_rules(&state, &mine, c.start), c.waiting);
        EXPECT_EQ(snselect_timer_remaining(), c.remaining);
        snlink_medium_stop();
    }
}

// A new chooser raises the timer to 20 s; the start button hurries a waiting chooser by 1 s,
// after which holds count no longer.
TEST_F(Select, NewChooserAndHurry)
{
    link(2, 0, {});
    heartbeat(5);
    entity_from({5, 0, 1 << 5, 30000, 0, 0, SNSELECT_PRESENT});
    snselect_link_t state;
    snselect_link_start(&state);
    snselect_timer_start(12000);
    select_entity_t mine = {0, 0, 0, 12000, 0, 0, SNSELECT_PRESENT};
    EXPECT_EQ(snselect_entity_rules(&state, &mine, 0), 1);
    EXPECT_EQ(mine.choosing, 1 << 2 | 1 << 5);
    EXPECT_EQ(snselect_timer_remaining(), 20000);

    // Node 5 has chosen but not finished; this cabinet has chosen and presses start.
    entity_from({5, 0, 1 << 5, 30000, 0, 0, SNSELECT_PRESENT | SNSELECT_FINAL});
    heartbeat(5);
    mine.flags |= SNSELECT_CHOSEN;
    snselect_link_start(&state);
    state.previous_choosing = 1 << 2;
    snselect_timer_start(10000);
    // Not waiting: the other is final; nothing to hurry.
    EXPECT_EQ(snselect_entity_rules(&state, &mine, 1), 0);
    EXPECT_EQ(snselect_timer_remaining(), 10000);

    // The other gone silent from the records but still in the session: waited for.
    snlink_clear_select();
    const uint32_t clock = timer_get_time();
    snlink_medium_receive(5, SNLINK_SELECT_HOLD, &clock, sizeof clock);
    snselect_link_start(&state);
    state.previous_choosing = 1 << 2;
    EXPECT_EQ(snselect_entity_rules(&state, &mine, 0), 1);
    EXPECT_EQ(snselect_timer_remaining(), 24000);
    EXPECT_EQ(snselect_entity_rules(&state, &mine, 1), 1); // released -> pressed
    EXPECT_EQ(snselect_timer_remaining(), 23000);
    EXPECT_EQ(state.hurried, 1);
    EXPECT_EQ(snselect_entity_rules(&state, &mine, 1), 1); // the hold no longer counts
    EXPECT_EQ(snselect_timer_remaining(), 23000);
}

// The track select's agreement: the highest chooser's track; the earliest stamp on that track
// names who chose it; the largest difficulty wins.
TEST_F(Select, TrackDecision)
{
    struct Case {
        const char *name;
        int32_t local_track, local_stamp;
        int32_t other_track, other_stamp;
        int32_t track, chooser;
    } cases[] = {
        // This cabinet is node 2, the other node 5.
        {"node 5's cursor decides", 1, 100, 4, 0, 4, 5},
        {"both on one track: the stamp names node 2", 1, 100, 1, 0, 1, 2},
        {"the earlier stamp", 1, 300, 1, 200, 1, 5},
        {"node 5 chose no track: this cursor's", 1, 100, SNSELECT_NO_TRACK, 0, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        link(2, 0, {});
        heartbeat(5);
        const float big = 0.9f, small = 0.2f;
        select_level_t other = {5, 0, 1500, c.other_track, c.other_stamp, SNSELECT_LEVEL_CHOSEN, 0, 0};
        std::memcpy(&other.difficulty, &big, 4);
        std::memcpy(&other.pace_factor, &small, 4);
        level_from(other);
        const select_level_t mine = {0, 0, 1500, c.local_track, c.local_stamp, SNSELECT_LEVEL_CHOSEN, 0, 0};
        snlink_set_select_level(&mine.node, 2);
        const snseltrk_decision_t d = snseltrk_decide(c.local_track);
        EXPECT_EQ(d.track, c.track);
        EXPECT_EQ(d.chooser, c.chooser);
        EXPECT_FLOAT_EQ(d.difficulty, 0.9f);
        EXPECT_FLOAT_EQ(d.pace_factor, 0.2f);
        snlink_medium_stop();
    }
}

// Every cabinet's timer adopts the lowest remaining time of the level records.
TEST_F(Select, TrackTimerSync)
{
    link(2, 0, {});
    heartbeat(5);
    snselect_timer_start(15000);
    level_from({5, 0, 1999, 3, 50, 1, 0, 0});
    snseltrk_sync_timer();
    EXPECT_EQ(snselect_timer_remaining(), 1999);
    level_from({5, 0, 9000, 3, 50, 1, 0, 0});
    snseltrk_sync_timer();
    EXPECT_EQ(snselect_timer_remaining(), 1999);
}

// The timer: the duration less the time since it was set, never below 0.
TEST_F(Select, Timer)
{
    snselect_timer_start(4000);
    EXPECT_EQ(snselect_timer_remaining(), 4000);
    os_clock_advance_ms(1500);
    EXPECT_EQ(snselect_timer_remaining(), 2500);
    os_clock_advance_ms(2500);
    EXPECT_EQ(snselect_timer_remaining(), 0);
    os_clock_advance_ms(100);
    EXPECT_EQ(snselect_timer_remaining(), 0);
}

// Eight cabinets select together over a medium that loses, delays and reorders datagrams (a table
// of seeds and losses), and leave the character screen at times of their own: node 4 two seconds
// after most others, its last seconds begun as the last of them left, so that they have left the
// session its final records go out in; node 2 later still (a cabinet that stalled), its last
// seconds begun after all but node 4 left. Each runs its select as the screens do, frame by frame: the character
// select's record every frame, final for its last two seconds, in which it notes the final nodes;
// on leaving it takes the session of the highest and sends the record once more; the track select
// sends its record every frame after its fade-in, until all decide together. On every medium
// every cabinet races the same players: all eight.
TEST_F(Select, EveryCabinetDecidesTheSamePlayersOverALossyLink)
{
    constexpr int CABINETS = 8, FINAL_FRAMES = 120, FADE_FRAMES = 31, DECIDE_FRAME = 720;
    constexpr uint32_t START_MS = 5000, ALL = (1u << CABINETS) - 1;
    const int leave[CABINETS] = {300, 306, 560, 318, 450, 324, 330, 336};
    const snlink_lossy_medium_t media[] = {{0, 0}, {1, 5}, {2, 5}, {3, 5}, {4, 10}, {5, 10}, {6, 20}};
    struct outcome_t {
        snlink_frames_t sent;
        uint32_t players = 0;
    };
    auto cabinet = [&](int32_t node, const snlink_frames_t &heard) {
        outcome_t out;
        snselect_reset();
        snlink_medium_start(node + 1);
        timer_set_time(START_MS);
        snlink_leave_session();
        snselect_set_local(node % 6, node % 6);
        select_entity_t record = {0, 0, 0, 0, node % 6, node % 6, SNSELECT_PRESENT | SNSELECT_CHOSEN};
        const select_level_t level = {0, 0, 20000, 1, 0, 0, 0, 0};
        snselect_link_t rules;
        snselect_link_start(&rules);
        for (int f = 0; f <= DECIDE_FRAME; f++) {
            for (const snlink_datagram_t &d : heard[static_cast<size_t>(f)])
                snlink_medium_deliver(d);
            Net_WorkerTurn(); // the heartbeat, in this cabinet's session
            if (f >= leave[node] - FINAL_FRAMES && f <= leave[node]) {
                record.flags |= SNSELECT_FINAL;
                snselect_note_final_nodes(&rules);
            }
            if (f == leave[node])
                Net_SetPacketTag(static_cast<uint16_t>(rules.final_node));
            if (f <= leave[node])
                snlink_set_select_entity(&record.node, node);
            if (f > leave[node] + FADE_FRAMES && f < DECIDE_FRAME) {
                snlink_set_select_level(&level.node, node);
                snselect_repeat_final_choice();
            }
            if (f == DECIDE_FRAME) {
                snselect_decide();
                for (int32_t r = 0; r < CABINETS; r++)
                    if (entity_roster[r].type == SNSHIP_LOCAL || entity_roster[r].type == SNSHIP_REMOTE)
                        out.players |= 1u << r;
            }
            out.sent.push_back(std::move(snlink_medium_sent()));
            snlink_medium_sent().clear();
            os_clock_advance_ms(1000.0 / 60.0);
        }
        snlink_medium_stop();
        return out;
    };
    for (const snlink_lossy_medium_t &medium : media) {
        SCOPED_TRACE("seed " + std::to_string(medium.seed) + ", loss " + std::to_string(medium.loss_percent) + "%");
        std::vector<outcome_t> outcomes(CABINETS);
        bool changed = true;
        for (int round = 0; round < 10 && changed; round++) {
            changed = false;
            std::vector<snlink_frames_t> sent;
            for (const outcome_t &o : outcomes)
                sent.push_back(o.sent);
            for (int32_t c = 0; c < CABINETS; c++) {
                outcome_t o = cabinet(c, medium.heard_by(static_cast<size_t>(c), sent, DECIDE_FRAME + 1));
                changed = changed || o.sent != outcomes[static_cast<size_t>(c)].sent;
                outcomes[static_cast<size_t>(c)] = std::move(o);
            }
        }
        ASSERT_FALSE(changed);
        for (int32_t c = 0; c < CABINETS; c++)
            EXPECT_EQ(outcomes[static_cast<size_t>(c)].players, ALL) << "node " << c;
    }
}
