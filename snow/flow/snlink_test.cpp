// The link protocol on an in-process medium with the manual worker, on the virtual clock: the
// messages as sent, the dispatcher and its handlers, the edges of every time limit, the
// game-over rule; then the real worker beside the game thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "misc.h"
#include "net.h"
#include "netns.h"
#include "os/osclock.h"
#include "snlink.h"
#include "snlink_medium.h"
#include "snmain.h"
#include "testlib.h"
#include "timer.h"
#include "test_paths.h"

namespace
{
constexpr int LOCAL_LINK = 3; // node 2
constexpr int LOCAL_NODE = LOCAL_LINK - 1;

struct sent_t {
    NetHeader header;
    std::vector<uint32_t> words;
};

// The last datagram of that kind this cabinet sent.
sent_t last_sent(uint16_t kind)
{
    sent_t s{};
    for (const snlink_datagram_t &d : snlink_medium_sent()) {
        NetHeader h;
        std::memcpy(&h, d.data(), sizeof h);
        if (h.kind != kind)
            continue;
        EXPECT_EQ(h.checksum, static_cast<uint16_t>(misc_checksum(d.data() + 2, static_cast<int>(d.size()) - 2)));
        s.header = h;
        s.words.assign((d.size() - sizeof h) / 4, 0);
        std::memcpy(s.words.data(), d.data() + sizeof h, s.words.size() * 4);
    }
    return s;
}

uint32_t bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

float as_float(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

struct counts_t {
    uint32_t handled, errors;
};
counts_t counts()
{
    counts_t c;
    snlink_get_counters(&c.handled, &c.errors);
    return c;
}

void heartbeat_from(uint16_t node, uint32_t clock, uint16_t session)
{
    uint32_t words[2] = {clock, 0xA9FE0001u + node};
    snlink_medium_deliver(snlink_medium_packet(session, node, SNLINK_HEARTBEAT, words, sizeof words));
}

void heartbeat_from(uint16_t node) { heartbeat_from(node, timer_get_time(), Net_GetPacketTag()); }

struct Link : testing::Test {
    void SetUp() override
    {
        os_clock_use_virtual();
        timer_init();
        pacing_frames = 0;
        snlink_medium_start(LOCAL_LINK);
        ASSERT_TRUE(Net_IsRunning());
        ASSERT_EQ(Net_GetLocalNode(), LOCAL_NODE);
    }
    void TearDown() override
    {
        snlink_medium_stop();
        os_clock_use_real();
    }
    static void advance(double ms) { os_clock_advance_ms(ms); }
};
} // namespace

TEST_F(Link, EachKindGoesOutWithItsPayload)
{
    Net_SetPacketTag(0x0102);
    timer_set_time(1234);
    pacing_frames = 77;
    int32_t entity_select[7] = {9, 9, 20, 30000, 21, 22, 23};
    int32_t level_select[8] = {9, 9, 15000, 31, 32, 33, 34, 35};
    uint32_t state[SNLINK_ENTITY_WORDS];
    for (int i = 0; i < SNLINK_ENTITY_WORDS; i++)
        state[i] = 1000u + static_cast<uint32_t>(i);
    int32_t finish[3] = {1, 4, 900};
    int32_t over[27];
    for (int i = 0; i < 27; i++)
        over[i] = 500 + i;
    over[0] = 1;
    over[2] = 4;
    int32_t attract[7] = {0, 6, 40, 41, 42, 43, 44};

    Net_WorkerTurn(); // the heartbeat
    snlink_set_select_entity(entity_select, 5);
    snlink_set_select_level(level_select, 6);
    snlink_sync_session();
    snlink_set_entity_state(state, 11);
    snlink_set_finish_line(finish);
    snlink_send_game_over(over);
    snlink_set_select_hold();
    snlink_set_attract_sync(attract);

    std::vector<uint32_t> state_words(state, state + SNLINK_ENTITY_WORDS);
    state_words[0] = 11;
    state_words[1] = 1234;
    state_words[2] = 77;
    struct Case {
        uint16_t kind;
        std::vector<uint32_t> words;
    } cases[] = {
        {SNLINK_HEARTBEAT, {1234, 0xA9FE0003}},
        {SNLINK_SELECT_ENTITY, {5, 1234, 20, 30000, 21, 22, 23}},
        {SNLINK_SELECT_LEVEL, {6, 1234, 15000, 31, 32, 33, 34, 35}},
        {SNLINK_SYNC, {1234}},
        {SNLINK_ENTITY_STATE, state_words},
        {SNLINK_FINISH_LINE, {1, 4, 900}},
        {SNLINK_GAME_OVER, std::vector<uint32_t>(over, over + 27)},
        {SNLINK_SELECT_HOLD, {1234}},
        {SNLINK_ATTRACT_SYNC, {1234, 6, 40, 41, 42, 43, 44}},
    };
    EXPECT_EQ(snlink_medium_sent_kinds(), (std::vector<uint16_t>{1, 2, 3, 4, 5, 7, 8, 9, 10}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        sent_t s = last_sent(c.kind);
        EXPECT_EQ(s.header.session, 0x0102);
        EXPECT_EQ(s.header.node, LOCAL_NODE);
        EXPECT_EQ(s.header.length, c.words.size() * 4);
        uint32_t address = s.header.address;
        EXPECT_EQ(address, 0xA9FE0003u);
        EXPECT_EQ(s.words, c.words);
    }
}

TEST_F(Link, DispatchCountsDropsAndStores)
{
    constexpr uint16_t SESSION = 0x0505, OTHER = 0x0606;
    const uint32_t start = 50000;
    struct Case {
        const char *name;
        uint16_t session, node, kind;
        std::vector<uint32_t> words;
        int length; // -1: the words'
        uint32_t handled, errors;
        const char *report;
        std::function<bool()> stored;
    } cases[] = {
        {"another session's heartbeat: live, not in session", OTHER, 1, SNLINK_HEARTBEAT, {start, 0}, -1, 1, 0, nullptr,
         [] { return snlink_get_live_nodes() == 0x06u && snlink_get_session_nodes() == 0x04u; }},
        {"another session's sync is dropped", OTHER, 1, SNLINK_SYNC, {start}, -1, 0, 0, nullptr,
         [] { return snlink_get_sync(1) == 0; }},
        {"another session's select hold passes", OTHER, 1, SNLINK_SELECT_HOLD, {start}, -1, 1, 0, nullptr,
         [] { return snlink_get_select_hold() == 1; }},
        {"another session's select entity is dropped", OTHER, 1, SNLINK_SELECT_ENTITY, {1, start, 0, 9, 0, 0, 0}, -1,
         0, 0, nullptr, [] { return snlink_select_active() == 0; }},
        {"kind 0xFFFF is dropped silently", SESSION, 1, 0xFFFF, {start}, -1, 0, 0, nullptr, [] { return true; }},
        {"kind 0", SESSION, 1, 0, {start}, -1, 1, 1, nullptr, [] { return true; }},
        {"kind 13", SESSION, 1, SNLINK_KINDS + 1, {start}, -1, 1, 1, nullptr, [] { return true; }},
        {"kind 6 is counted and ignored", SESSION, 1, SNLINK_UNUSED, {1, 2, 3}, -1, 1, 0, nullptr,
         [] { return true; }},
        {"kind 5 of 155 bytes", SESSION, 1, SNLINK_ENTITY_STATE, std::vector<uint32_t>(39, 0), 155, 1, 1, nullptr,
         [] {
             uint32_t out[SNLINK_ENTITY_WORDS];
             return snlink_get_entity_state(out, 0) == 0;
         }},
        {"entity 12 in kind 5", SESSION, 1, SNLINK_ENTITY_STATE, std::vector<uint32_t>(39, 12), -1, 1, 1, nullptr,
         [] { return true; }},
        {"entity 12 in kind 7", SESSION, 1, SNLINK_FINISH_LINE, {1, 12, 100}, -1, 1, 1,
         "snlink_recv_finish_line(): Bad entity number", [] { return true; }},
        {"entity 12 in kind 8", SESSION, 1, SNLINK_GAME_OVER,
         [] {
             std::vector<uint32_t> w(27, 1);
             w[2] = 12;
             return w;
         }(),
         -1, 1, 1, "snlink_recv_game_over(): Bad entity number",
         [] {
             int32_t out[27];
             return snlink_get_game_over(out) == 0;
         }},
        {"kind 2 whose node word is not the sender", SESSION, 1, SNLINK_SELECT_ENTITY, {4, start, 0, 9, 0, 0, 0}, -1, 1,
         1, nullptr,
         [] {
             int32_t out[7];
             return snlink_get_select_entity(out, 4) == 0 && snlink_select_active() == 0;
         }},
        {"kind 3 whose node word is out of range", SESSION, 1, SNLINK_SELECT_LEVEL, {9, start, 9, 0, 0, 0, 0, 0}, -1,
         1, 1, nullptr, [] { return true; }},
        {"a heartbeat at the uptime limit moves no clock", SESSION, 1, SNLINK_HEARTBEAT, {0xFFFF0000, 0}, -1, 1, 1,
         nullptr, [=] { return timer_get_time() == start && snlink_get_live_nodes() == 0x06u; }},
        {"a heartbeat 100 ms before the uptime limit moves no clock", SESSION, 1, SNLINK_HEARTBEAT,
         {0xFFFF0000 - 100, 0}, -1, 1, 1, nullptr, [=] { return timer_get_time() == start; }},
        {"a heartbeat 10 minutes before the uptime limit moves no clock", SESSION, 1, SNLINK_HEARTBEAT,
         {0xFFFF0000 - 600000, 0}, -1, 1, 1, nullptr, [=] { return timer_get_time() == start; }},
        {"a heartbeat just over 10 minutes before the uptime limit sets the clock", SESSION, 1, SNLINK_HEARTBEAT,
         {0xFFFF0000 - 600001, 0}, -1, 1, 0, nullptr, [=] { return timer_get_time() == 0xFFFF0000 - 600001; }},
        {"a heartbeat 1000 ms behind moves no clock", SESSION, 1, SNLINK_HEARTBEAT, {start - 1000, 0}, -1, 1, 0,
         nullptr, [=] { return timer_get_time() == start && snlink_get_live_nodes() == 0x06u; }},
        {"a heartbeat 5 ms ahead moves no clock", SESSION, 1, SNLINK_HEARTBEAT, {start + 5, 0}, -1, 1, 0, nullptr,
         [=] { return timer_get_time() == start; }},
        {"a heartbeat 6 ms ahead sets the clock", SESSION, 1, SNLINK_HEARTBEAT, {start + 6, 0}, -1, 1, 0, nullptr,
         [=] { return timer_get_time() == start + 6 && snlink_get_session_nodes() == 0x06u; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snlink_init();
        Net_SetPacketTag(SESSION);
        timer_set_time(start);
        int length = c.length < 0 ? static_cast<int>(c.words.size()) * 4 : c.length;
        CapturedOutput out;
        snlink_medium_deliver(snlink_medium_packet(c.session, c.node, c.kind, c.words.data(), length));
        counts_t n = counts();
        EXPECT_EQ(n.handled, c.handled);
        EXPECT_EQ(n.errors, c.errors);
        if (c.report) {
            EXPECT_NE(out.text().find(c.report), std::string::npos) << out.text();
        } else {
            EXPECT_EQ(out.text().find("Assertion"), std::string::npos) << out.text();
        }
        EXPECT_TRUE(c.stored());
    }
}

// The layer delivers no node above 7; called directly, the kinds that name it report it.
TEST_F(Link, BadSendingNodesAreReportedAndNotStored)
{
    struct Case {
        uint16_t kind;
        int length;
        const char *report;
    } cases[] = {
        {SNLINK_SYNC, 4, nullptr},
        {SNLINK_GAME_OVER, 108, "snlink_recv_game_over(): Bad node number"},
        {SNLINK_SELECT_HOLD, 4, "snlink_recv_select_hold(): Bad node number"},
        {SNLINK_ATTRACT_SYNC, 28, "snlink_recv_attract_sync(): Bad node number"},
        {SNLINK_FINAL_PLACES, 108, "snlink_recv_final_places(): Bad node number"},
        {SNLINK_FINAL_ACK, 4, nullptr},
    };
    uint32_t words[27] = {timer_get_time(), 1, 3};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        snlink_init();
        CapturedOutput out;
        NetHeader header = {0, Net_GetPacketTag(), 8, c.kind, static_cast<uint16_t>(c.length), 0};
        snlink_dispatch(&header, reinterpret_cast<const uint8_t *>(words), c.length);
        EXPECT_EQ(counts().errors, 1u);
        EXPECT_EQ(out.text().find("Assertion") != std::string::npos, c.report != nullptr) << out.text();
        if (c.report) {
            EXPECT_NE(out.text().find(c.report), std::string::npos);
        }
    }
    int32_t record[27];
    EXPECT_EQ(snlink_get_game_over(record), 0);
    EXPECT_EQ(snlink_get_select_hold(), 0);
    EXPECT_EQ(snlink_get_attract_sync(record), 0);
}

TEST_F(Link, SelectRecordsAreStoredAndAgedWhenRead)
{
    timer_set_time(10000);
    int32_t entity[7] = {1, 9990, 7, 30000, 8, 9, 10};
    snlink_medium_receive(1, SNLINK_SELECT_ENTITY, entity, sizeof entity);
    int32_t level[8] = {1, 10000, 20000, 5, 6, 7, 8, 9};
    snlink_medium_receive(1, SNLINK_SELECT_LEVEL, level, sizeof level);
    EXPECT_TRUE(snlink_select_active());

    int32_t out[8];
    advance(1000);
    for (int read = 0; read < 2; read++) { // a second read drains nothing more
        ASSERT_EQ(snlink_get_select_entity(out, 1), 1);
        EXPECT_EQ(std::vector<int32_t>(out, out + 7), (std::vector<int32_t>{1, 9990, 7, 28990, 8, 9, 10}));
        ASSERT_EQ(snlink_get_select_level(out, 1), 1);
        EXPECT_EQ(std::vector<int32_t>(out, out + 8), (std::vector<int32_t>{1, 10000, 19000, 5, 6, 7, 8, 9}));
    }
    advance(29000);
    ASSERT_EQ(snlink_get_select_entity(out, 1), 1);
    EXPECT_EQ(out[3], 0); // not below 0
    timer_set_time(9000);  // a clock earlier than the stamp ages nothing
    ASSERT_EQ(snlink_get_select_entity(out, 1), 1);
    EXPECT_EQ(out[3], 30000);

    EXPECT_EQ(snlink_get_select_entity(out, 0), 0);
    snlink_set_select_entity(entity, 6); // kept as node 6's, stamped now
    ASSERT_EQ(snlink_get_select_entity(out, 6), 1);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[1], 9000);
    snlink_clear_select();
    EXPECT_EQ(snlink_get_select_entity(out, 1), 0);
    EXPECT_EQ(snlink_get_select_level(out, 1), 0);
    EXPECT_EQ(snlink_get_select_entity(out, 6), 0);
}

TEST_F(Link, TimeLimitsAtTheirEdges)
{
    struct Case {
        const char *name;
        std::function<void()> arrive; // at 100000
        std::function<int()> present;
        uint32_t still, gone; // ms after the arrival
    } cases[] = {
        {"a silent node expires", [] { heartbeat_from(4); }, [] { return (snlink_get_live_nodes() >> 4) & 1; }, 2500,
         2501},
        {"a silent node leaves the session", [] { heartbeat_from(4); },
         [] { return static_cast<int>((snlink_get_session_nodes() >> 4) & 1); }, 2500, 2501},
        {"an entity state ages out",
         [] {
             uint32_t s[SNLINK_ENTITY_WORDS] = {3};
             snlink_medium_receive(1, SNLINK_ENTITY_STATE, s, sizeof s);
         },
         [] {
             uint32_t s[SNLINK_ENTITY_WORDS];
             return snlink_get_entity_state(s, 3);
         },
         5000, 5001},
        {"an attract record goes stale",
         [] {
             int32_t a[7] = {100000, 1, 2};
             snlink_medium_receive(1, SNLINK_ATTRACT_SYNC, a, sizeof a);
         },
         [] {
             int32_t a[7];
             return snlink_get_attract_sync(a);
         },
         15, 16},
        {"a select hold lapses",
         [] {
             uint32_t clock = 100000;
             snlink_medium_receive(1, SNLINK_SELECT_HOLD, &clock, sizeof clock);
         },
         [] { return snlink_get_select_hold(); }, 250, 251},
        {"a select message stops being active",
         [] {
             int32_t e[7] = {1};
             snlink_medium_receive(1, SNLINK_SELECT_ENTITY, e, sizeof e);
         },
         [] { return snlink_select_active(); }, 250, 251},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snlink_init();
        timer_set_time(100000);
        c.arrive();
        timer_set_time(100000 + c.still);
        snlink_heartbeat(timer_get_time()); // the expiry
        EXPECT_EQ(c.present(), 1);
        timer_set_time(100000 + c.gone);
        snlink_heartbeat(timer_get_time());
        EXPECT_EQ(c.present(), 0);
    }
}

TEST_F(Link, ExpiryNeverRunsBackwardsNorTouchesTheOwnRow)
{
    timer_set_time(100000);
    heartbeat_from(4);
    snlink_heartbeat(90000); // a now earlier than the node's time
    EXPECT_EQ(snlink_get_live_nodes(), 0x14u);
    snlink_heartbeat(200000);
    EXPECT_EQ(snlink_get_live_nodes(), 0x04u);
    EXPECT_EQ(snlink_get_session_nodes(), 0x04u);
    EXPECT_EQ(snlink_count_live_nodes(), 1);
}

TEST_F(Link, ASelectArrivingAtClockZeroIsActive)
{
    int32_t e[7] = {1};
    snlink_medium_receive(1, SNLINK_SELECT_ENTITY, e, sizeof e);
    EXPECT_EQ(snlink_select_active(), 1);
    snlink_init();
    EXPECT_EQ(snlink_select_active(), 0); // nothing arrived: clock 0 is not an arrival
}

// A state is carried on by the whole frames since it came, at 60 a second; the sender's frame
// count, thousands from this cabinet's, has no part in it.
TEST_F(Link, EntityStatesAreExtrapolatedByTheFramesSinceTheyCame)
{
    uint32_t s[SNLINK_ENTITY_WORDS] = {};
    s[0] = 7;
    s[2] = 1000; // the sender's frame
    s[3] = 0xABCD;
    float position[3] = {10.0f, 20.0f, 30.0f}, velocity[3] = {0.5f, -1.0f, 2.0f};
    for (int i = 0; i < 3; i++) {
        s[16 + i] = bits(position[i]);
        s[19 + i] = bits(velocity[i]);
    }
    pacing_frames = 9000;
    snlink_medium_receive(1, SNLINK_ENTITY_STATE, s, sizeof s);
    struct Case {
        uint32_t ms; // since it came
        float x, y, z;
    } cases[] = {{0, 10.0f, 20.0f, 30.0f}, {8, 10.0f, 20.0f, 30.0f}, {9, 10.5f, 19.0f, 32.0f},
                 {67, 12.0f, 16.0f, 38.0f}, {91, 12.5f, 15.0f, 40.0f}};
    uint32_t came = timer_get_time();
    for (const Case &c : cases) {
        timer_set_time(came + c.ms);
        uint32_t out[SNLINK_ENTITY_WORDS];
        ASSERT_EQ(snlink_get_entity_state(out, 7), 1);
        EXPECT_EQ(out[3], 0xABCDu);
        EXPECT_EQ(as_float(out[16]), c.x) << c.ms;
        EXPECT_EQ(as_float(out[17]), c.y) << c.ms;
        EXPECT_EQ(as_float(out[18]), c.z) << c.ms;
    }
    // A state set here is sent, not read back as received.
    uint32_t out[SNLINK_ENTITY_WORDS];
    snlink_set_entity_state(s, 2);
    EXPECT_EQ(snlink_get_entity_state(out, 2), 0);
}

TEST_F(Link, GameOverKeepsTheLastFinisher)
{
    struct Offer {
        int32_t node, entity;
    };
    struct Case {
        const char *name;
        std::vector<std::pair<int32_t, int32_t>> finishes; // entity, race clock at its finish
        std::vector<Offer> offers;
        int32_t held_entity;
    } cases[] = {
        {"a later finish replaces", {{1, 100}, {5, 120}}, {{1, 1}, {5, 5}}, 5},
        {"an earlier finish does not", {{1, 100}, {5, 120}}, {{5, 5}, {1, 1}}, 5},
        {"equal finish: the lower node", {{1, 100}, {5, 100}}, {{1, 1}, {5, 5}}, 1},
        {"equal finish, other order", {{1, 100}, {5, 100}}, {{5, 5}, {1, 1}}, 1},
        {"no finish row for the new one", {{1, 100}}, {{1, 1}, {5, 5}}, 1},
        {"no finish row for the held one", {{5, 100}}, {{1, 1}, {5, 5}}, 5},
        {"no finish row on either side", {}, {{1, 1}, {5, 5}}, 1},
        {"no finish row on either side, other order", {}, {{5, 5}, {1, 1}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snlink_reset_race();
        for (auto [entity, frame] : c.finishes) {
            int32_t row[3] = {1, entity, frame};
            snlink_medium_receive(static_cast<uint16_t>(entity), SNLINK_FINISH_LINE, row, sizeof row);
        }
        for (const Offer &o : c.offers) {
            int32_t record[27] = {1, 1, o.entity};
            record[3] = o.node * 10;
            snlink_medium_receive(static_cast<uint16_t>(o.node), SNLINK_GAME_OVER, record, sizeof record);
        }
        int32_t held[27];
        ASSERT_EQ(snlink_get_game_over(held), 1);
        EXPECT_EQ(held[2], c.held_entity);
        EXPECT_EQ(held[3], c.held_entity * 10);
    }

    // The own record is offered the same way and goes out as it is, whichever is held: the
    // settler counts a player as done by its own record.
    snlink_reset_race();
    int32_t row[3] = {1, 3, 500};
    snlink_set_finish_line(row);
    int32_t mine[27] = {1, 0, 3};
    snlink_send_game_over(mine);
    EXPECT_EQ(last_sent(SNLINK_GAME_OVER).words[2], 3u);
    int32_t theirs[27] = {1, 1, 1};
    int32_t their_row[3] = {1, 1, 600};
    snlink_medium_receive(1, SNLINK_FINISH_LINE, their_row, sizeof their_row);
    snlink_medium_receive(1, SNLINK_GAME_OVER, theirs, sizeof theirs);
    snlink_send_game_over(mine);
    EXPECT_EQ(last_sent(SNLINK_GAME_OVER).words[2], 3u);
    int32_t chosen[27];
    ASSERT_EQ(snlink_get_game_over(chosen), 1);
    EXPECT_EQ(chosen[2], 1); // theirs finished later
    int32_t out[3];
    ASSERT_EQ(snlink_get_finish_line(out, 3), 1);
    EXPECT_EQ(out[2], 500);
}

// Finish lines and game-over records of four sleds reach this cabinet in every order: the same
// record settles the race each time. Sleds 4 and 6 crossed last, together; 4's own copies were
// lost and node 0 passed its record on; 3 did not finish.
TEST_F(Link, GameOverSettlesAlikeInWhateverOrderItArrives)
{
    struct Message {
        uint16_t node, kind;
        int32_t words[SNLINK_GAME_OVER_WORDS];
    };
    auto line = [](uint16_t sled, int32_t time) { return Message{sled, SNLINK_FINISH_LINE, {1, sled, time}}; };
    auto over = [](uint16_t node, int32_t sled) {
        Message m{node, SNLINK_GAME_OVER, {1, 1, sled}};
        m.words[3] = sled * 10;
        return m;
    };
    const std::vector<Message> messages = {line(1, 5000), line(4, 5200), line(6, 5200), over(1, 1),
                                           over(0, 4),     over(6, 6),    over(3, 3)};
    std::vector<size_t> order = {0, 1, 2, 3, 4, 5, 6};
    int orders = 0;
    do {
        snlink_reset_race();
        for (size_t i : order) {
            const Message &m = messages[i];
            int length = m.kind == SNLINK_FINISH_LINE ? SNLINK_FINISH_WORDS * 4 : SNLINK_GAME_OVER_WORDS * 4;
            snlink_medium_receive(m.node, m.kind, m.words, length);
        }
        int32_t held[SNLINK_GAME_OVER_WORDS];
        ASSERT_EQ(snlink_get_game_over(held), 1);
        ASSERT_EQ(held[3], 40) << "order " << orders;
        orders++;
    } while (std::next_permutation(order.begin(), order.end()));
}

// A settled record: sleds 0, 1 and 2 are players, 3 a drone, 4 to 11 empty; sled 2 settled it.
std::vector<int32_t> settled_record()
{
    std::vector<int32_t> r(SNLINK_GAME_OVER_WORDS, -1);
    r[0] = 1;
    r[1] = 1;
    r[2] = 2;
    const int32_t place[4] = {2, 1, 4, 3}, player[4] = {2, 1, 3, 0};
    for (int e = 0; e < 4; e++) {
        r[3 + e] = place[e];
        r[3 + 12 + e] = player[e];
    }
    return r;
}

TEST_F(Link, PlacesAreConsistentWithTheRecordsOwnCounts)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, int32_t>> changes; // word, value
        int32_t consistent;
    } cases[] = {
        {"as settled", {}, 1},
        {"no drones: each player's places equal", {{3 + 12 + 2, 4}, {3 + 12 + 3, 3}}, 1},
        {"two firsts among the players", {{3 + 12 + 0, 1}}, 0},
        {"players out of the racers' order", {{3 + 12 + 0, 1}, {3 + 12 + 1, 2}}, 0},
        {"player 1 of 4, overall 4 of 4 with no drones", {{3 + 12 + 2, 1}, {3 + 12 + 3, 4}, {3 + 12 + 1, 2}, {3 + 12 + 0, 3}}, 0},
        {"a player's place past the players", {{3 + 12 + 2, 4}}, 0},
        {"an overall place past the racers", {{3 + 2, 5}}, 0},
        {"an overall place twice", {{3 + 3, 2}}, 0},
        {"an overall place 0", {{3 + 3, 0}}, 0},
        {"a place among the players for an empty slot", {{3 + 12 + 7, 1}}, 0},
        {"the settler's sled not racing", {{2, 6}}, 0},
        {"the settler's sled out of range", {{2, 12}}, 0},
        {"not present", {{0, 0}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> r = settled_record();
        for (auto [word, value] : c.changes)
            r[static_cast<size_t>(word)] = value;
        EXPECT_EQ(snlink_places_consistent(r.data()), c.consistent);
    }
}

// A final record sent by `node` that places the player sleds in `order` (1, 2, ...) and a drone
// after them: the sender's own sled when it is no player, else sled 9; sleds not named are empty.
std::vector<int32_t> final_by(uint16_t node, const std::vector<int32_t> &order)
{
    const bool player = std::find(order.begin(), order.end(), node) != order.end();
    const size_t drone = player ? 9 : node;
    std::vector<int32_t> r(SNLINK_GAME_OVER_WORDS, -1);
    r[0] = r[1] = 1;
    r[2] = node;
    for (size_t i = 0; i < order.size(); i++) {
        r[3 + static_cast<size_t>(order[i])] = static_cast<int32_t>(i) + 1;
        r[3 + 12 + static_cast<size_t>(order[i])] = static_cast<int32_t>(i) + 1;
    }
    r[3 + drone] = static_cast<int32_t>(order.size()) + 1;
    r[3 + 12 + drone] = 0;
    return r;
}

// The node beats its heart and sends its sled's state: a player racing, present.
void racing(uint16_t node)
{
    heartbeat_from(node);
    uint32_t state[SNLINK_ENTITY_WORDS] = {node};
    snlink_medium_receive(node, SNLINK_ENTITY_STATE, state, sizeof state);
}

void final_from(uint16_t node, const std::vector<int32_t> &r)
{
    snlink_medium_receive(node, SNLINK_FINAL_PLACES, r.data(), SNLINK_GAME_OVER_WORDS * 4);
}

// A final record must come from its settler and be consistent in itself; one that is not is
// refused and said once a race, and a new race forgets what was held.
TEST_F(Link, InconsistentFinalPlacesAreRefusedAndSaidOnceARace)
{
    constexpr uint32_t PLAYERS = 1u << 0 | 1u << 1 | 1u << LOCAL_NODE;
    int32_t held[SNLINK_GAME_OVER_WORDS];
    racing(0);
    std::vector<int32_t> bad = final_by(0, {0, 1, LOCAL_NODE});
    bad[3 + 12 + 1] = 1; // two firsts
    {
        CapturedOutput out;
        final_from(0, bad);
        final_from(0, bad);
        final_from(1, final_by(0, {0, 1, LOCAL_NODE})); // node 0's, passed on by node 1
        EXPECT_EQ(counts().errors, 3u);
        const std::string text = out.text();
        const std::string line = "snlink: Final places from node 0 refused: inconsistent places";
        const size_t said = text.find(line);
        ASSERT_NE(said, std::string::npos) << text;
        EXPECT_EQ(text.find("refused", said + line.size()), std::string::npos) << text;
    }
    EXPECT_EQ(snlink_get_final_places(held, PLAYERS), 0);
    final_from(0, final_by(0, {0, 1, LOCAL_NODE}));
    EXPECT_EQ(snlink_get_final_places(held, PLAYERS), 1);
    snlink_reset_race();
    EXPECT_EQ(snlink_get_final_places(held, PLAYERS), 0);
    CapturedOutput out;
    final_from(0, bad); // said again in a new race
    EXPECT_NE(out.text().find("inconsistent places"), std::string::npos);
}

// The race's players are nodes 1, 3 and this cabinet (2); node 0 beats its heart but races
// not. A cabinet takes only the final record of the settler it sees (the lowest present player)
// with this race's players: finals forged or sent by a node that does not settle are not taken,
// whatever their order of arrival; those from a node that is no player of this race, or with
// other players, are refused and said once a race. The one taken is acknowledged to its settler.
TEST_F(Link, FinalPlacesAreTakenFromTheSettlerOfThisRaceOnly)
{
    constexpr uint32_t PLAYERS = 1u << 1 | 1u << LOCAL_NODE | 1u << 3;
    const std::vector<int32_t> order = {3, 1, LOCAL_NODE};
    struct Final {
        uint16_t node;
        std::vector<int32_t> order;
    };
    struct Case {
        const char *name;
        std::vector<uint16_t> present; // besides node 0 and this cabinet
        std::vector<Final> finals;
        int32_t taken; // the settler's node, -1 none
        const char *said;
    } cases[] = {
        {"the settler's", {1, 3}, {{1, order}}, 1, nullptr},
        {"from a node not racing", {1, 3}, {{0, {LOCAL_NODE, 1, 3}}}, -1, "node 0 refused: not racing"},
        {"from a node not racing, before the settler's", {1, 3}, {{0, {LOCAL_NODE, 1, 3}}, {1, order}}, 1,
         "node 0 refused: not racing"},
        {"from a node not racing, after the settler's", {1, 3}, {{1, order}, {0, {LOCAL_NODE, 1, 3}}}, 1,
         "node 0 refused: not racing"},
        {"from a player above the settler", {1, 3}, {{3, {3, LOCAL_NODE, 1}}}, -1, nullptr},
        {"from a player above the settler, the settler's after it", {1, 3}, {{3, {3, LOCAL_NODE, 1}}, {1, order}}, 1,
         nullptr},
        {"the settler's with another race's players", {1, 3}, {{1, {1, LOCAL_NODE}}}, -1,
         "node 1 refused: other players"},
        {"the settler's with a player more", {1, 3}, {{1, {3, 1, 4, LOCAL_NODE}}}, -1, "node 1 refused: other players"},
        {"from a lower player not present: this cabinet settles", {3}, {{1, order}}, -1, nullptr},
        {"from this cabinet's node", {1, 3}, {{LOCAL_NODE, {LOCAL_NODE, 1, 3}}}, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snlink_reset_race();
        racing(0);
        for (uint16_t n : c.present)
            racing(n);
        CapturedOutput out;
        const counts_t before = counts();
        for (const Final &f : c.finals)
            final_from(f.node, final_by(f.node, f.order));
        int32_t held[SNLINK_GAME_OVER_WORDS];
        for (int look = 0; look < 2; look++) // the cabinet looks every frame: still said once
            ASSERT_EQ(snlink_get_final_places(held, PLAYERS), c.taken >= 0 ? 1 : 0);
        if (c.taken >= 0) {
            EXPECT_EQ(held[2], c.taken);
        }
        const std::string text = out.text();
        EXPECT_EQ(counts().errors - before.errors, c.said ? 1u : 0u);
        if (c.said) {
            const size_t said = text.find(c.said);
            ASSERT_NE(said, std::string::npos) << text;
            EXPECT_EQ(text.find("refused", said + std::strlen(c.said)), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("refused"), std::string::npos) << text;
        }
    }
    snlink_medium_sent().clear();
    snlink_ack_final_places(3);
    const sent_t ack = last_sent(SNLINK_FINAL_ACK);
    EXPECT_EQ(ack.header.node, LOCAL_NODE);
    EXPECT_EQ(ack.words, std::vector<uint32_t>{3u});
}

// Players 0, 1, 2 (this cabinet), 4 and 5. Node 0 beats its heart but sends no state (hung
// before the race, or never in it); 5 is never heard. The settler is the lowest present player and
// settles once no present player is racing: 4 sent its game-over record, and 1 went silent for
// a state's life. It repeats its record until every present player acknowledged it.
TEST_F(Link, TheSettlerWaitsForThePresentPlayersAndRepeatsUntilAcknowledged)
{
    constexpr uint32_t PLAYERS = 0x37;
    auto beats = [] {
        for (uint16_t n : {0, 1, 4})
            heartbeat_from(n);
    };
    // Their hearts beat on meanwhile: a silence would say something of its own.
    auto beating = [&](int ms) {
        for (; ms > 0; ms -= 500) {
            advance(std::min(ms, 500));
            beats();
        }
    };
    auto state_from = [](uint16_t node) {
        uint32_t state[SNLINK_ENTITY_WORDS] = {node};
        snlink_medium_receive(node, SNLINK_ENTITY_STATE, state, sizeof state);
    };
    beats();
    state_from(1);
    state_from(4);
    EXPECT_EQ(snlink_settling_node(PLAYERS), 1);
    EXPECT_EQ(snlink_players_ended(PLAYERS), 0);
    int32_t over[SNLINK_GAME_OVER_WORDS] = {1, 1, 4};
    snlink_medium_receive(4, SNLINK_GAME_OVER, over, sizeof over);
    EXPECT_EQ(snlink_players_ended(PLAYERS), 0); // 1 still races
    beating(5000);
    EXPECT_EQ(snlink_settling_node(PLAYERS), 1); // a state 5000 ms old is fresh
    beating(1);
    EXPECT_EQ(snlink_settling_node(PLAYERS), LOCAL_NODE);
    EXPECT_EQ(snlink_players_ended(PLAYERS), 1);
    for (int ms = 0; ms < 10001; ms += 500) { // 4's heart stopped after its record; 1 still hung
        advance(500);
        heartbeat_from(0);
        heartbeat_from(1);
    }
    EXPECT_EQ(snlink_players_ended(PLAYERS), 1);
    EXPECT_EQ(snlink_repeat_final_places(PLAYERS), 0); // nothing settled yet
    heartbeat_from(4);

    const std::vector<int32_t> mine = settled_record();
    snlink_set_final_places(mine.data());
    EXPECT_EQ(last_sent(SNLINK_FINAL_PLACES).words, std::vector<uint32_t>(mine.begin(), mine.end()));
    snlink_medium_sent().clear();
    const int32_t other_settler = 3;
    snlink_medium_receive(4, SNLINK_FINAL_ACK, &other_settler, sizeof other_settler);
    EXPECT_EQ(snlink_repeat_final_places(PLAYERS), 1);
    EXPECT_EQ(last_sent(SNLINK_FINAL_PLACES).words, std::vector<uint32_t>(mine.begin(), mine.end()));
    const int32_t settler = LOCAL_NODE;
    snlink_medium_receive(4, SNLINK_FINAL_ACK, &settler, sizeof settler);
    snlink_medium_sent().clear();
    EXPECT_EQ(snlink_repeat_final_places(PLAYERS), 0);
    EXPECT_TRUE(snlink_medium_sent().empty());
    int32_t held[SNLINK_GAME_OVER_WORDS];
    ASSERT_EQ(snlink_get_final_places(held, PLAYERS), 1);
    snlink_ack_final_places(LOCAL_NODE); // the own record is not acknowledged
    EXPECT_TRUE(snlink_medium_sent().empty());
}

// This cabinet settled for players 2 (itself) and 4. An acknowledgement counts only from the
// address node 4's heartbeats come from; and while 4's game-over record still comes (it asks for
// the places it never got), the settler repeats them whatever acknowledgement came in 4's name.
TEST_F(Link, AcknowledgementsCountOnlyFromTheirCabinetAndAnAskIsAnswered)
{
    constexpr uint32_t PLAYERS = 1u << LOCAL_NODE | 1u << 4;
    constexpr uint32_t FORGER = 0xA9FE3C64;
    const int32_t settler = LOCAL_NODE;
    const int32_t over[SNLINK_GAME_OVER_WORDS] = {1, 1, 4};
    auto ack = [&](uint32_t address) {
        snlink_medium_deliver(
            snlink_medium_packet(Net_GetPacketTag(), 4, SNLINK_FINAL_ACK, &settler, sizeof settler, address));
    };
    auto asks = [&] { snlink_medium_receive(4, SNLINK_GAME_OVER, over, sizeof over); };
    struct Step {
        const char *name;
        std::function<void()> heard;
        int32_t repeats;
    } steps[] = {
        {"none yet", [] {}, 1},
        {"forged, from another address", [&] { ack(FORGER); }, 1},
        {"4's own", [&] { ack(SNLINK_MEDIUM_NODE_ADDRESS + 4); }, 0},
        {"4 asks again", asks, 1},
        {"4 asks, then a forged one from 4's address", [&] { asks(), ack(SNLINK_MEDIUM_NODE_ADDRESS + 4); }, 1},
        {"250 ms after the ask", [] { advance(250); }, 1},
        {"251 ms after the ask", [] { advance(1); }, 0},
    };
    racing(4);
    const std::vector<int32_t> mine = settled_record();
    snlink_set_final_places(mine.data());
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.heard();
        heartbeat_from(4);
        snlink_medium_sent().clear();
        EXPECT_EQ(snlink_repeat_final_places(PLAYERS), step.repeats);
        EXPECT_EQ(snlink_medium_sent().size(), static_cast<size_t>(step.repeats));
    }
}

// Who holds a settler's places, as this cabinet (2) hears it: the settler, this cabinet, and the
// players whose acknowledgements of that settler came, each from its own cabinet only (every
// player's heart beats from its own address here). Most hold them when more than half of the
// race's players do, or half with its lowest player.
TEST_F(Link, FinalPlacesHeldByMostOfThePlayers)
{
    constexpr uint32_t FORGER = 0xA9FE3C64;
    struct Ack {
        uint16_t node;
        int32_t settler;
        bool forged; // from another address than the node's heartbeats
    };
    struct Case {
        const char *name;
        uint32_t players;
        int32_t settler;
        std::vector<Ack> acks;
        int32_t most;
    } cases[] = {
        {"four of seven", 0xFE, 1, {{4, 1, false}, {5, 1, false}}, 1},
        {"three of seven", 0xFE, 1, {{4, 1, false}}, 0},
        {"three of seven and one forged", 0xFE, 1, {{4, 1, false}, {5, 1, true}}, 0},
        {"acknowledging another settler", 0xFE, 1, {{4, 1, false}, {5, 4, false}, {6, 4, false}}, 0},
        {"half, the lowest among them", 0x0F, 0, {}, 1},
        {"half, without the lowest", 0x1E, 3, {}, 0},
        {"two, the lower one dead", 0x06, LOCAL_NODE, {}, 0},
        {"alone", 1u << LOCAL_NODE, LOCAL_NODE, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snlink_reset_race();
        for (uint16_t n = 0; n < 8; n++)
            if (n != LOCAL_NODE)
                heartbeat_from(n);
        for (const Ack &a : c.acks)
            snlink_medium_deliver(snlink_medium_packet(Net_GetPacketTag(), a.node, SNLINK_FINAL_ACK, &a.settler,
                                                       sizeof a.settler,
                                                       a.forged ? FORGER : SNLINK_MEDIUM_NODE_ADDRESS + a.node));
        EXPECT_EQ(snlink_final_held_by_most(c.settler, c.players), c.most);
    }
}

// Players 1 and this cabinet (2): node 1 raced, then went silent, maybe came back with its
// heartbeat and no state. A silence is a stall or a cut in the link until 10 s have passed:
// node 1 still settles. Back from one, it is present for a state's life: it may be waiting on
// this cabinet's records; then its steady heartbeat without a state says hung, as it does
// for one that never went silent.
TEST_F(Link, ASilentPlayerSettlesUntilItIsGone)
{
    constexpr uint32_t PLAYERS = 1u << 1 | 1u << LOCAL_NODE;
    struct Case {
        const char *name;
        int silent_ms, beating_ms;
        int32_t settler;
    } cases[] = {
        {"silent 2501 ms", 2501, 0, 1},
        {"silent 10000 ms", 10000, 0, 1},
        {"silent 10001 ms: gone", 10001, 0, LOCAL_NODE},
        {"back after 9 s, beating 5000 ms", 9000, 5000, 1},
        {"back after 9 s, beating 5001 ms: hung", 9000, 5001, LOCAL_NODE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snlink_reset_race();
        racing(1);
        advance(c.silent_ms);
        for (int ms = c.beating_ms; ms > 0; ms -= 500) {
            heartbeat_from(1);
            advance(std::min(ms, 500));
        }
        if (c.beating_ms)
            heartbeat_from(1);
        EXPECT_EQ(snlink_settling_node(PLAYERS), c.settler);
        EXPECT_EQ(snlink_players_ended(PLAYERS), c.settler == LOCAL_NODE ? 1 : 0);
    }
}

TEST_F(Link, RaceResetClearsEntitiesFinishesAndTheGameOver)
{
    uint32_t s[SNLINK_ENTITY_WORDS];
    std::fill(s, s + SNLINK_ENTITY_WORDS, 5u);
    snlink_medium_receive(1, SNLINK_ENTITY_STATE, s, sizeof s);
    int32_t row[3] = {1, 5, 100};
    snlink_medium_receive(1, SNLINK_FINISH_LINE, row, sizeof row);
    int32_t record[27] = {1, 1, 5};
    snlink_medium_receive(1, SNLINK_GAME_OVER, record, sizeof record);
    uint32_t out[SNLINK_ENTITY_WORDS];
    int32_t finish[3], held[27];
    ASSERT_EQ(snlink_get_entity_state(out, 5) + snlink_get_finish_line(finish, 5) + snlink_get_game_over(held), 3);
    snlink_reset_race();
    EXPECT_EQ(snlink_get_entity_state(out, 5), 0);
    EXPECT_EQ(snlink_get_finish_line(finish, 5), 0);
    EXPECT_EQ(snlink_get_game_over(held), 0);
}

TEST_F(Link, SyncCompletesOnceTheWholeSessionSentIt)
{
    Net_SetPacketTag(0x0707);
    timer_set_time(5000);
    heartbeat_from(0);
    heartbeat_from(5);
    heartbeat_from(6, 5000, 0x0808); // live, another session
    EXPECT_EQ(snlink_get_session_nodes(), 0x25u);
    EXPECT_EQ(snlink_get_live_nodes(), 0x65u);
    EXPECT_EQ(snlink_count_live_nodes(), 4);
    uint32_t clock = 5000;
    EXPECT_EQ(snlink_sync_session(), 0);
    EXPECT_EQ(snlink_get_sync(LOCAL_NODE), 1);
    snlink_medium_receive(0, SNLINK_SYNC, &clock, sizeof clock);
    EXPECT_EQ(snlink_sync_session(), 0);
    snlink_medium_deliver(snlink_medium_packet(0x0808, 6, SNLINK_SYNC, &clock, sizeof clock));
    EXPECT_EQ(snlink_get_sync(6), 0);
    snlink_medium_receive(5, SNLINK_SYNC, &clock, sizeof clock);
    EXPECT_EQ(snlink_sync_session(), 1);
    EXPECT_EQ(last_sent(SNLINK_SYNC).words, std::vector<uint32_t>{5000});
    snlink_clear_sync();
    for (int n = 0; n < NET_MAX_PLAYERS; n++)
        EXPECT_EQ(snlink_get_sync(n), 0);
    snlink_leave_session();
    EXPECT_EQ(Net_GetPacketTag(), NET_NO_SESSION);
}

// The cabinet that completes the sync sends it once more only: when that one is lost, the others
// would wait out the whole sync time. Its heartbeats repeat it for two seconds, in that session.
TEST_F(Link, ACompletedSyncIsRepeatedByTheHeartbeatsForTwoSeconds)
{
    Net_SetPacketTag(0x0707);
    timer_set_time(5000);
    heartbeat_from(5);
    const auto syncs_after = [](double ms) {
        snlink_medium_sent().clear();
        advance(ms);
        Net_WorkerTurn();
        const std::vector<uint16_t> kinds = snlink_medium_sent_kinds();
        return std::count(kinds.begin(), kinds.end(), SNLINK_SYNC);
    };
    EXPECT_EQ(snlink_sync_session(), 0);
    EXPECT_EQ(syncs_after(20), 0) << "still waiting: the game thread sends it each tick";

    uint32_t clock = timer_get_time();
    snlink_medium_receive(5, SNLINK_SYNC, &clock, sizeof clock);
    ASSERT_EQ(snlink_sync_session(), 1);
    const uint32_t completed = timer_get_time();
    EXPECT_EQ(syncs_after(20), 1);
    EXPECT_EQ(last_sent(SNLINK_SYNC).words, std::vector<uint32_t>{timer_get_time()});
    EXPECT_EQ(snlink_sync_session(), 1) << "asked again, the repeats still date from completion";
    EXPECT_EQ(syncs_after(completed + 2000 - timer_get_time()), 1);
    EXPECT_EQ(syncs_after(20), 0);

    snlink_clear_sync();
    snlink_medium_receive(5, SNLINK_SYNC, &clock, sizeof clock);
    ASSERT_EQ(snlink_sync_session(), 1);
    snlink_clear_sync();
    EXPECT_EQ(syncs_after(20), 0) << "a new sync begun ends the last one's repeats";

    snlink_medium_receive(5, SNLINK_SYNC, &clock, sizeof clock);
    ASSERT_EQ(snlink_sync_session(), 1);
    snlink_leave_session();
    EXPECT_EQ(syncs_after(20), 0) << "a session left takes its sync along";
}

TEST_F(Link, AttractSyncTakesTheHighestNodeAndTheLeastValueOfItsKey)
{
    timer_set_time(7000);
    struct Record {
        uint16_t node;
        int32_t clock, key, value;
    } records[] = {
        {1, 7000, 4, -3},  // same key, least: lowers
        {3, 6980, 4, -50}, // stale
        {4, 7000, 9, -60}, // another key
        {6, 6990, 4, 12},  // highest fresh node
    };
    for (const Record &r : records) {
        int32_t a[7] = {r.clock, r.key, r.value, r.node, 0, 0, 0};
        snlink_medium_receive(r.node, SNLINK_ATTRACT_SYNC, a, sizeof a);
    }
    int32_t mine[7] = {0, 4, 2, 0, 0, 0, 0};
    snlink_set_attract_sync(mine); // the own record counts too
    int32_t out[7];
    ASSERT_EQ(snlink_get_attract_sync(out), 1);
    EXPECT_EQ(std::vector<int32_t>(out, out + 7), (std::vector<int32_t>{6990, 4, -3, 6, 0, 0, 0}));
    advance(100);
    std::fill(out, out + 7, 99);
    EXPECT_EQ(snlink_get_attract_sync(out), 0);
    EXPECT_EQ(std::vector<int32_t>(out, out + 7), std::vector<int32_t>(7, 0));
}

TEST_F(Link, OwnSelectHoldDoesNotHold)
{
    timer_set_time(3000);
    snlink_set_select_hold();
    EXPECT_EQ(last_sent(SNLINK_SELECT_HOLD).words, std::vector<uint32_t>{3000});
    EXPECT_EQ(snlink_get_select_hold(), 0);
}

TEST(LinkTime, ElapsedAndDiff)
{
    struct Case {
        uint32_t start, now, limit;
        int32_t elapsed;
        uint32_t diff;
    } cases[] = {
        {100, 280, 180, 0, 180},
        {100, 281, 180, 1, 181},
        {281, 100, 180, 0, 0},                   // now earlier
        {0xFFFFFFF0u, 0xB0, 180, 1, 0},           // across the wrap: 192 later
        {0xFFFFFFF0u, 0xA0, 180, 0, 0},           // 176 later
    };
    for (const Case &c : cases) {
        EXPECT_EQ(snlink_time_elapsed(c.start, c.now, c.limit), c.elapsed) << c.start << " " << c.now;
        EXPECT_EQ(snlink_time_diff(c.start, c.now), c.diff) << c.start << " " << c.now;
    }
}

TEST_F(Link, BadNumbersFromTheGameFailAssertions)
{
    testlib_continue_on_assert();
    int32_t r[27] = {1, 12, 12};
    uint32_t s[SNLINK_ENTITY_WORDS] = {};
    struct Case {
        std::function<void()> call;
        const char *message;
    } cases[] = {
        {[&] { snlink_set_select_entity(r, 8); }, "snlink_set_select_entity(): Bad entity number"},
        {[&] { EXPECT_EQ(snlink_get_select_entity(r, -1), 0); }, "snlink_get_select_entity(): Bad node number"},
        {[&] { snlink_set_select_level(r, 8); }, "snlink_set_select_level(): Bad node number"},
        {[&] { EXPECT_EQ(snlink_get_select_level(r, 8), 0); }, "snlink_get_select_level(): Bad node number"},
        {[&] { EXPECT_EQ(snlink_get_sync(8), 0); }, "snlink_get_sync(): Bad node number"},
        {[&] { snlink_set_entity_state(s, 12); }, "snlink_set_entity_state(): Bad node number"},
        {[&] { EXPECT_EQ(snlink_get_entity_state(s, -1), 0); }, "snlink_get_entity_state(): Bad entity number"},
        {[&] { EXPECT_EQ(snlink_get_finish_line(r, 12), 0); }, "snlink_get_finish_line(): Bad node number"},
        {[&] { snlink_set_finish_line(r); }, "snlink_set_finish_line(): Bad entity number"},
    };
    for (const Case &c : cases) {
        testlib_reset_asserts();
        c.call();
        ASSERT_EQ(testlib_assert_count(), 1) << c.message;
        EXPECT_EQ(testlib_last_assert().message, c.message);
        EXPECT_EQ(testlib_last_assert().file, "snlink");
    }
    EXPECT_TRUE(snlink_medium_sent().empty()); // nothing of it went out
}

// ---- The real worker beside the game thread ---------------------------------------------------

namespace
{
// A medium for the threaded worker: other cabinets' datagrams queued by the test, every send
// kept; both under a lock of its own.
std::mutex threaded_lock;
std::deque<snlink_datagram_t> threaded_inbound;
std::vector<snlink_datagram_t> threaded_sent;
int threaded_open(uint32_t *address) { return *address = 0xA9FE0003, 1; }
int threaded_send(const uint8_t *bytes, int length)
{
    std::lock_guard<std::mutex> hold(threaded_lock);
    threaded_sent.emplace_back(bytes, bytes + length);
    return NET_SENT;
}
int threaded_receive(uint8_t *buffer, int size, int *truncated)
{
    std::lock_guard<std::mutex> hold(threaded_lock);
    if (threaded_inbound.empty())
        return NET_NOTHING;
    snlink_datagram_t d = std::move(threaded_inbound.front());
    threaded_inbound.pop_front();
    std::memcpy(buffer, d.data(), std::min(d.size(), static_cast<size_t>(size)));
    *truncated = 0;
    return static_cast<int>(d.size());
}
void threaded_wait(int) { std::this_thread::yield(); }
void threaded_close() {}
const net_transport_t THREADED = {threaded_open, threaded_send, threaded_receive, threaded_wait, threaded_close};

void queue(const snlink_datagram_t &d)
{
    std::lock_guard<std::mutex> hold(threaded_lock);
    threaded_inbound.push_back(d);
}

size_t queued()
{
    std::lock_guard<std::mutex> hold(threaded_lock);
    return threaded_inbound.size();
}
} // namespace

// Heartbeats that move the clock and entity states arrive on the worker while the game thread
// reads the tables and sends; the worker sends its heartbeats meanwhile. Every message is
// handled, every state read is whole and every datagram sent is whole. (That a send from the
// worker never waits on itself is the layer's own test.)
TEST(LinkThreads, WorkerAndGameThreadShareTheTables)
{
    os_clock_use_real();
    timer_init();
    threaded_inbound.clear();
    threaded_sent.clear();
    Net_SetTransport(&THREADED);
    Net_SetManualWorker(0);
    Net_SetDefaultLinkNumber(LOCAL_LINK);
    Net_PowerOn();
    ASSERT_TRUE(Net_IsRunning());
    snlink_init();

    constexpr int ROUNDS = 300;
    int torn = 0, seen = 0;
    for (int round = 1; round <= ROUNDS; round++) {
        uint32_t beat[2] = {timer_get_time() + 10, 0}; // ahead: the worker moves the clock
        queue(snlink_medium_packet(0, 1, SNLINK_HEARTBEAT, beat, sizeof beat));
        uint32_t state[SNLINK_ENTITY_WORDS];
        std::fill(state, state + SNLINK_ENTITY_WORDS, static_cast<uint32_t>(round));
        state[0] = 4;
        state[2] = pacing_frames;
        queue(snlink_medium_packet(0, 1, SNLINK_ENTITY_STATE, state, sizeof state));
        const std::vector<int32_t> final = final_by(1, {LOCAL_NODE, 1}); // node 1 settles
        queue(snlink_medium_packet(0, 1, SNLINK_FINAL_PLACES, final.data(), SNLINK_GAME_OVER_WORDS * 4));
        while (queued() > 0) {
            uint32_t read[SNLINK_ENTITY_WORDS];
            if (snlink_get_entity_state(read, 4)) {
                seen++;
                for (int w = 3; w < 16; w++)
                    torn += read[w] != read[3];
            }
            int32_t places[SNLINK_GAME_OVER_WORDS];
            if (snlink_get_final_places(places, 1u << 1 | 1u << LOCAL_NODE))
                torn += std::vector<int32_t>(places, places + SNLINK_GAME_OVER_WORDS) != final;
            snlink_get_live_nodes();
            snlink_select_active();
            state[0] = 0;
            snlink_set_entity_state(state, 0); // the game's own sends
        }
    }
    Net_PowerOffInternal();
    Net_SetTransport(nullptr);
    Net_SetDefaultLinkNumber(0);

    EXPECT_GT(seen, 0);
    EXPECT_EQ(torn, 0);
    counts_t n = counts();
    EXPECT_EQ(n.handled, 3u * ROUNDS);
    EXPECT_EQ(n.errors, 0u);
    int heartbeats = 0;
    for (const snlink_datagram_t &d : threaded_sent) {
        NetHeader h;
        std::memcpy(&h, d.data(), sizeof h);
        EXPECT_EQ(h.checksum, static_cast<uint16_t>(misc_checksum(d.data() + 2, static_cast<int>(d.size()) - 2)));
        heartbeats += h.kind == SNLINK_HEARTBEAT;
    }
    EXPECT_GT(heartbeats, 0);
}

// ---- Four cabinets over real UDP broadcast --------------------------------------------------

// Three cabinets form a session; a fourth on the same segment is in another. The three see all
// four live and the three in session; node 0's select entity reaches nodes 1 and 2 aged by the
// time since its stamp; all sync; their sleds' states flow; they finish on frames 100, 140 and
// 120, and all three hold the game-over record of node 1, which finished last. The fourth sees
// everyone live, no one in its session, and its sync and states reach no one.
TEST(LinkSockets, FourCabinetsRaceOverTheLink)
{
    Namespaces ns;
    NETNS_NEED(ns.make_bridge());
    std::vector<std::string> cabinets;
    for (int n = 0; n < 4; n++) {
        cabinets.push_back(ns.cabinet(n, "169.254.40." + std::to_string(n + 1) + "/16"));
        NETNS_NEED(!cabinets.back().empty());
    }
    std::vector<std::string> lines = netns_run_nodes(
        test_snlink_node, cabinets,
        {"1 0x1234 4 3 100 30000", "2 0x1234 4 3 140 30000", "3 0x1234 4 3 120 30000", "4 0x5678 4 1 0 30000"});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "node 0 live 0f session 07 select - syncs 07 states 06 over 1/10 errors 0",
                         "node 1 live 0f session 07 select ok syncs 07 states 05 over 1/10 errors 0",
                         "node 2 live 0f session 07 select ok syncs 07 states 03 over 1/10 errors 0",
                         "node 3 live 0f session 08 select - syncs 08 states 00 over - errors 0",
                     }));
}
