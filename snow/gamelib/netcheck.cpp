#include "netcheck.h"

#include <array>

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
    uint32_t crc = 0xB704CE;
    for (int i = 0; i < length; i++)
        crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
