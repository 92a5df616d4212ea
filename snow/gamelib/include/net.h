// The cabinet link's transport: every packet one UDP broadcast datagram on the link-local
// network, a 14-byte header with a checksum, a worker thread that receives, completes sends and
// gives the heartbeat, and one send slot.
#pragma once
#include <cstdint>

constexpr int NET_MAX_PLAYERS = 8;
constexpr int NET_MAX_PACKET_SIZE = 512;
constexpr uint16_t NET_PORT = 0xDEAD;
constexpr uint16_t NET_NO_SESSION = 0xFFFF;
constexpr int NET_ADJ_LINK_NUMBER = 62;

#pragma pack(push, 1)
struct NetHeader {
    uint16_t checksum; // low 16 bits of misc_checksum over bytes 2 .. end of packet
    uint16_t session;
    uint16_t node; // 0..7
    uint16_t kind;
    uint16_t length;  // payload bytes
    uint32_t address; // sender's IPv4 address, host order
};
#pragma pack(pop)
static_assert(sizeof(NetHeader) == 14);
constexpr int NET_MAX_PAYLOAD = NET_MAX_PACKET_SIZE - static_cast<int>(sizeof(NetHeader));

typedef void (*net_read_cb_t)(const NetHeader *header, const uint8_t *payload, int length);
typedef void (*net_heartbeat_cb_t)(uint32_t now_ms);

void Net_PowerOn();
int Net_StartWinSock(); // 1 = ready
void Net_PowerOffInternal();
void Net_SendPacket(const void *payload, int length, uint16_t kind);
void Net_SetReadCB(net_read_cb_t callback);
void Net_SetHeartbeatCB(net_heartbeat_cb_t callback);
void Net_EnterCriticalSection();
void Net_LeaveCriticalSection();
void Net_SetPacketTag(uint16_t session);
uint16_t Net_GetPacketTag(); // the session id stamped into sent headers
void Net_SetDefaultLinkNumber(uint16_t link_number); // 1..8; 0 = linking off

int Net_IsRunning();
uint16_t Net_GetLocalNode();
uint32_t Net_GetLocalAddress();
int Net_GetDuplicateNode(); // a packet came with this cabinet's node from another address

struct net_counters_t {
    uint32_t received, receive_errors, sent, send_errors, heartbeats;
};
void Net_GetCounters(net_counters_t *counters);

// What carries the datagrams: the UDP broadcast socket by default, an in-process medium in
// tests. Results of send: NET_SENT, NET_WOULD_BLOCK, NET_FAILED; of receive: the datagram's
// size (with *truncated set when it was larger than the buffer), NET_NOTHING or NET_FAILED.
constexpr int NET_SENT = 1;
constexpr int NET_WOULD_BLOCK = 0;
constexpr int NET_FAILED = -2;
constexpr int NET_NOTHING = -1;
struct net_transport_t {
    int (*open)(uint32_t *local_address); // 1 = open on the link-local interface
    int (*send)(const uint8_t *bytes, int length);
    int (*receive)(uint8_t *buffer, int size, int *truncated);
    void (*wait)(int ms); // until a datagram waits, or ms pass
    void (*close)();
};
void Net_SetTransport(const net_transport_t *transport); // 0: the UDP socket
extern const net_transport_t net_udp_transport;

// For tests: with the manual worker on, power-on starts no thread and each Net_WorkerTurn()
// runs one turn of the worker on the caller's thread.
void Net_SetManualWorker(int on);
void Net_WorkerTurn();
