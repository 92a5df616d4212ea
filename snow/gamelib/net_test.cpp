#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "misc.h"
#include "net.h"
#include "netns.h"
#include "os/osclock.h"
#include "testlib.h"
#include "timer.h"
#include "test_paths.h"

namespace
{
// An in-process medium: datagrams to deliver, datagrams sent, and a switch that stalls sends
// (a socket with no room), which another thread may turn.
struct medium_t {
    std::deque<std::vector<uint8_t>> inbound;
    std::vector<std::vector<uint8_t>> sent;
    bool open_ok = true;
    int closes = 0;
} medium;
std::atomic<bool> stalled;

int medium_open(uint32_t *address)
{
    *address = 0xA9FE0102;
    return medium.open_ok;
}
int medium_send(const uint8_t *bytes, int length)
{
    if (stalled)
        return NET_WOULD_BLOCK;
    medium.sent.emplace_back(bytes, bytes + length);
    return NET_SENT;
}
int medium_receive(uint8_t *buffer, int size, int *truncated)
{
    if (medium.inbound.empty())
        return NET_NOTHING;
    std::vector<uint8_t> d = medium.inbound.front();
    medium.inbound.pop_front();
    int n = std::min(size, static_cast<int>(d.size()));
    memcpy(buffer, d.data(), static_cast<size_t>(n));
    *truncated = static_cast<int>(d.size()) > size;
    return n;
}
void medium_wait(int) {}
void medium_close() { medium.closes++; }
const net_transport_t MEDIUM = {medium_open, medium_send, medium_receive, medium_wait, medium_close};

std::vector<std::pair<int, int>> delivered; // node, length
std::vector<uint32_t> beats;
void on_read(const NetHeader *header, const uint8_t *, int length) { delivered.push_back({header->node, length}); }
void on_heartbeat(uint32_t now) { beats.push_back(now); }

// A packet as a cabinet sends it; the fields can be made to lie afterwards.
std::vector<uint8_t> packet(uint16_t node, int payload, uint32_t address = 0xA9FE0909)
{
    std::vector<uint8_t> p(14 + static_cast<size_t>(payload), 0x5A);
    NetHeader h = {0, 7, node, 2, static_cast<uint16_t>(payload), address};
    memcpy(p.data(), &h, sizeof h);
    uint16_t sum = static_cast<uint16_t>(misc_checksum(p.data() + 2, static_cast<int>(p.size()) - 2));
    memcpy(p.data(), &sum, 2);
    return p;
}

struct Link : testing::Test {
    void SetUp() override
    {
        os_clock_use_virtual(1);
        timer_init();
        medium = medium_t{};
        stalled = false;
        delivered.clear();
        beats.clear();
        Net_SetTransport(&MEDIUM);
        Net_SetManualWorker(1);
        Net_SetDefaultLinkNumber(3);
        Net_PowerOn();
        ASSERT_TRUE(Net_IsRunning());
        Net_SetReadCB(on_read);
        Net_SetHeartbeatCB(on_heartbeat);
    }
    void TearDown() override
    {
        Net_PowerOffInternal();
        Net_SetTransport(nullptr);
        Net_SetManualWorker(0);
        Net_SetDefaultLinkNumber(0);
        os_clock_use_real();
    }
    net_counters_t counters()
    {
        net_counters_t c;
        Net_GetCounters(&c);
        return c;
    }
};
} // namespace

