#include "mkhstd.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hstd.h"
#include "hstdpage.h"
#include "mkbank.h"
#include "mkcanvas.h"
#include "mkgame.h"
#include "mkvrk.h"
#include "pexa/pexa_fonts.h"
#include "snhstdhud.h"

namespace
{
constexpr uint16_t rgb(int r, int g, int b) { return mkcanvas_rgb(r, g, b); }

constexpr uint16_t WHITE = rgb(255, 255, 255), GOLD = rgb(240, 200, 40), NAVY = rgb(16, 24, 80);
constexpr uint16_t DARK = rgb(40, 40, 48), VISOR = rgb(40, 60, 90), SKIN = rgb(230, 190, 150);
// One colour per sled and per character, by its number (0..5), the same on both screens.
constexpr uint16_t PALETTE[HSTD_MAX_ICON + 1] = {rgb(220, 40, 40),  rgb(40, 90, 230),  rgb(40, 180, 70),
                                                 rgb(230, 210, 40), rgb(240, 130, 30), rgb(150, 60, 200)};

int text_width(const pexa_font_table_t &font, const char *s) { return mkcanvas_text_width(font, s); }
int cap_top(const pexa_font_table_t &font) { return mkcanvas_cap_top(font); }

// The strip: four letters an image, each centred in its 64 pixels, in the image's upper part so
// the countdown below the strip stays clear.
bool write_strip(const std::string &game_dir)
{
    const pexa_font_table_t &font = pexa_font_HT26;
    const int baseline = 3 + cap_top(font);
    bool ok = true;
    for (int image = 0; image < SNHSTDHUD_STRIP_IMAGES; image++) {
        canvas_t strip(256, 64);
        if (image == SNHSTDHUD_STRIP_IMAGES - 1) { // the end piece: a post at either end
            strip.box(2, 2, 5, baseline, GOLD);
            strip.box(250, 2, 253, baseline, GOLD);
        } else {
            for (int k = 0; k < 4; k++) {
                const char letter[2] = {SNHSTDHUD_ALPHABET[4 * image + k], 0};
                int x = k * SNHSTDHUD_LETTER_WIDTH + (SNHSTDHUD_LETTER_WIDTH - text_width(font, letter)) / 2;
                strip.text(font, letter, x, baseline, WHITE);
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "ei_tt_%d.vrk", image + 1);
        ok = strip.write(game_dir, name) && ok;
    }
    return ok;
}

// The banner frames the track's name (printed between its stripes); the window box lies behind
// the letter in the window, the second overlay points at it from below.
bool write_frame(const std::string &game_dir)
{
    bool ok = true;
    for (int piece = 0; piece < 3; piece++) {
        canvas_t banner(128, 32);
        banner.box(0, 0, 127, 3, GOLD);
        banner.box(0, 28, 127, 31, GOLD);
        ok = banner.write(game_dir, snhstdhud_frame_layout[piece].texture) && ok;
    }
    canvas_t underline(64, 8); // textures go to 8:1 at most; the sprite shows it 4 high
    underline.box(0, 0, 63, 7, WHITE);
    ok = underline.write(game_dir, snhstdhud_frame_layout[3].texture) && ok;
    const int box_bottom = 6 + cap_top(pexa_font_HT26);
    canvas_t window(128, 64);
    window.box(0, 0, 63, box_bottom, GOLD);
    window.box(2, 2, 61, box_bottom - 2, NAVY);
    ok = window.write(game_dir, snhstdhud_frame_layout[4].texture) && ok;
    canvas_t pointer(128, 64);
    for (int row = 0; row < 6; row++)
        pointer.box(31 - row, box_bottom + 2 + row, 32 + row, box_bottom + 2 + row, GOLD);
    ok = pointer.write(game_dir, snhstdhud_frame_layout[5].texture) && ok;
    return ok;
}

// A sled seen from the side: body, windshield and ski, scaled to the image's width.
void draw_sled(canvas_t *c, int x, int y, int width, uint16_t color)
{
    int u = width / 16;
    c->box(x + 2 * u, y + 3 * u, x + 13 * u, y + 6 * u, color);
    c->box(x + 9 * u, y + u, x + 11 * u, y + 3 * u, VISOR);
    c->box(x + 4 * u, y + 6 * u, x + 11 * u, y + 7 * u, DARK);
    c->box(x, y + 7 * u + u / 2, x + 15 * u, y + 8 * u + u / 2, DARK);
    c->box(x + 14 * u, y + 6 * u, x + 15 * u, y + 7 * u + u / 2, DARK);
}

// A rider's helmeted head.
void draw_head(canvas_t *c, int cx, int cy, int r, uint16_t color)
{
    c->disc(cx, cy, r, color);
    c->box(cx - r / 2, cy - r / 4, cx + r, cy + r / 3, VISOR);
    c->box(cx - r / 3, cy + r / 2, cx + r / 2, cy + r - 1, SKIN);
}

bool write_pictures(const std::string &game_dir)
{
    bool ok = true;
    for (int n = 0; n <= HSTD_MAX_ICON; n++) {
        canvas_t sled(128, 128); // the strip passes under its lower third
        draw_sled(&sled, 8, 8, 112, PALETTE[n]);
        ok = sled.write(game_dir, snhstdhud_picture_layout[n].texture) && ok;
        canvas_t rider(128, 64);
        draw_head(&rider, 64, 32, 28, PALETTE[n]);
        ok = rider.write(game_dir, snhstdhud_picture_layout[HSTD_MAX_ICON + 1 + n].texture) && ok;
        // Small and at the image's top: the attract's coin lines cross the last two rows at the
        // icons' x, and the ninth row's icon stands on the coin line's baseline (y 68).
        canvas_t sled_icon(HSTDPAGE_ICON_WIDTH, HSTDPAGE_ICON_HEIGHT);
        draw_sled(&sled_icon, 0, -3, 32, PALETTE[n]);
        ok = sled_icon.write(game_dir, hstdpage_sled_icons[n]) && ok;
        canvas_t head_icon(HSTDPAGE_ICON_WIDTH, HSTDPAGE_ICON_HEIGHT); // left of the rank it shares the row with
        draw_head(&head_icon, 13, 16, 12, PALETTE[n]);
        ok = head_icon.write(game_dir, hstdpage_character_icons[n]) && ok;
    }
    return ok;
}
} // namespace

bool mkhstd_write_images(const std::string &game_dir)
{
    bool ok = write_strip(game_dir);
    ok = write_frame(game_dir) && ok;
    ok = write_pictures(game_dir) && ok;
    ok = mkgame_write_backdrop(game_dir, "ei_bd%02d.vrk") && ok;
    // The best row cycles from a dark blue-grey to a pale green: dark, it reads as one shape with
    // its dark edge against a pale band; pale, against its edge.
    const int best = MKGAME_SCREEN_HEIGHT - HSTDPAGE_ROWS_FROM_TOP;
    const mkgame_band_t band = {best - 16, best + 33, (240 >> 3) << 11 | (245 >> 2) << 5 | 255 >> 3};
    for (const char *format : hstdpage_backdrops)
        ok = mkgame_write_backdrop(game_dir, format, &band) && ok;
    return ok;
}

bool mkhstd_write_all(const std::string &game_dir)
{
    bool ok = hstd_write_diag_tables_in(game_dir.c_str());
    return mkhstd_write_images(game_dir) && ok;
}
