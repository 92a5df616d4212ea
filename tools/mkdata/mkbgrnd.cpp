/*
 * Builds the sky sphere and mountain ring of each background scene and paints their textures texel
 * by texel. Both the scene builder and the texture lookup take their file names from one table
 * function, so a scene's texture references match the images written. The writer goes through the
 * list of background numbers, writes the scene, then asks for each texture by name, which leads
 * back to the same number and its palette. Colours stay floats from 0 to 255 until they are packed
 * into 16 bits.
 */
#include "mkbgrnd.h"

#include "glide.h"
#include "miff.h"
#include "mkbank.h"
#include "mkvrk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The header's extern declaration gives this const array external linkage, so the include has to
// stay. Each number must also index the tint table, which has entries 0 to 8.
const int mkbgrnd_files[8] = {0, 1, 2, 4, 5, 6, 7, 8};

namespace
{

constexpr float PI = 3.14159265f;
constexpr int SKY_BANDS = 8, SKY_SEGMENTS = 16, HILL_SEGMENTS = 48, HILL_SIZE = 64;

struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

uint16_t rgb565(Rgb c)
{
    // Scales to the channel's range, rounds to nearest and clamps so that no channel spills into
    // its neighbour: 200 in 5 bits is 24.3 and gives 24.
    auto q = [](float v, int bits) { return (uint16_t)std::clamp((int)(v / 255.0f * ((1 << bits) - 1) + 0.5f), 0, (1 << bits) - 1); };
    return (uint16_t)(q(c.r, 5) << 11 | q(c.g, 6) << 5 | q(c.b, 5));
}

uint16_t argb4444(Rgb c)
{
    auto q = [](float v) { return (uint16_t)std::clamp((int)(v / 255.0f * 15.0f + 0.5f), 0, 15); };
    // The top four bits are the alpha, set to 15 so that a sky in this format is fully opaque.
    return (uint16_t)(0xF000 | q(c.r) << 8 | q(c.g) << 4 | q(c.b));
}

// A sky from zenith to horizon over the top half, with bands of cloud, and snow fields below.
struct Sky {
    Rgb zenith, horizon, cloud, ground;
};

// Day and dusk of the first track's sky; the others take a tint of their own.
constexpr Sky DAY = {{40, 90, 190}, {200, 222, 245}, {250, 250, 255}, {225, 230, 240}};
constexpr Sky DUSK = {{30, 20, 80}, {250, 140, 60}, {200, 110, 130}, {110, 100, 140}};

Sky tinted(int n)
{
    // Entry 3 is blank because no background 3 is written. Entry 1 still matters: the first
    // track's sky comes from DAY, but its hills take their rock colour from here.
    const Rgb tint[9] = {{60, 70, 160}, {40, 90, 190}, {90, 120, 200}, {}, {70, 140, 210},
                         {120, 110, 170}, {50, 110, 150}, {100, 80, 150}, {140, 40, 40}};
    return {tint[n], mix(tint[n], {235, 235, 240}, 0.8f), {245, 245, 250}, {215, 222, 235}};
}

Rgb sky_texel(const Sky &s, int x, int y)
{
    const int half = MKBGRND_SKY_HEIGHT / 2;
    if (y >= half)
        return mix(s.ground, mix(s.ground, {120, 130, 150}, 0.6f), (float)(y - half) / half);
    // With 32 rows of sky, row 0 is exactly the zenith colour and row 31 exactly the horizon,
    // hence the divisor of half - 1.
    Rgb c = mix(s.zenith, s.horizon, (float)y / (half - 1));
    // Three whole waves fit the width, so the left and right edges join when the texture repeats
    // around the sphere. A fractional count would show a seam.
    const float band = std::sin(x * 2 * PI / MKBGRND_SKY_WIDTH * 3 + y * 0.4f) * std::sin(y * PI / 12.0f);
    return band > 0.55f ? mix(c, s.cloud, (band - 0.55f) * 1.8f) : c;
}

// Snow caps over blue-grey rock, streaked down the slopes.
Rgb hill_texel(int n, int x, int y)
{
    const Rgb rock = mix({95, 105, 125}, tinted(n).zenith, 0.25f);
    // Five whole waves across the 64 texels let the hills repeat without a seam. The same streak
    // moves the snow line between rows 18 and 28.
    const float streak = 0.5f + 0.5f * std::sin(x * 2 * PI / HILL_SIZE * 5 + std::sin(y * 0.3f) * 2);
    const float cap = 18 + 10 * streak;
    return y < cap ? mix({245, 248, 255}, {215, 222, 235}, (float)y / cap) : mix(rock, {70, 78, 95}, streak * 0.6f);
}

struct Names {
    std::string sky, hills;
    int32_t format;
};

Names names(int n)
{
    char sky[32], hills[32];
    std::snprintf(hills, sizeof hills, "bgmtn%d.vrk", n);
    switch (n) {
    case 1:
        return {"bga01_t3.vrk", hills, GR_TEXFMT_RGB_565};
    case 0:
    case 8:
        std::snprintf(sky, sizeof sky, "bga%02d_a1.vrk", n);
        return {sky, hills, GR_TEXFMT_ARGB_4444};
    default:
        std::snprintf(sky, sizeof sky, "bgsky%d.vrk", n);
        return {sky, hills, GR_TEXFMT_RGB_565};
    }
}

std::vector<uint8_t> sky_image(const Sky &s, int32_t format)
{
    return mkvrk_image(MKBGRND_SKY_WIDTH, MKBGRND_SKY_HEIGHT, format, [&](int x, int y) {
        Rgb c = sky_texel(s, x, y);
        return format == GR_TEXFMT_ARGB_4444 ? argb4444(c) : rgb565(c);
    });
}

// The swapped images are dusk skies.
Sky sky(int n, bool second) { return second ? DUSK : n == 1 ? DAY : tinted(n); }

std::string second_name(std::string name)
{
    // Turns "bga01_t3.vrk" into "bgb01_t3.vrk"; the name must have at least three characters.
    name[2]++;
    return name;
}

// A sphere seen from inside, the texture's rows from the zenith down to the nadir (t runs to 128 on
// the 2:1 texture).
mkscene_geometry dome(int n, const std::string &texture)
{
    mkscene_geometry g;
    g.name = "SKY" + std::to_string(n) + "DOME";
    g.textures = {texture};
    for (int b = 0; b <= SKY_BANDS; b++)
        for (int s = 0; s <= SKY_SEGMENTS; s++) {
            const float lat = PI / 2 - PI * b / SKY_BANDS, lon = 2 * PI * s / SKY_SEGMENTS;
            const float r = MKBGRND_SKY_RADIUS;
            // The last column repeats the first one's position but carries s = 512 instead of 0,
            // so the texture wraps twice around without running backwards in the final segment.
            // The horizon, band 4, gets t = 64, which is row 32, where the painted ground begins.
            // The nadir is held at 127 to stay inside the image.
            g.verts.push_back({r * std::cos(lat) * std::sin(lon), r * std::sin(lat), -r * std::cos(lat) * std::cos(lon),
                               256.0f * 2 * s / SKY_SEGMENTS, std::min(127.0f, 128.0f * b / SKY_BANDS), 0xFFFFFF, 0});
        }
    for (int b = 0; b < SKY_BANDS; b++)
        for (int s = 0; s < SKY_SEGMENTS; s++) {
            // Each row has 17 vertices, so c lies directly below a: the first quad uses 0, 17, 1
            // and then 1, 17, 18.
            const int a = b * (SKY_SEGMENTS + 1) + s, c = a + SKY_SEGMENTS + 1;
            g.polys.push_back({{a, c, a + 1}, 0, 0, 0});
            g.polys.push_back({{a + 1, c, c + 1}, 0, 0, 0});
        }
    return g;
}

// A ring of peaks standing on the horizon, facing the centre.
mkscene_geometry hills(int n, const std::string &texture)
{
    mkscene_geometry g;
    g.name = "SKY" + std::to_string(n) + "HILLS";
    g.textures = {texture};
    for (int s = 0; s <= HILL_SEGMENTS; s++) {
        const float lon = 2 * PI * s / HILL_SEGMENTS, r = MKBGRND_HILL_RADIUS;
        // The last column takes the height of column 0, which closes the ring without a step in
        // the skyline.
        const int k = s % HILL_SEGMENTS;
        const float peak = 120 + 90 * std::fabs(std::sin(k * 1.7f + n)) + 60 * std::fabs(std::sin(k * 0.45f + 2 * n));
        // One texture spans four segments, so 48 segments hold 12 whole repeats.
        const float x = r * std::sin(lon), z = -r * std::cos(lon), u = 256.0f * s / 4;
        // Texture row 0 follows the peak, so the snow caps rise and fall with the skyline. Each
        // column adds its top vertex, then its foot, which the even and odd indices below rely on.
        g.verts.push_back({x, peak, z, u, 0, 0xFFFFFF, 0});
        g.verts.push_back({x, -200, z, u, 255, 0xFFFFFF, 0});
    }
    for (int s = 0; s < HILL_SEGMENTS; s++) {
        const int a = 2 * s;
        g.polys.push_back({{a, a + 1, a + 2}, 0, 0, 0});
        g.polys.push_back({{a + 2, a + 1, a + 3}, 0, 0, 0});
    }
    return g;
}

} // namespace

