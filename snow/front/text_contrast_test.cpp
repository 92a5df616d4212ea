// The texts a player reads, drawn over the sample cabinet's scenes: the select screens and the
// loading screen, the attract demo race (the coin lines) and the table pages, the race (the
// clock, the power-up texts over the shield) and its end (the finish lines). Each string, and
// each lettering of the sample images on the screen, is measured on the frame: its letters'
// mean luminance against that of the pixels round them (the contrast ratio as the web's
// accessibility rules count it) is at least 3:1, whatever the scene behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "control.h"
#include "glide.h"
#include "glide/grhost.h"
#include "hstdpage.h"
#include "iolib/vboard.h"
#include "mkcanvas.h"
#include "pexa/pexa.h"
#include "pexa/pexa_fonts.h"
#include "race_harness.h"
#include "snatt.h"
#include "sngame.h"
#include "snpup.h"
#include "snshield.h"
#include "sntimer.h"
#include "snship.h"
#include "timer.h"
#include "vemko/vemko.h"

namespace
{
constexpr int W = 640, H = 480;
constexpr int LETTER = 192;          // coverage of a letter's own pixel, out of 255
constexpr int LETTER_PIXELS = 12;    // fewer on the screen: the string is not there to read
constexpr int NEAR = 2;              // the pixels round a letter, out to this many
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

// Where a lettering lies on the screen (rows from the bottom): its letters' coverage, and that
// of the letters grown by their dark edge (the same where there is none).
struct Lettering {
    std::vector<uint8_t> face = std::vector<uint8_t>(W * H), grown = std::vector<uint8_t>(W * H);
    int left = W, bottom = H, right = -1, top = -1; // the box of what it covers
    void cover(int px, int py, uint8_t letter, uint8_t edge)
    {
        const size_t p = static_cast<size_t>(py * W + px);
        face[p] = std::max(face[p], letter);
        grown[p] = std::max(grown[p], edge);
        if (edge) {
            left = std::min(left, px);
            right = std::max(right, px);
            bottom = std::min(bottom, py);
            top = std::max(top, py);
        }
    }
};

// Calls `at(px, py, u, v)` for each screen pixel of a sprite's box, with the place it shows in
// its image, 0..1 across and down.
template <typename F> void over_sprite(const pexa_sprite_t &s, F at)
{
    const float left = s.x - s.image.anchor_x * s.x_scale, top = s.y - s.image.anchor_y * s.y_scale;
    const float width = s.image.width * s.x_scale, height = s.image.height * s.y_scale;
    for (int py = static_cast<int>(top - height) - 1; py <= static_cast<int>(top) + 1; py++)
        for (int px = static_cast<int>(left) - 1; px <= static_cast<int>(left + width) + 1; px++) {
            const float u = (px + 0.5f - left) / width, v = (top - py - 0.5f) / height;
            if (px >= 0 && px < W && py >= 0 && py < H && u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f)
                at(px, py, u, v);
        }
}

void add_glyph(Lettering *l, const pexa_sprite_t &s, const pexa_font_table_t &t)
{
    const pexa_glyph_t &g = *s.glyph;
    const int r = s.font->outline;
    const size_t page = static_cast<size_t>(g.page) * t.page_size * t.page_size;
    over_sprite(s, [&](int px, int py, float u, float v) {
        const int ix = g.x - r + static_cast<int>(u * static_cast<float>(g.width + 2 * r));
        const int iy = g.y - r + static_cast<int>(v * static_cast<float>(g.height + 2 * r));
        const size_t i = page + static_cast<size_t>(iy * t.page_size + ix);
        l->cover(px, py, t.pages[i], std::max(t.pages[i], t.edges ? t.edges[i] : uint8_t{0}));
    });
}

void add_image(Lettering *l, const pexa_sprite_t &s, const mkcanvas_lettering_t &image)
{
    over_sprite(s, [&](int px, int py, float u, float v) {
        const float su = s.image.s0 + u * (s.image.s1 - s.image.s0), tv = s.image.t0 + v * (s.image.t1 - s.image.t0);
        const int x = static_cast<int>(su * static_cast<float>(image.width));
        const int y = static_cast<int>(tv * static_cast<float>(image.height));
        if (x >= 0 && x < image.width && y >= 0 && y < image.height && image.face[y * image.width + x])
            l->cover(px, py, 255, 255);
    });
}

// The lettering of a string: its glyph sprites as they are placed.
Lettering letters_of(const pexa_string_t *string)
{
    Lettering l;
    for (auto *s = static_cast<const pexa_sprite_t *>(pexa_get_list(PEXA_LIST_ALPHA_SPRITES)); s; s = s->next) {
        const pexa_font_table_t *t = s->owner == string ? table_of(s->font) : nullptr;
        if (t && s->glyph && !(s->flags & PEXA_SPRITE_HIDDEN) && s->x_scale > 0.0f && s->y_scale > 0.0f)
            add_glyph(&l, *s, *t);
    }
    return l;
}

// The lettering a sample image holds, as the sprite shows it; null when the image holds none.
const mkcanvas_lettering_t *lettering_of(const pexa_sprite_t &s)
{
    std::string name = s.name;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    const mkcanvas_lettering_t *image = mkcanvas_lettering(name);
    if (!image || s.glyph || s.flags & PEXA_SPRITE_HIDDEN || s.rotation != 0.0f || s.x_scale <= 0.0f ||
        s.y_scale <= 0.0f)
        return nullptr;
    return image;
}

double ratio(double a, double b)
{
    a += 0.05;
    b += 0.05;
    return std::max(a, b) / std::min(a, b);
}

// How well a lettering reads: its letters against the pixels round them that no letter covers,
// out to NEAR pixels (a thin dark edge alone does not part a letter from a ground as bright as
// it), or, letters and edge as one dark shape, against the ground touching the edge; the
// better of the two. 0 when too little of it is on the screen to read.
double contrast(const Frame &f, const Lettering &l)
{
    double letters = 0.0, near = 0.0, ground = 0.0;
    int letter_count = 0, near_count = 0, ground_count = 0;
    auto touches = [&](int i, int reach, const std::vector<uint8_t> &plane, int least) {
        for (int dy = -reach; dy <= reach; dy++)
            for (int dx = -reach; dx <= reach; dx++) {
                const int j = i + dy * W + dx;
                if (j >= 0 && j < W * H && plane[j] >= least)
                    return true;
            }
        return false;
    };
    for (int y = std::max(NEAR, l.bottom - NEAR - 1); y < std::min(H - NEAR, l.top + NEAR + 2); y++)
        for (int x = std::max(NEAR, l.left - NEAR - 1); x < std::min(W - NEAR, l.right + NEAR + 2); x++) {
            const int i = y * W + x;
            const double lum = luminance(f.rgb565[i]);
            if (l.face[i] >= LETTER) {
                letters += lum;
                letter_count++;
            } else if (l.face[i] == 0 && touches(i, NEAR, l.face, LETTER)) {
                near += lum;
                near_count++;
            }
            if (l.face[i] == 0 && l.grown[i] == 0 && touches(i, 1, l.grown, 128)) {
                ground += lum;
                ground_count++;
            }
        }
    if (letter_count < LETTER_PIXELS || near_count == 0)
        return 0.0;
    const double mean = letters / letter_count, by_near = ratio(mean, near / near_count);
    return ground_count ? std::max(by_near, ratio(mean, ground / ground_count)) : by_near;
}

// The fade and the white-out as the game last set them: texts in the middle of one are not there
// to be read. The game's calls go through a copy of the library's table that notes them.
struct Fades {
    PexaInterface table, *library;
    float level = 1.0f, brightness = 0.0f;
    uint32_t until = 0; // when the last fade ends, in ms
} fades;

// Call once the harness has set the library up.
void watch_fades()
{
    fades = Fades{*pexa_interface, pexa_interface};
    fades.table.fade_screen = [](float level, int frames, int flags) {
        fades.level = level;
        fades.until = timer_get_time() + static_cast<uint32_t>(std::max(frames, 0)) * 17;
        fades.library->fade_screen(level, frames, flags);
    };
    fades.table.set_brightness = [](float level, float scale) {
        fades.brightness = level * scale;
        fades.library->set_brightness(level, scale);
    };
    pexa_interface = &fades.table;
}

bool in_fade() { return fades.level < 1.0f || fades.brightness > 0.0f || timer_get_time() < fades.until; }

// The least ratio seen of each text, for the log.
std::map<std::string, double> least;

void expect_readable(const Frame &f, const Lettering &l, const std::string &what, int *measured)
{
    const double r = contrast(f, l);
    if (r == 0.0)
        return;
    ++*measured;
    auto [at, fresh] = least.emplace(what, r);
    if (!fresh)
        at->second = std::min(at->second, r);
    EXPECT_GE(r, LEAST_RATIO) << what;
}

// Draws a frame and checks every string and every lettered image on it; gives how many were
// measured. The harness runs its frames unrasterized, as the headless program does; this one is
// drawn.
int check_strings(const char *screen)
{
    if (in_fade())
        return 0;
    grhost_set_drawing(true);
    pexa_interface->run_frames(1);
    grhost_set_drawing(false);
    const Frame f = read_frame();
    int measured = 0;
    for (auto *s = static_cast<const pexa_string_t *>(pexa_get_list(PEXA_LIST_STRINGS)); s; s = s->next)
        expect_readable(f, letters_of(s), std::string(screen) + ": \"" + s->text + "\"", &measured);
    for (int list : {PEXA_LIST_SPRITES, PEXA_LIST_ALPHA_SPRITES})
        for (auto *s = static_cast<const pexa_sprite_t *>(pexa_get_list(list)); s; s = s->next)
            if (const mkcanvas_lettering_t *image = lettering_of(*s)) {
                Lettering l;
                add_image(&l, *s, *image);
                expect_readable(f, l, std::string(screen) + ": image " + s->name, &measured);
            }
    return measured;
}

// Checks the screen `times` times, `every` frames apart, while the game stays in `state` (in any
// state when -1); gives how many texts were measured.
int check_screens(RaceHarness &game, const char *screen, int times, int every, int32_t state = -1)
{
    int measured = 0;
    for (int k = 0; k < times && (state < 0 || sngame_get_raw_game_state() == state); k++) {
        game.frames(every);
        measured += check_strings(screen);
    }
    return measured;
}

// Prints the least ratio of each text the test measured.
struct LeastRatios : testing::Test {
    void SetUp() override { least.clear(); }
    void TearDown() override
    {
        for (const auto &[what, r] : least)
            std::printf("  %5.2f  %s\n", r, what.c_str());
    }
};

void start(RaceHarness &game, const char *track)
{
    vboard_set_analog(CONTROL_CHANNEL_STEERING, REST);
    vboard_set_analog(CONTROL_CHANNEL_THROTTLE, FULL_THROTTLE);
    game.set_env("GAME_FAST_START", "1");
    game.set_env("SELECT_SKIP", "1");
    game.set_env("SELECT_TRACK", track);
    game.start();
}

// A race on each of a track of snow, rock and night, from its start: a case each.
struct InRace : LeastRatios, testing::WithParamInterface<const char *> {
    void start_race(RaceHarness &game)
    {
        watch_fades();
        start(game, GetParam());
        ASSERT_TRUE(game.run_to(GS_RACE, 900));
    }
};
} // namespace