TEST_F(Link, SendStampsHeaderAndChecksum)
{
    EXPECT_EQ(Net_GetLocalNode(), 2);
    Net_SetPacketTag(0x1234);
    std::vector<uint8_t> payload(NET_MAX_PAYLOAD, 0xC3);
    Net_SendPacket(payload.data(), NET_MAX_PAYLOAD, 9);
    Net_WorkerTurn();
    ASSERT_EQ(medium.sent.size(), 1u);
    const std::vector<uint8_t> &d = medium.sent[0];
    ASSERT_EQ(d.size(), 512u);
    NetHeader h;
    memcpy(&h, d.data(), sizeof h);
    EXPECT_EQ(h.session, 0x1234);
    EXPECT_EQ(h.node, 2);
    EXPECT_EQ(h.kind, 9);
    EXPECT_EQ(h.length, NET_MAX_PAYLOAD);
    uint32_t address = h.address; // packed: read it out before a reference binds to it
    EXPECT_EQ(address, 0xA9FE0102u);
    EXPECT_EQ(h.checksum, static_cast<uint16_t>(misc_checksum(d.data() + 2, 510)));
    EXPECT_EQ(counters().sent, 1u);
    EXPECT_THROW(Net_SendPacket(payload.data(), NET_MAX_PAYLOAD + 1, 9), AssertionFailure);

    // The largest packet also arrives: a second cabinet's 512-byte datagram is delivered.
    medium.inbound.push_back(packet(5, NET_MAX_PAYLOAD));
    Net_WorkerTurn();
    EXPECT_EQ(delivered, (std::vector<std::pair<int, int>>{{5, NET_MAX_PAYLOAD}}));
}

TEST_F(Link, BadDatagramsAreCountedAndDropped)
{
    std::vector<uint8_t> bad_sum = packet(1, 20);
    bad_sum[20] ^= 1;
    std::vector<uint8_t> lying = packet(1, 20);
    lying[8] = 30; // claims more payload than came
    std::vector<uint8_t> short_one = packet(1, 0);
    short_one.pop_back();
    std::vector<uint8_t> too_long(600, 0);
    std::vector<std::vector<uint8_t>> bad = {short_one, bad_sum, lying, packet(8, 20), packet(0xFFFF, 4), too_long};
    for (const std::vector<uint8_t> &d : bad)
        medium.inbound.push_back(d);
    medium.inbound.push_back(packet(1, 20));
    Net_WorkerTurn();
    EXPECT_EQ(delivered, (std::vector<std::pair<int, int>>{{1, 20}}));
    net_counters_t c = counters();
    EXPECT_EQ(c.received, bad.size() + 1);
    EXPECT_EQ(c.receive_errors, bad.size());
    EXPECT_FALSE(Net_GetDuplicateNode());
}

TEST_F(Link, OwnNodeFromAnotherAddressIsADuplicate)
{
    medium.inbound.push_back(packet(2, 8, 0xA9FE0102)); // our own broadcast coming back
    Net_WorkerTurn();
    EXPECT_FALSE(Net_GetDuplicateNode());
    medium.inbound.push_back(packet(2, 8, 0xA9FE0103));
    Net_WorkerTurn();
    EXPECT_TRUE(Net_GetDuplicateNode());
    EXPECT_TRUE(delivered.empty());
}

TEST_F(Link, HeartbeatEveryNineMillisecondsUnlessASendIsPending)
{
    Net_WorkerTurn();
    os_clock_advance_ms(8);
    Net_WorkerTurn();
    os_clock_advance_ms(1);
    Net_WorkerTurn();
    EXPECT_EQ(beats, (std::vector<uint32_t>{0, 9}));
    stalled = true;
    uint8_t b = 1;
    Net_SendPacket(&b, 1, 1);
    os_clock_advance_ms(20);
    Net_WorkerTurn();
    EXPECT_EQ(beats.size(), 2u);
    stalled = false;
    Net_WorkerTurn(); // completes the send, then beats
    EXPECT_EQ(beats.size(), 3u);
    EXPECT_EQ(medium.sent.size(), 1u);
}

