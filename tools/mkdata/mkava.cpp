#include "mkava.h"

#include <cmath>
#include <cstdio>

#include "mkbank.h"
#include "mkvrk.h"

namespace
{

constexpr int SIZE = 64;
constexpr int32_t RGB_565 = 0xA;
const char *const NAMES[] = {"gsnow_t2.vrk", "glob_t6.vrk", "icee_t2.vrk"};

uint16_t rgb565(int r, int g, int b)
{
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    return static_cast<uint16_t>((clamp(r) >> 3) << 11 | (clamp(g) >> 2) << 5 | (clamp(b) >> 3));
}

// A fixed speckle of 0..255 per texel.
int speckle(int x, int y)
{
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return static_cast<int>((h >> 15) & 0xFF);
}

// Packed snow: white with blue-grey grains and a faint ridge every 16 rows.
uint16_t snow(int x, int y)
{
    int v = 225 + speckle(x, y) / 10 - ((y & 15) == 0 ? 28 : 0) - (speckle(x / 4, y / 4) > 200 ? 20 : 0);
    return rgb565(v - 6, v, v + 10);
}

// A glossy blob: a bright spot up and left of the middle fading to a darker rim.
uint16_t blob(int x, int y)
{
    float dx = (float)x - 24.0f, dy = (float)y - 22.0f;
    float d = std::sqrt(dx * dx + dy * dy) / 48.0f;
    int v = static_cast<int>(255.0f - 120.0f * d) + speckle(x, y) / 32;
    return rgb565(v - 20, v - 8, v);
}

// Blue ice with light streaks running across it.
uint16_t ice(int x, int y)
{
    bool streak = ((x + 2 * y + speckle(x / 8, y / 8) / 16) & 15) < 2;
    int v = speckle(x, y) / 16;
    return streak ? rgb565(200 + v, 230 + v, 255) : rgb565(90 + v, 150 + v, 220 + v);
}

} // namespace

std::vector<uint8_t> mkava_texture(int slot)
{
    uint16_t (*const texel[])(int, int) = {snow, blob, ice};
    return mkvrk_image(SIZE, SIZE, RGB_565, texel[slot]);
}

bool mkava_write_all(const std::string &game_folder)
{
    bool ok = true;
    for (int slot = 0; slot < 3; slot++)
        ok = mkbank_write_file(game_folder + "/" + NAMES[slot], mkava_texture(slot)) && ok;
    if (!ok)
        std::fprintf(stderr, "mkava: could not write the avalanche textures\n");
    return ok;
}