using TextContrast = LeastRatios;

// The coin lines over the demo race, at times through it.
TEST_F(TextContrast, AttractDemoRace)
{
    RaceHarness game;
    watch_fades();
    game.set_env("ATTRACT_GAME_ONLY", "1");
    game.start();
    ASSERT_TRUE(game.run_to(GS_RACE, 2000));
    EXPECT_GT(check_screens(game, "demo race", 6, 97), 0);
}

// Each track's table page, through the best row's colours: a green and a red that each swing
// back and forth (26 and 15 ticks a swing), over two swings of the slower.
TEST_F(TextContrast, AttractTablePages)
{
    RaceHarness game;
    watch_fades();
    game.start();
    ASSERT_TRUE(game.run_to(GS_ATTRACT, 600));
    snatt_stop();
    for (int32_t track = 0; track < 8; track++) {
        SCOPED_TRACE("track " + std::to_string(track));
        iqcreate("attpage", HSTDPAGE_CLASS, hstdpage_proc, track, 600, HSTDPAGE_ATTRACT, 0);
        game.frames(140); // the rows come to rest
        EXPECT_GT(check_screens(game, ("table page " + std::to_string(track)).c_str(), 26, 2), 0);
        hstdpage_cleanup();
        game.frames(1);
    }
}

// The rider and track select screens as the time chooses, then the loading screen.
TEST_F(TextContrast, SelectAndLoadingScreens)
{
    RaceHarness game;
    watch_fades();
    vboard_set_analog(CONTROL_CHANNEL_STEERING, REST);
    game.set_env("GAME_FAST_START", "1");
    game.start();
    ASSERT_TRUE(game.run_to(GS_SELECT, 600));
    EXPECT_GT(check_screens(game, "select", 40, 83, GS_SELECT), 0);
    ASSERT_TRUE(game.run_to(GS_RACE_SETUP, 600));
    EXPECT_GT(check_screens(game, "loading", 12, 17, GS_RACE_SETUP), 0);
}

