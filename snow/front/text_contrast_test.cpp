// The texts a player reads, drawn over the sample cabinet's scenes: the attract demo race (the
// coin lines), the race (the clock) and its end (the finish lines). Each string's letters are measured against the pixels round them on the frame: the
// contrast ratio of their mean luminances (as the web's accessibility rules count it) is at least
// 3:1, whatever the scene behind.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "control.h"
#include "glide/grhost.h"
#include "iolib/vboard.h"
#include "glide/glide.h"
#include "pexa/pexa.h"
#include "pexa/pexa_fonts.h"
#include "race_harness.h"
#include "sngame.h"

namespace
{
constexpr int W = 640, H = 480;
constexpr int LETTER = 192;          // coverage of a letter's own pixel, out of 255
constexpr int LETTER_PIXELS = 12;    // fewer on the screen: the string is not there to read
constexpr double LEAST_RATIO = 3.0;  // for large text; the letters here are bold
constexpr uint32_t FULL_THROTTLE = 1020, REST = 510;

struct Frame {
    std::vector<uint16_t> rgb565 = std::vector<uint16_t>(W * H); // rows from the bottom
};

Frame read_frame()
{
    Frame f;
    grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 0, 0, W, H, W * 2, f.rgb565.data());
    return f;
}

// Relative luminance of a 565 pixel.
double luminance(uint16_t p)
{
    auto linear = [](int c8) {
        const double c = c8 / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const int r = (p >> 11) << 3 | (p >> 13), g = ((p >> 5) & 63) << 2 | ((p >> 9) & 3), b = (p & 31) << 3 | ((p >> 2) & 7);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

const pexa_font_table_t *table_of(const pexa_font_t *font)
{
    for (const pexa_font_table_t *t : {&pexa_font_HELV, &pexa_font_HT12, &pexa_font_HT14, &pexa_font_HT18,
                                       &pexa_font_HT26, &pexa_font_HT32, &pexa_font_HT53})
        if (font && font->name && std::strcmp(font->name, t->name) == 0)
            return t;
    return nullptr;
}

// The coverage of the letters of a string at each screen pixel (rows from the bottom), from its
// glyph sprites as they are placed.
std::vector<uint8_t> letters_of(const pexa_string_t *string)
{
    std::vector<uint8_t> cover(W * H);
    for (auto *s = static_cast<const pexa_sprite_t *>(pexa_get_list(PEXA_LIST_ALPHA_SPRITES)); s; s = s->next) {
        const pexa_font_table_t *t = s->owner == string ? table_of(s->font) : nullptr;
        if (!t || !s->glyph || s->flags & PEXA_SPRITE_HIDDEN || s->x_scale <= 0.0f || s->y_scale <= 0.0f)
            continue;
        const pexa_glyph_t &g = *s->glyph;
        const uint8_t *page = t->pages + static_cast<size_t>(g.page) * t->page_size * t->page_size;
        const float left = s->x - s->image.anchor_x * s->x_scale, top = s->y - s->image.anchor_y * s->y_scale;
        const int r = s->font->outline;
        for (int py = static_cast<int>(top - s->image.height * s->y_scale) - 1; py <= static_cast<int>(top) + 1; py++)
            for (int px = static_cast<int>(left) - 1; px <= static_cast<int>(left + s->image.width * s->x_scale) + 1;
                 px++) {
                const int ix = static_cast<int>(std::floor((px + 0.5f - left) / s->x_scale)) - r;
                const int iy = static_cast<int>(std::floor((top - py - 0.5f) / s->y_scale)) - r;
                if (px < 0 || px >= W || py < 0 || py >= H || ix < 0 || iy < 0 || ix >= g.width || iy >= g.height)
                    continue;
                uint8_t &c = cover[py * W + px];
                c = std::max(c, page[(g.y + iy) * t->page_size + g.x + ix]);
            }
    }
    return cover;
}

// The contrast of a string's letters against the pixels next to them that no letter covers; 0
// when too little of it is on the screen to read.
double contrast(const Frame &f, const pexa_string_t *string)
{
    const std::vector<uint8_t> cover = letters_of(string);
    double letters = 0.0, round = 0.0;
    int letter_count = 0, round_count = 0;
    for (int y = 1; y + 1 < H; y++)
        for (int x = 1; x + 1 < W; x++) {
            const int i = y * W + x;
            if (cover[i] >= LETTER) {
                letters += luminance(f.rgb565[i]);
                letter_count++;
                continue;
            }
            if (cover[i] != 0)
                continue;
            bool next_to_letter = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    next_to_letter = next_to_letter || cover[i + dy * W + dx] >= LETTER;
            if (next_to_letter) {
                round += luminance(f.rgb565[i]);
                round_count++;
            }
        }
    if (letter_count < LETTER_PIXELS || round_count == 0)
        return 0.0;
    const double a = letters / letter_count + 0.05, b = round / round_count + 0.05;
    return std::max(a, b) / std::min(a, b);
}

// Draws a frame and checks every string on it; gives how many were measured. The harness runs
// its frames unrasterized, as the headless program does; this one is drawn.
int check_strings(const char *screen)
{
    grhost_set_drawing(true);
    pexa_interface->run_frames(1);
    grhost_set_drawing(false);
    const Frame f = read_frame();
    int measured = 0;
    for (auto *s = static_cast<const pexa_string_t *>(pexa_get_list(PEXA_LIST_STRINGS)); s; s = s->next) {
        const double ratio = contrast(f, s);
        if (ratio == 0.0)
            continue;
        measured++;
        EXPECT_GE(ratio, LEAST_RATIO) << screen << ": \"" << s->text << "\" at " << s->x << ", " << s->y;
    }
    return measured;
}

void start(RaceHarness &game, const char *track)
{
    vboard_set_analog(CONTROL_CHANNEL_STEERING, REST);
    vboard_set_analog(CONTROL_CHANNEL_THROTTLE, FULL_THROTTLE);
    game.set_env("GAME_FAST_START", "1");
    game.set_env("SELECT_SKIP", "1");
    game.set_env("SELECT_TRACK", track);
    game.start();
}
} // namespace

// The coin lines over the demo race, at times through it.
TEST(TextContrast, AttractDemoRace)
{
    RaceHarness game;
    game.set_env("ATTRACT_GAME_ONLY", "1");
    game.start();
    ASSERT_TRUE(game.run_to(GS_RACE, 2000));
    int measured = 0;
    for (int k = 0; k < 6; k++) {
        game.frames(97);
        measured += check_strings("demo race");
    }
    EXPECT_GT(measured, 0);
}

// The race's clock and texts, and the lines at its end, on tracks of snow, rock and night.
TEST(TextContrast, RaceAndFinish)
{
    for (const char *track : {"1", "2", "4"}) {
        SCOPED_TRACE(std::string("track ") + track);
        RaceHarness game;
        start(game, track);
        ASSERT_TRUE(game.run_to(GS_RACE, 900));
        int race = 0;
        for (int k = 0; k < 4; k++) {
            game.frames(113);
            race += check_strings("race");
        }
        EXPECT_GT(race, 0);
        ASSERT_TRUE(game.run_to(GS_RACE_OVER, 120 * 60));
        int finish = 0;
        for (int k = 0; k < 6 && sngame_get_raw_game_state() == GS_RACE_OVER; k++) {
            game.frames(31);
            finish += check_strings("finish");
        }
        EXPECT_GT(finish, 0);
    }
}
