// The cabinet link's transport: every packet one UDP broadcast datagram on the link-local
// network, a 14-byte header with a checksum, a worker thread that receives, completes sends and
// gives the heartbeat, and one send slot.
#pragma once
#include <cstdint>

#include "netcheck.h"

constexpr int NET_MAX_PACKET_SIZE = 512;
constexpr uint16_t NET_NO_SESSION = 0xFFFF;
constexpr int NET_ADJ_LINK_NUMBER = 62;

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
// The transport of netcheck.h.
void Net_SetTransport(const net_transport_t *transport); // 0: the UDP socket

// For tests: with the manual worker on, power-on starts no thread and each Net_WorkerTurn()
// runs one turn of the worker on the caller's thread.
void Net_SetManualWorker(int on);
void Net_WorkerTurn();
