// Writer of ".vrk" texture images, for the sample cabinet and for test fixtures.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// Header and row-major texels from `texel` (x, y): one byte each for the 8-bit Glide
// formats (below 8), two little-endian bytes for the 16-bit ones.
std::vector<uint8_t> mkvrk_image(uint32_t width, uint32_t height, int32_t format,
                                 const std::function<uint16_t(int, int)> &texel);
