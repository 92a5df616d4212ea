/*
 * Builds a texture image in memory: a little-endian header, then the texels the callback returns,
 * taken row by row from y = 0.
 */
#include "mkvrk.h"

#include "pexa/pexa.h"

std::vector<uint8_t> mkvrk_image(uint32_t width, uint32_t height, int32_t format,
                                 const std::function<uint16_t(int, int)> &texel)
{
    // The vector starts zeroed, so header fields not put below read as 0.
    std::vector<uint8_t> bytes(PEXA_VRK_HEADER_SIZE);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, PEXA_VRK_MAGIC);
    put(4, PEXA_VRK_VERSION);
    put(16, width);
    put(20, height);
    put(36, static_cast<uint32_t>(format));
    const bool wide = format >= 8;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint16_t v = texel(static_cast<int>(x), static_cast<int>(y));
            // An 8-bit format keeps only the low byte of the callback's value.
            bytes.push_back(static_cast<uint8_t>(v));
            if (wide)
                bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
    return bytes;
}
