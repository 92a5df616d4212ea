// What the game's link layer and the test plug-in's link test share, so that both speak the
// same packets: the packet check value (the game's modules know it from misc.h).
#pragma once
#include <cstdint>

// A reflected CRC-16 (0xA001) from the seed 0xB704CE; callers keep the low 16 bits.
uint32_t misc_checksum(const void *buffer, int length);