mkscene_bytes mkbgrnd_build(int n)
{
    Names t = names(n);
    mkscene_bytes file = mkscene_header();
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(dome(n, t.sky)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(hills(n, t.hills)));
    return file;
}

std::vector<uint8_t> mkbgrnd_texture(const std::string &name)
{
    for (int n : mkbgrnd_files) {
        Names t = names(n);
        if (name == t.sky)
            return sky_image(sky(n, false), t.format);
        // Only names beginning with "bga" have a second image. Without that test "bgtky2.vrk"
        // would also be answered, with a dusk sky.
        if (name == second_name(t.sky) && t.sky.rfind("bga", 0) == 0)
            return sky_image(sky(n, true), t.format);
        if (name == t.hills)
            return mkvrk_image(HILL_SIZE, HILL_SIZE, GR_TEXFMT_RGB_565, [n](int x, int y) { return rgb565(hill_texel(n, x, y)); });
    }
    return {};
}

bool mkbgrnd_write_all(const std::string &game_folder)
{
    bool ok = true;
    for (int n : mkbgrnd_files) {
        char file[32];
        std::snprintf(file, sizeof file, "BG_LVL%d.MIF", n);
        ok = mkbank_write_file(game_folder + "/" + file, mkbgrnd_build(n)) && ok;
        Names t = names(n);
        std::vector<std::string> textures = {t.sky, t.hills};
        if (t.sky.rfind("bga", 0) == 0)
            textures.push_back(second_name(t.sky));
        for (const std::string &name : textures)
            ok = mkbank_write_file(game_folder + "/" + name, mkbgrnd_texture(name)) && ok;
    }
    return ok;
}
