/*
 * Synthesizes the effect images from formulas and writes them to the game's folder. Still images
 * come from a table that pairs a file name with one flat colour and a shape; the shape only
 * decides the alpha of each texel. The explosion frames are computed from the frame number
 * instead, with colour and alpha both changing over the sequence. A failed write does not stop the
 * rest, but it makes the result false and prints one message.
 */
#include "mkfx.h"

#include "mkbank.h"
#include "mkvrk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

constexpr int32_t GLIDE_ARGB_4444 = 0xC;

enum Shape { DISC, RING, STAR, GROOVES, SHEET, SPRAY };

struct FxTexture {
    const char *name;
    // Values must stay within 0 to 15, since they are shifted into the texel without a mask.
    uint8_t r, g, b; // 4 bits each
    Shape shape;
};

// The names the effects' tables load (particles, flakes, flare elements, ski trail, sled sheets,
// snow spray).
constexpr FxTexture TEXTURES[] = {
    {"light1.vrk", 15, 15, 12, DISC}, {"light2.vrk", 15, 13, 8, DISC},  {"light3.vrk", 12, 14, 15, DISC},
    {"spark1.vrk", 15, 14, 6, STAR},  {"spark2.vrk", 15, 10, 4, STAR},  {"smoke1.vrk", 9, 9, 9, DISC},
    {"smoke2.vrk", 7, 7, 8, DISC},    {"smoke3.vrk", 11, 11, 11, DISC}, {"snow1.vrk", 15, 15, 15, DISC},
    {"snow2.vrk", 14, 15, 15, DISC},  {"snow3.vrk", 13, 14, 15, DISC},  {"tdirt1.vrk", 7, 5, 3, DISC},
    {"tdirt2.vrk", 6, 4, 2, DISC},    {"tdirt3.vrk", 8, 6, 4, DISC},    {"tdirt4.vrk", 5, 4, 3, DISC},
    {"ppine_a1.vrk", 3, 8, 3, STAR},  {"squir_a1.vrk", 9, 6, 3, DISC},  {"fire1.vrk", 15, 8, 2, DISC},
    {"rug1.vrk", 12, 3, 3, SHEET},    {"gwatr_a3.vrk", 8, 12, 15, DISC}, {"flake1.vrk", 15, 15, 15, DISC},
    {"flake2.vrk", 15, 15, 15, STAR}, {"flake3.vrk", 14, 15, 15, DISC}, {"flake4.vrk", 13, 14, 15, STAR},
    {"FlareA1.vrk", 15, 15, 13, DISC}, {"FlareA2.vrk", 15, 12, 8, RING}, {"FlareA3.vrk", 10, 13, 15, RING},
    {"FlareA4.vrk", 13, 15, 10, DISC}, {"FlareA5.vrk", 15, 10, 12, RING}, {"FlareA6.vrk", 12, 12, 15, DISC},
    {"track_a0.vrk", 9, 10, 12, GROOVES}, {"sheet1.vrk", 15, 15, 15, SHEET},
    // Snow spray: side fans, trail and ski spray on snow, and their darker kin on other ground.
    {"sss_a0.vrk", 15, 15, 15, SPRAY}, {"sss_a1.vrk", 14, 15, 15, SPRAY}, {"sss_a2.vrk", 13, 14, 15, SPRAY},
    {"sts_a0.vrk", 15, 15, 15, SPRAY}, {"sts_a1.vrk", 14, 14, 15, SPRAY}, {"sts_a2.vrk", 13, 14, 15, SPRAY},
    {"sts_a3.vrk", 15, 15, 14, SPRAY}, {"std_a0.vrk", 9, 8, 6, SPRAY},   {"sks_a0.vrk", 15, 15, 15, SPRAY},
    {"skd_a0.vrk", 8, 7, 5, SPRAY},
};

