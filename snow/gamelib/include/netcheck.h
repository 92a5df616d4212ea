// What the game's link layer and the test plug-in's link test share, so that both speak the
// same packets: the packet check value (the game's modules know it from misc.h), the packet
// header, and the transport that carries the datagrams.
#pragma once
#include <cstdint>

// A reflected CRC-16 (0xA001) from the seed 0xB704CE; callers keep the low 16 bits.
uint32_t misc_checksum(const void *buffer, int length);

constexpr int NET_MAX_PLAYERS = 8;  // link indexes 0..7
constexpr uint16_t NET_PORT = 0xDEAD;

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
constexpr int NET_HEADER_SIZE = static_cast<int>(sizeof(NetHeader));

// Header and payload into `out` (room for both), the check value stamped; gives the size.
int net_datagram_build(uint8_t *out, NetHeader header, const void *payload, int length);
// A received datagram's check value, its length field (header + length = size) and its link
// index (0-7) hold. Each layer keeps its own limit on the size.
bool net_datagram_valid(const uint8_t *bytes, int size);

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
// The UDP socket on port 57005 of the first link-local (169.254/16) interface that is up and
// can broadcast, sending to that network's broadcast address. Its failures are told to the
// report function (the game's error output, the plug-in's debugger output).
extern const net_transport_t net_udp_transport;
void net_udp_set_report(void (*report)(const char *text));
