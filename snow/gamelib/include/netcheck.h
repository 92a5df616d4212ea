// What the game's link layer and the test plug-in's link test share, so that both speak the
// same packets: the packet check value.
#pragma once
#include <cstdint>

// The link's packet checksum: a reflected CRC-16 (0xA001) from the seed 0xB704CE. The upper
// bits of the seed survive only the first bytes; callers keep the low 16 bits.
uint32_t misc_checksum(const void *buffer, int length);
