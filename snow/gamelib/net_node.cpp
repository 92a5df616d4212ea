// One cabinet of the link for the link tests: net_node LINK PEERS LIMIT_MS. Sends a packet
// every 5 ms until it has heard enough from PEERS other nodes and they from it (or until the
// limit), then prints what it saw on one line and stops the link.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "net.h"
#include "timer.h"

namespace
{
constexpr int PACKETS_WANTED = 20;
constexpr int PAYLOAD = 100;
constexpr uint16_t KIND = 3;

std::atomic<int> heard[NET_MAX_PLAYERS];
std::atomic<int> peer_done[NET_MAX_PLAYERS];
std::atomic<int> bad_payloads, heartbeats;

void on_read(const NetHeader *header, const uint8_t *payload, int length)
{
    bool good = header->kind == KIND && length == PAYLOAD;
    for (int i = 1; good && i < length; i++)
        good = payload[i] == static_cast<uint8_t>(header->node * 7 + i);
    if (!good) {
        bad_payloads++;
        return;
    }
    heard[header->node]++;
    if (payload[0])
        peer_done[header->node] = 1;
}

void on_heartbeat(uint32_t) { heartbeats++; }

int count(std::atomic<int> *table, int at_least)
{
    int n = 0;
    for (int i = 0; i < NET_MAX_PLAYERS; i++)
        n += table[i].load() >= at_least;
    return n;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: net_node LINK PEERS LIMIT_MS\n");
        return 2;
    }
    int peers = atoi(argv[2]);
    int limit_ms = atoi(argv[3]);
    timer_init();
    Net_SetDefaultLinkNumber(static_cast<uint16_t>(atoi(argv[1])));
    Net_PowerOn();
    if (!Net_IsRunning()) {
        printf("off\n");
        return 0;
    }
    Net_SetReadCB(on_read);
    Net_SetHeartbeatCB(on_heartbeat);
    int node = Net_GetLocalNode();
    uint8_t payload[PAYLOAD];
    for (int i = 1; i < PAYLOAD; i++)
        payload[i] = static_cast<uint8_t>(node * 7 + i);
    int after_done = 0;
    for (int ms = 0; ms < limit_ms && after_done < 40; ms += 5) {
        // Without peers to hear, a node is done once it has seen its own link number used twice.
        bool done = peers > 0 ? count(heard, PACKETS_WANTED) >= peers : Net_GetDuplicateNode() != 0;
        payload[0] = done;
        Net_SendPacket(payload, PAYLOAD, KIND);
        if (done && count(peer_done, 1) >= peers)
            after_done++; // a little longer, so the others hear that we are done
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    net_counters_t c;
    Net_GetCounters(&c);
    printf("node %d heard", node);
    for (int i = 0; i < NET_MAX_PLAYERS; i++)
        printf(" %d", heard[i] >= PACKETS_WANTED ? 1 : 0);
    printf(" dup %d bad %d sent %d errors %u heartbeats %d\n", Net_GetDuplicateNode(), bad_payloads.load(), c.sent > 0,
           c.receive_errors, heartbeats.load() > 0);
    Net_PowerOffInternal();
    return 0;
}