// Opacity 0..1 of a shape at the texel's distance from the centre (0 at the centre, 1 at the edge).
float opacity(Shape shape, float dx, float dy)
{
    // In the corners d exceeds 1, up to about 1.37, so the round shapes clamp their result to keep
    // it from going negative.
    const float d = std::sqrt(dx * dx + dy * dy);
    switch (shape) {
    case DISC:
        return std::clamp(1.0f - d, 0.0f, 1.0f);
    case RING:
        // The ring peaks at 0.7 and vanishes 0.2 to either side; the second term adds a faint glow
        // in the middle, at most 0.3.
        return std::clamp(1.0f - std::fabs(d - 0.7f) * 5.0f, 0.0f, 1.0f) + std::clamp(0.3f - d, 0.0f, 0.3f);
    case STAR:
        // The smaller of the two offsets is 0 along the axes, which leaves four bright rays.
        // Between them the disc is dimmed to a fifth.
        return std::clamp(1.0f - d, 0.0f, 1.0f) * std::clamp(1.0f - 6.0f * std::min(std::fabs(dx), std::fabs(dy)), 0.2f, 1.0f);
    case GROOVES:
        // Two upright stripes, where the distance from the middle column lies between 0.3 and 0.7,
        // over a faint background.
        return std::fabs(std::fabs(dx) - 0.5f) < 0.2f ? 0.9f : 0.15f;
    case SHEET:
        // The larger offset makes the outline square: fully opaque up to 0.5, then fading to
        // nothing at the border.
        return std::clamp(1.0f - std::max(std::fabs(dx), std::fabs(dy)), 0.0f, 0.5f) * 2.0f;
    case SPRAY: // dense at the first edge (t = 0), thinning across, in puffs along the strip
        return (1.0f - (dy + 1.0f) * 0.5f) * (0.65f + 0.35f * std::cos(dx * 9.42478f));
    }
    return 0.0f;
}

std::vector<uint8_t> image(const FxTexture &t)
{
    return mkvrk_image(MKFX_SIZE, MKFX_SIZE, GLIDE_ARGB_4444, [&t](int x, int y) {
        const float half = MKFX_SIZE / 2.0f;
        // The half texel samples at texel centres, so columns 0 and 31 give -0.97 and 0.97 and the
        // shape is symmetric.
        const float a = std::min(1.0f, opacity(t.shape, (x + 0.5f - half) / half, (y + 0.5f - half) / half));
        return static_cast<uint16_t>((int)(a * 15.0f + 0.5f) << 12 | t.r << 8 | t.g << 4 | t.b);
    });
}

// Frame n of 16 of the explosion burst: a hot core swelling into a ring, yellow to red, thinning.
std::vector<uint8_t> burst_image(int frame)
{
    // Runs from 0 at frame 1 to 1 at frame 16, so frames count from 1.
    const float f = static_cast<float>(frame - 1) / (MKFX_BURST_FRAMES - 1);
    return mkvrk_image(MKFX_SIZE, MKFX_SIZE, GLIDE_ARGB_4444, [f](int x, int y) {
        const float half = MKFX_SIZE / 2.0f;
        const float dx = (x + 0.5f - half) / half, dy = (y + 0.5f - half) / half;
        const float d = std::sqrt(dx * dx + dy * dy), ring = 0.2f + 0.6f * f;
        // As f grows, the ring's radius goes from 0.2 to 0.8 and its edge softens, while the peak
        // alpha drops from 15 to 3.
        const float a = std::clamp(1.0f - std::fabs(d - ring) * (3.0f - f), 0.0f, 1.0f) * (1.0f - 0.8f * f);
        const int g = static_cast<int>(14.0f * (1.0f - f)), b = static_cast<int>(6.0f * (1.0f - f) * (1.0f - d));
        // Beyond d = 1 the blue can turn negative, and a negative value in the OR would set the
        // alpha and the other channels' bits too, hence the floor of 0.
        return static_cast<uint16_t>(static_cast<int>(a * 15.0f + 0.5f) << 12 | 15 << 8 | g << 4 | std::max(b, 0));
    });
}

std::string burst_name(int frame) { return "exp_t" + std::to_string(frame) + ".vrk"; }

} // namespace

bool mkfx_write_all(const std::string &game_folder)
{
    bool ok = true;
    for (const FxTexture &t : TEXTURES)
        ok = mkbank_write_file(game_folder + "/" + t.name, image(t)) && ok;
    for (int frame = 1; frame <= MKFX_BURST_FRAMES; frame++)
        ok = mkbank_write_file(game_folder + "/" + burst_name(frame), burst_image(frame)) && ok;
    if (!ok)
        std::fprintf(stderr, "mkfx: could not write the effect textures\n");
    return ok;
}
