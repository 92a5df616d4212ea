/*
 * Packs and checks the link's datagrams, each a header that starts with a two-byte checksum, then
 * the payload. Builder and checker run the same table-driven CRC, cut to 16 bits, over everything
 * from byte 2 on. A change to the seed, table or range therefore has to reach every node at once.
 */
#include "netcheck.h"

#include <array>
#include <cstring>

namespace
{
constexpr std::array<uint16_t, 256> make_crc_table()
{
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; i++) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; bit++)
            c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint16_t, 256> crc_table = make_crc_table();
} // namespace

uint32_t misc_checksum(const void *buffer, int length)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    // The seed is wider than 16 bits, but the first shift leaves 0xB704 of it, so one byte or more
    // gives a 16-bit result.
    uint32_t crc = 0xB704CE;
    for (int i = 0; i < length; i++)
        crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

int net_datagram_build(uint8_t *out, NetHeader header, const void *payload, int length)
{
    header.checksum = 0;
    header.length = static_cast<uint16_t>(length);
    std::memcpy(out, &header, sizeof header);
    if (length > 0)
        std::memcpy(out + NET_HEADER_SIZE, payload, static_cast<size_t>(length));
    uint16_t sum = static_cast<uint16_t>(misc_checksum(out + 2, NET_HEADER_SIZE + length - 2));
    std::memcpy(out, &sum, sizeof sum);
    return NET_HEADER_SIZE + length;
}

bool net_datagram_valid(const uint8_t *bytes, int size)
{
    // Tested first, so that copying the header can't read past a short datagram.
    if (size < NET_HEADER_SIZE)
        return false;
    NetHeader header;
    std::memcpy(&header, bytes, sizeof header);
    return static_cast<uint16_t>(misc_checksum(bytes + 2, size - 2)) == header.checksum &&
           header.length == size - NET_HEADER_SIZE && header.node < NET_MAX_PLAYERS;
}