TEST_F(Link, StalledSendIsDroppedAfter150ms)
{
    stalled = true;
    uint8_t b = 1;
    Net_SendPacket(&b, 1, 1);
    // The medium never completes the first send; time runs on while the second one waits.
    std::atomic<bool> sending{true};
    std::thread clock([&] {
        while (sending)
            os_clock_advance_ms(10);
    });
    CapturedOutput out;
    Net_SendPacket(&b, 1, 1);
    sending = false;
    clock.join();
    EXPECT_NE(out.text().find("Net_SendPacket(): Long wait on packet send\n"), std::string::npos);
    EXPECT_EQ(counters().send_errors, 1u);
    stalled = false;
    Net_WorkerTurn();
    EXPECT_EQ(counters().sent, 1u);
}

// A faster cabinet's heartbeat sets the game clock on; the send waiting then has not waited
// for it, and goes out once the socket has room.
TEST_F(Link, GameClockJumpIsNoWait)
{
    stalled = true;
    uint8_t b = 1;
    Net_SendPacket(&b, 1, 1);
    timer_set_time(timer_get_time() + 1000);
    std::thread socket([] {
        for (int n = 0; n < 10; n++)
            os_clock_advance_ms(10);
        stalled = false;
    });
    CapturedOutput out;
    Net_SendPacket(&b, 1, 2);
    socket.join();
    EXPECT_EQ(out.text().find("Long wait"), std::string::npos);
    EXPECT_EQ(counters().send_errors, 0u);
    EXPECT_EQ(medium.sent.size(), 2u);
}

TEST_F(Link, StartsOnlyWithALinkNumberAndStopClosesTheMedium)
{
    Net_PowerOffInternal();
    EXPECT_EQ(medium.closes, 1);
    EXPECT_FALSE(Net_IsRunning());
    uint8_t b = 1;
    Net_SendPacket(&b, 1, 1); // off: nothing happens
    EXPECT_TRUE(medium.sent.empty());

    Net_SetDefaultLinkNumber(0);
    Net_PowerOn();
    EXPECT_FALSE(Net_IsRunning());
    EXPECT_EQ(medium.closes, 2);

    Net_SetDefaultLinkNumber(8);
    Net_PowerOn();
    EXPECT_TRUE(Net_IsRunning());
    EXPECT_EQ(Net_GetLocalNode(), 7);

    medium.open_ok = false;
    Net_PowerOn();
    EXPECT_FALSE(Net_IsRunning());
}

namespace
{
// A medium for a real worker thread: it notes any use while it is closed.
std::atomic<int> threaded_opens, threaded_closes, used_closed;
std::atomic<bool> threaded_open;
int threaded_open_fn(uint32_t *address)
{
    *address = 0xA9FE0102;
    threaded_opens++;
    threaded_open = true;
    return 1;
}
int threaded_send(const uint8_t *, int) { return threaded_open ? NET_SENT : (used_closed++, NET_FAILED); }
int threaded_receive(uint8_t *, int, int *) { return threaded_open ? NET_NOTHING : (used_closed++, NET_FAILED); }
void threaded_wait(int)
{
    if (!threaded_open)
        used_closed++;
    std::this_thread::yield();
}
void threaded_close()
{
    threaded_open = false;
    threaded_closes++;
}
const net_transport_t THREADED = {threaded_open_fn, threaded_send, threaded_receive, threaded_wait, threaded_close};
} // namespace

// Powered on again, the link stops its worker and closes its socket before it opens anew; no
// worker is left on a closed socket.
TEST_F(Link, PoweringOnAgainRestartsTheWorkerAndTheSocket)
{
    Net_PowerOffInternal();
    threaded_opens = threaded_closes = used_closed = 0;
    Net_SetTransport(&THREADED);
    Net_SetManualWorker(0);
    Net_PowerOn();
    ASSERT_TRUE(Net_IsRunning());
    Net_PowerOn();
    EXPECT_TRUE(Net_IsRunning());
    EXPECT_EQ(threaded_opens, 2);
    EXPECT_EQ(threaded_closes, 1);
    Net_PowerOffInternal();
    EXPECT_EQ(threaded_closes, 2);
    EXPECT_EQ(used_closed, 0);
}

