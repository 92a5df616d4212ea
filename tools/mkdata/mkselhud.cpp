#include "mkselhud.h"

#include <cmath>
#include <cstdio>

#include "mkcanvas.h"
#include "pexa/pexa_fonts.h"
#include "snselsld.h"
#include "snseltrk.h"
#include "snsldhud.h"

namespace
{
constexpr uint16_t WHITE = mkcanvas_rgb(255, 255, 255), GOLD = mkcanvas_rgb(240, 200, 40);
constexpr uint16_t NAVY = mkcanvas_rgb(16, 24, 80), STEEL = mkcanvas_rgb(120, 130, 150);
constexpr uint16_t GREEN = mkcanvas_rgb(40, 200, 70), ICE = mkcanvas_rgb(190, 225, 255);
// Deep enough for the white numbers and names on them to read (over 4.5:1).
constexpr uint16_t KEY_COLOURS[SNSLDHUD_ITEMS] = {mkcanvas_rgb(200, 40, 40),  mkcanvas_rgb(30, 130, 50),
                                                  mkcanvas_rgb(40, 80, 210),  mkcanvas_rgb(150, 105, 0),
                                                  mkcanvas_rgb(150, 60, 190), mkcanvas_rgb(0, 120, 135)};
constexpr int NAME_PLATE_WIDTH = 224;
// The tracks of the track select's keys, as its key-to-track table has them.
constexpr int32_t KEY_TRACK[SNSLDHUD_ITEMS] = {4, 3, 0, 1, 7, 6};
// The picture pair of each key (ml1 .. ml6).
constexpr int32_t PAIR_KEY[SNSLDHUD_ITEMS] = {0, 1, 2, 3, 5, 4};

canvas_t framed(int w, int h, uint16_t fill, uint16_t edge)
{
    canvas_t c(w, h);
    c.box(0, 0, w - 1, h - 1, edge);
    c.box(2, 2, w - 3, h - 3, fill);
    return c;
}

canvas_t title_bar(int w, const char *text)
{
    canvas_t c = framed(w, 64, NAVY, GOLD);
    if (*text)
        c.centred_text(pexa_font_HT26, text, GOLD, 1);
    return c;
}

canvas_t tile(int32_t key, const char *caption)
{
    canvas_t c = framed(128, 128, KEY_COLOURS[key], WHITE);
    char number[16];
    std::snprintf(number, sizeof number, "%d", key + 1);
    c.centred_text(pexa_font_HT32, number, WHITE, 2);
    // The caption stands clear of the tile's foot, where the selection frame's edge crosses it,
    // edged dark as it reads on the pale tiles too.
    c.text(pexa_font_HT12, caption, (128 - mkcanvas_text_width(pexa_font_HT12, caption)) / 2, 104, WHITE, 1, NAVY);
    return c;
}

// A bracket round the tile, open toward the screen's middle.
canvas_t cursor(bool left)
{
    canvas_t c(128, 128);
    const int x0 = left ? 4 : 12, x1 = left ? 115 : 123;
    c.box(x0, 4, x1, 7, GOLD);
    c.box(x0, 120, x1, 123, GOLD);
    c.box(left ? x0 : x1 - 3, 4, left ? x0 + 3 : x1, 123, GOLD);
    return c;
}

// A bar turning through half a turn over the 15 frames.
canvas_t flip(int frame)
{
    canvas_t c(128, 128);
    const float a = static_cast<float>(frame) * 3.14159265f / 15.0f;
    c.line(64 - 56 * std::cos(a), 64 - 56 * std::sin(a), 64 + 56 * std::cos(a), 64 + 56 * std::sin(a), 2, ICE);
    return c;
}

canvas_t plate(const char *name)
{
    canvas_t c = framed(256, 32, NAVY, GOLD);
    c.centred_text(pexa_font_HT18, name, WHITE, 1);
    return c;
}

// A track's name on a plate of its own: the select scene behind it is pale snow. The plate is
// narrower than the image, clear of the track's pictures on both sides.
canvas_t name_line(const char *text)
{
    canvas_t c(256, 32);
    if (*text) {
        c.box((256 - NAME_PLATE_WIDTH) / 2, 0, (256 + NAME_PLATE_WIDTH) / 2 - 1, 31, GOLD);
        c.box((256 - NAME_PLATE_WIDTH) / 2 + 2, 2, (256 + NAME_PLATE_WIDTH) / 2 - 3, 29, NAVY);
    }
    c.centred_text(pexa_font_HT18, text, GOLD, 1);
    return c;
}

// Labels of the three bars (92, 77 and 62 on the screen, 8 high; the image stands at 52), on a
// plate of their own: the select scene behind is pale snow.
canvas_t stat_labels()
{
    canvas_t c(128, 64);
    const char *labels[3] = {"SPEED", "HANDLING", "SLED"};
    const int widest = mkcanvas_text_width(pexa_font_HT12, labels[1]);
    c.box(120 - widest, 11, 127, 59, GOLD);
    c.box(122 - widest, 13, 127, 57, NAVY);
    for (int k = 0; k < 3; k++)
        c.text(pexa_font_HT12, labels[k], 124 - mkcanvas_text_width(pexa_font_HT12, labels[k]), 64 - (40 - 15 * k),
               WHITE);
    return c;
}

// The scale behind the bars: a bar of 1.0 is 88 pixels from x 4.
canvas_t stat_scale()
{
    canvas_t c(128, 64);
    for (int x = 4; x <= 92; x += 22)
        c.box(x, 10, x, 51, STEEL);
    return c;
}

canvas_t picture(int32_t key, bool map)
{
    canvas_t c = framed(64, 64, map ? NAVY : KEY_COLOURS[key], WHITE);
    char number[16];
    std::snprintf(number, sizeof number, "%d", KEY_TRACK[key] + 1);
    c.centred_text(pexa_font_HT26, number, map ? GOLD : WHITE, 1);
    return c;
}

canvas_t solid(int w, int h, uint16_t colour)
{
    canvas_t c(w, h);
    c.box(0, 0, w - 1, h - 1, colour);
    return c;
}

bool write_main(const std::string &game)
{
    bool ok = true;
    const char *titles[2][3] = {{"SELECT YOUR", "RIDER", ""}, {"SELECT YOUR", "TRACK", ""}};
    for (int mode = 0; mode < 2; mode++) {
        for (int i = 0; i < 3; i++)
            ok = title_bar(static_cast<int>(snsldhud_layout[i].width), titles[mode][i])
                     .write(game, snsldhud_main_names[mode][i]) && ok;
        for (int32_t key = 0; key < SNSLDHUD_ITEMS; key++) {
            const char *caption = mode == 0 ? snselsld_get_character_name(key) : "";
            ok = tile(key, caption).write(game, snsldhud_main_names[mode][snsldhud_item_tile[key]]) && ok;
        }
    }
    // Both select screens show these: Attack changes the sled on the first, the race mode on the track select.
    const char *bottom[3] = {"ATTACK CHANGES", "SLED OR MODE", "GO: THROTTLE"};
    // The lower 40 rows: the stat bars stand just above them.
    for (int i = 9; i < 12; i++) {
        canvas_t c(128, 64);
        c.box(0, 24, 127, 63, GOLD);
        c.box(2, 26, 125, 61, NAVY);
        c.text(pexa_font_HT12, bottom[i - 9], (128 - mkcanvas_text_width(pexa_font_HT12, bottom[i - 9])) / 2, 48, WHITE);
        ok = c.write(game, snsldhud_main_names[0][i]) && ok;
    }
    ok = cursor(true).write(game, snsldhud_main_names[0][SNSLDHUD_LEFT_CURSOR]) && ok;
    ok = cursor(false).write(game, snsldhud_main_names[0][SNSLDHUD_RIGHT_CURSOR]) && ok;
    const char *loading[3] = {"LOADING", "RACE", ""};
    for (int i = 0; i < SNSLDHUD_MAIN_LOADING; i++)
        ok = title_bar(static_cast<int>(snsldhud_layout[i].width), loading[i]).write(game, snsldhud_main_names[2][i]) &&
             ok;
    return ok;
}

bool write_stats(const std::string &game)
{
    bool ok = solid(4, 4, GREEN).write(game, snsldhud_stat_place[0].name);
    ok = stat_scale().write(game, snsldhud_stat_place[3].name) && ok;
    ok = stat_labels().write(game, snsldhud_stat_place[4].name) && ok;
    ok = framed(256, 32, NAVY, GOLD).write(game, snsldhud_stat_place[5].name) && ok;
    for (int32_t key = 0; key < SNSLDHUD_ITEMS; key++)
        ok = plate(snselsld_get_character_name(key)).write(game, snsldhud_stat_place[snsldhud_item_plate[key]].name) &&
             ok;
    return ok;
}

bool write_tracks(const std::string &game)
{
    bool ok = true;
    for (int32_t p = 0; p < SNSLDHUD_ITEMS; p++) {
        ok = picture(PAIR_KEY[p], true).write(game, snsldhud_track_place[2 * p].name) && ok;
        ok = picture(PAIR_KEY[p], false).write(game, snsldhud_track_place[2 * p + 1].name) && ok;
    }
    struct line_t {
        int index;
        const char *text;
    };
    const line_t lines[] = {{12, ""},
                            {13, "LOST HIMALAYAN"},
                            {14, snseltrk_names[0]},
                            {15, snseltrk_names[6]},
                            {16, snseltrk_names[1]},
                            {17, "CHERNOBYL"},
                            {18, snseltrk_names[7]},
                            {19, "CITY"},
                            {20, "MELTDOWN"}};
    for (const line_t &l : lines)
        ok = name_line(l.text).write(game, snsldhud_track_place[l.index].name) && ok;
    return ok;
}
} // namespace

bool mkselhud_write_all(const std::string &game)
{
    bool ok = write_main(game);
    for (int i = 0; i < SNSLDHUD_FLIPS; i++)
        ok = flip(i).write(game, snsldhud_flip_names[i]) && ok;
    ok = write_stats(game) && ok;
    ok = write_tracks(game) && ok;
    ok = solid(4, 4, GOLD).write(game, snsldhud_bar_place[0].name) && ok;
    return ok;
}