// The race's clock and texts, the power-up text over the shield taken, and the lines at the
// race's end.
TEST_P(InRace, RaceAndFinish)
{
    RaceHarness game;
    ASSERT_NO_FATAL_FAILURE(start_race(game));
    EXPECT_GT(check_screens(game, "race", 4, 113), 0);
    snshield_add_time(snship_get_ship(snship_get_local_ship()), SNSHIELD_PICKUP_TIME);
    snpup_show_message(PUP_SHIELD);
    int shield = check_screens(game, "shield", 1, 12); // the text as it opens
    shield += check_screens(game, "shield", 3, 25);
    EXPECT_GT(shield, 0);
    ASSERT_TRUE(game.run_to(GS_RACE_OVER, 120 * 60));
    EXPECT_GT(check_screens(game, "finish", 6, 31, GS_RACE_OVER), 0);
}

// The race's clock run out: "TIME IS UP" crosses the screen over the track.
TEST_P(InRace, TimeIsUp)
{
    RaceHarness game;
    ASSERT_NO_FATAL_FAILURE(start_race(game));
    game.frames(60);
    sntimer_set_remaining(500);
    ASSERT_TRUE(game.run_to(GS_RACE_OVER, 600));
    EXPECT_GT(check_screens(game, "time up", 8, 23, GS_RACE_OVER), 0);
}

INSTANTIATE_TEST_SUITE_P(SnowRockNight, InRace, testing::Values("1", "2", "4"),
                         [](const testing::TestParamInfo<const char *> &track) { return std::string("track") + track.param; });