namespace
{
// The worker's heartbeat asks the game thread to send and waits until that send is in flight,
// then sends itself: the worker must not wait on a send only it can complete, nor drop its own
// for the time the one in flight has taken.
constexpr int BOTH_ROUNDS = 20;
std::mutex both_lock;
std::vector<uint16_t> both_kinds;
std::atomic<int> both_phase, worker_sends;
int both_open(uint32_t *address) { return *address = 0xA9FE0102, 1; }
int both_send(const uint8_t *bytes, int)
{
    NetHeader h;
    memcpy(&h, bytes, sizeof h);
    std::lock_guard<std::mutex> hold(both_lock);
    both_kinds.push_back(h.kind);
    return NET_SENT;
}
int both_receive(uint8_t *, int, int *) { return NET_NOTHING; }
void both_wait(int) { std::this_thread::yield(); }
void both_close() {}
const net_transport_t BOTH = {both_open, both_send, both_receive, both_wait, both_close};

bool wait_for(const std::function<bool()> &done)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void both_heartbeat(uint32_t)
{
    if (worker_sends.load() >= BOTH_ROUNDS)
        return;
    both_phase = 1;
    if (!wait_for([] { return both_phase.load() == 2; }))
        return;
    uint8_t b = 2;
    Net_SendPacket(&b, 1, 2);
    worker_sends++;
    both_phase = 0;
}
} // namespace

TEST_F(Link, WorkerAndGameThreadSendAtOnce)
{
    Net_PowerOffInternal();
    both_kinds.clear();
    both_phase = 0;
    worker_sends = 0;
    Net_SetTransport(&BOTH);
    Net_SetManualWorker(0);
    CapturedOutput out;
    Net_PowerOn();
    ASSERT_TRUE(Net_IsRunning());
    Net_SetHeartbeatCB(both_heartbeat);
    bool finished = wait_for([] {
        if (both_phase.load() == 1) {
            uint8_t b = 1;
            Net_SendPacket(&b, 1, 1);
            os_clock_advance_ms(200); // however late the worker comes to it
            both_phase = 2;
        } else {
            os_clock_advance_ms(1); // the worker's heartbeats come every 9 ms of it
        }
        return worker_sends.load() >= BOTH_ROUNDS;
    });
    Net_PowerOffInternal();
    EXPECT_TRUE(finished);
    EXPECT_EQ(counters().send_errors, 0u);
    EXPECT_EQ(out.text().find("Long wait"), std::string::npos);
    std::lock_guard<std::mutex> hold(both_lock);
    EXPECT_EQ(std::count(both_kinds.begin(), both_kinds.end(), 1), BOTH_ROUNDS);
    EXPECT_EQ(std::count(both_kinds.begin(), both_kinds.end(), 2), BOTH_ROUNDS);
}

namespace
{
// A worker held in its wait, the nice value it runs at, and the datagrams it let through.
std::atomic<bool> worker_held, worker_waiting;
std::atomic<int> worker_nice, parked_sent;
int parked_send(const uint8_t *, int) { return parked_sent++, NET_SENT; }
void parked_wait(int)
{
    worker_nice = getpriority(PRIO_PROCESS, 0); // the calling thread's on Linux
    worker_waiting = true;
    while (worker_held)
        std::this_thread::yield();
}
const net_transport_t PARKED = {threaded_open_fn, parked_send, threaded_receive, parked_wait, threaded_close};

struct ParkedWorker : Link {
    void SetUp() override
    {
        Link::SetUp();
        Net_PowerOffInternal();
        worker_held = true;
        worker_waiting = false;
        parked_sent = 0;
        Net_SetTransport(&PARKED);
        Net_SetManualWorker(0);
    }
    void TearDown() override
    {
        worker_held = false;
        Link::TearDown();
    }
};
} // namespace

// Datagrams the socket took free the send slot at once: a frame's sends never wait on the
// worker, however long it is kept from running.
TEST_F(ParkedWorker, SendsGoOutWithoutTheWorker)
{
    Net_PowerOn();
    ASSERT_TRUE(Net_IsRunning());
    ASSERT_TRUE(wait_for([] { return worker_waiting.load(); }));
    std::atomic<bool> sending{true};
    std::thread clock([&] {
        while (sending)
            os_clock_advance_ms(10);
    });
    CapturedOutput out;
    uint8_t b = 1;
    for (int n = 0; n < 12; n++)
        Net_SendPacket(&b, 1, 5);
    sending = false;
    clock.join();
    EXPECT_EQ(out.text().find("Long wait"), std::string::npos);
    EXPECT_EQ(parked_sent, 12);
    EXPECT_EQ(counters().sent, 12u);
}

// The worker runs at the highest thread priority the process may give; without the right it
// says once that it runs at normal priority.
TEST_F(ParkedWorker, WorkerRunsAtTheHighestPriorityAllowed)
{
    int normal = getpriority(PRIO_PROCESS, 0);
    CapturedOutput out;
    Net_PowerOn();
    ASSERT_TRUE(wait_for([] { return worker_waiting.load(); }));
    const size_t line = out.text().find("Net worker runs at normal priority\n");
    if (worker_nice == -5) {
        EXPECT_EQ(line, std::string::npos);
    } else {
        EXPECT_EQ(worker_nice, normal);
        EXPECT_NE(line, std::string::npos);
    }
}

// ---- The link on real sockets: cabinets in network namespaces joined by a bridge ----------

TEST(LinkSockets, ThreeCabinetsExchangePackets)
{
    Namespaces ns;
    NETNS_NEED(ns.make_bridge());
    std::vector<std::string> cabinets;
    for (int n = 0; n < 3; n++) {
        cabinets.push_back(ns.cabinet(n, "169.254.10." + std::to_string(n + 1) + "/16"));
        NETNS_NEED(!cabinets.back().empty());
    }
    std::vector<std::string> lines = netns_run_nodes(test_net_node, cabinets, {"1 2 10000", "2 2 10000", "3 2 10000"});
    EXPECT_EQ(lines[0], "node 0 heard 0 1 1 0 0 0 0 0 dup 0 bad 0 sent 1 errors 0 heartbeats 1");
    EXPECT_EQ(lines[1], "node 1 heard 1 0 1 0 0 0 0 0 dup 0 bad 0 sent 1 errors 0 heartbeats 1");
    EXPECT_EQ(lines[2], "node 2 heard 1 1 0 0 0 0 0 0 dup 0 bad 0 sent 1 errors 0 heartbeats 1");
}

TEST(LinkSockets, SameLinkNumberTwiceSetsTheDuplicateFlag)
{
    Namespaces ns;
    NETNS_NEED(ns.make_bridge());
    std::string a = ns.cabinet(0, "169.254.20.1/16"), b = ns.cabinet(1, "169.254.20.2/16");
    NETNS_NEED(!a.empty() && !b.empty());
    std::vector<std::string> lines = netns_run_nodes(test_net_node, {a, b}, {"4 0 10000", "4 0 10000"});
    for (const std::string &line : lines)
        EXPECT_NE(line.find("dup 1"), std::string::npos) << line;
}

TEST(LinkSockets, NoLinkLocalInterfaceLeavesTheLinkOff)
{
    Namespaces ns;
    NETNS_NEED(ns.make_bridge());
    std::string a = ns.cabinet(0, "10.77.0.1/16");
    std::string b = ns.cabinet(1, "169.254.30.1/24"); // link-local, but not a /16
    NETNS_NEED(!a.empty() && !b.empty());
    EXPECT_EQ(netns_run_nodes(test_net_node, {a, b}, {"1 0 100", "1 0 100"}), (std::vector<std::string>{"off", "off"}));
}
