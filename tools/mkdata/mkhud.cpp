#include "mkhud.h"

#include <cmath>
#include <cstdio>

#include "mkcanvas.h"
#include "mktrack.h"
#include "pexa/pexa_fonts.h"
#include "snhud.h"
#include "snmap.h"
#include "snmsg.h"
#include "snremloc.h"

namespace
{
constexpr uint16_t WHITE = mkcanvas_rgb(255, 255, 255), GOLD = mkcanvas_rgb(240, 200, 40);
constexpr uint16_t NAVY = mkcanvas_rgb(16, 24, 80), STEEL = mkcanvas_rgb(120, 130, 150);
constexpr uint16_t RED = mkcanvas_rgb(220, 40, 40), GREEN = mkcanvas_rgb(40, 200, 70);
constexpr uint16_t ORANGE = mkcanvas_rgb(250, 140, 20), ICE = mkcanvas_rgb(190, 225, 255);
constexpr uint16_t BLUE = mkcanvas_rgb(40, 90, 230), DARK = mkcanvas_rgb(30, 34, 44);
constexpr uint16_t YELLOW = mkcanvas_rgb(250, 230, 40), PALE = mkcanvas_rgb(250, 250, 170);

constexpr float NEEDLE_REST = 2.104867f, NEEDLE_SWEEP = 4.523894f; // the HUD's needle angles

canvas_t canvas_of(int sprite)
{
    const snhud_sprite_layout_t &l = snhud_sprite_layout[sprite];
    return canvas_t(static_cast<int>(l.width), static_cast<int>(l.height));
}

// The dial: a rim with marks where the needle points (it turns about a point 28 pixels above
// the dial's centre), the top of the scale in red.
canvas_t dial()
{
    canvas_t c = canvas_of(SNHUD_DIAL); // open in the middle: the health bar lies behind it
    c.ring(128, 100, 86, 90, STEEL);
    for (int mark = 0; mark <= 12; mark++) {
        const float a = NEEDLE_REST + NEEDLE_SWEEP * static_cast<float>(mark) / 12.0f;
        const float inner = mark % 3 == 0 ? 66.0f : 74.0f;
        c.line(128 + inner * std::cos(a), 100 - inner * std::sin(a), 128 + 84 * std::cos(a), 100 - 84 * std::sin(a),
               mark % 3 == 0 ? 2 : 1, mark >= 10 ? RED : WHITE);
    }
    return c;
}

canvas_t needle()
{
    canvas_t c = canvas_of(SNHUD_NEEDLE);
    c.line(8, 8, 31, 8, 1, ORANGE);
    c.disc(8, 8, 4, WHITE);
    return c;
}

canvas_t frame_box(int sprite, int inset, uint16_t colour)
{
    canvas_t c = canvas_of(sprite);
    c.box(inset, inset, c.width - 1 - inset, inset + 1, colour);
    c.box(inset, c.height - 2 - inset, c.width - 1 - inset, c.height - 1 - inset, colour);
    c.box(inset, inset, inset + 1, c.height - 1 - inset, colour);
    c.box(c.width - 2 - inset, inset, c.width - 1 - inset, c.height - 1 - inset, colour);
    return c;
}

// The health bar reaches left from its anchor (the image's bottom centre): it stands level at
// full health and turns down under the glass as health goes.
canvas_t health_bar()
{
    canvas_t c = canvas_of(SNHUD_HEALTH_BAR);
    for (int x = 6; x < 64; x++)
        c.box(x, 54, x, 62, x < 22 ? RED : x < 38 ? YELLOW : GREEN);
    return c;
}

canvas_t health_meter()
{
    canvas_t c = canvas_of(SNHUD_HEALTH_METER);
    c.disc(16, 16, 14, WHITE);
    c.box(13, 6, 18, 25, RED);
    c.box(6, 13, 25, 18, RED);
    return c;
}

canvas_t snowball(int sprite, int r)
{
    canvas_t c = canvas_of(sprite);
    c.disc(c.width / 2, c.height / 2, r, BLUE);
    c.disc(c.width / 2, c.height / 2, r - 2, ICE);
    c.disc(c.width / 2 - r / 3, c.height / 2 - r / 3, r / 4, WHITE);
    return c;
}

canvas_t lettered(int sprite, const char *text, uint16_t colour, int scale)
{
    canvas_t c = canvas_of(sprite);
    c.centred_text(pexa_font_HT18, text, colour, scale, DARK);
    return c;
}

// The map back holds the radar: its circle centred where the radar stands (69, 406 on the
// screen; the back's centre is 72, 404).
canvas_t map_back()
{
    canvas_t c = canvas_of(SNHUD_MAP_BACK);
    const snmap_radar_t &r = snmap_radars[0];
    const int cx = 64 + static_cast<int>(r.centre_x) - 72, cy = 64 - (static_cast<int>(r.centre_y) - 404);
    c.disc(cx, cy, 50, DARK);
    c.ring(cx, cy, 47, 50, STEEL);
    c.line(cx, cy - 46, cx, cy + 46, 0, STEEL);
    c.line(cx - 46, cy, cx + 46, cy, 0, STEEL);
    return c;
}

canvas_t place_frame()
{
    canvas_t c = frame_box(SNHUD_PLACE_FRAME, 8, GOLD);
    c.box(10, 10, 117, 117, NAVY);
    c.text(pexa_font_HT14, "PLACE", 14, 112, GOLD);
    c.text(pexa_font_HT14, "OF", 60, 30, GOLD);
    return c;
}

bool write_instruments(const std::string &dir)
{
    canvas_t turbo = canvas_of(SNHUD_TURBO);
    turbo.disc(16, 40, 12, ORANGE);
    turbo.disc(16, 44, 7, YELLOW);
    turbo.line(16, 4, 16, 28, 3, ORANGE);
    canvas_t sattack = canvas_of(SNHUD_SATTACK);
    sattack.disc(16, 16, 13, ORANGE);
    sattack.box(9, 11, 23, 21, YELLOW);
    canvas_t ring = canvas_of(SNHUD_RING);
    ring.ring(32, 32, 24, 30, ORANGE);
    canvas_t place_glass = frame_box(SNHUD_PLACE_GLASS, 12, ICE);
    canvas_t health_glass = canvas_of(SNHUD_HEALTH_GLASS); // over the bar at full health
    health_glass.box(2, 50, 66, 51, ICE);
    health_glass.box(2, 50, 3, 63, ICE);
    const canvas_t images[SNHUD_SPRITES] = {
        needle(),
        dial(),
        turbo,
        lettered(SNHUD_SPEED_GLASS, "MPH", ICE, 1),
        health_meter(),
        health_bar(),
        health_glass,
        snowball(SNHUD_ICON_0, 26),
        lettered(SNHUD_ICON_1, "x2", ICE, 2),
        snowball(SNHUD_SNOWBALL, 13),
        sattack,
        map_back(),
        place_frame(),
        place_glass,
        lettered(SNHUD_HEAD2HEAD, "HEAD 2 HEAD", YELLOW, 2),
        ring,
    };
    bool ok = true;
    for (int i = 0; i < SNHUD_SPRITES; i++)
        ok = images[i].write(dir, snhud_sprite_layout[i].texture) && ok;
    return ok;
}

// Big letters: the largest font, doubled where the picture is tall enough.
bool write_banners(const std::string &dir)
{
    bool ok = true;
    for (const snmsg2_picture_t &p : snmsg2_pictures) {
        canvas_t c(p.width, p.height);
        const pexa_font_table_t &font = pexa_font_HT53;
        int scale = 1;
        while (mkcanvas_text_width(font, p.text) * (scale + 1) <= p.width - 8 &&
               font.height * (scale + 1) <= p.height)
            scale++;
        const pexa_font_table_t &f = p.height < font.height ? pexa_font_HT26 : font;
        c.centred_text(f, p.text, GOLD, scale, DARK);
        ok = c.write(dir, p.texture) && ok;
    }
    return ok;
}

// Each map picture shows the racing path of the first track that uses it, projected as the
// map projects the blips: x from -(bound b) at the left, larger z lower.
bool write_maps(const std::string &dir)
{
    bool ok = true;
    for (int track = 0; track < 8; track++) {
        const snmap_track_t &row = snmap_tracks[track];
        if (track == 2) // shares track 0's picture
            continue;
        canvas_t c(static_cast<int>(row.width), static_cast<int>(row.height));
        float px = 0, py = 0;
        for (int i = 0; i < MKTRACK_PATH_VERTS; i += 4) {
            const Vector p = mktrack_point(track, 0.0f, mktrack_path_distance(track, i), 0.0f);
            const float u = std::fmin(std::fmax((p.x + row.bound_b) / (row.bound_b - row.bound_a), 0.0f), 1.0f);
            const float v = std::fmin(std::fmax((p.z - row.z_min) / (row.z_max - row.z_min), 0.0f), 1.0f);
            const float x = u * (c.width - 1), y = v * (c.height - 1);
            if (i > 0)
                c.line(px, py, x, y, 1, WHITE);
            px = x;
            py = y;
        }
        ok = c.write(dir, row.texture) && ok;
    }
    return ok;
}

// Arrows that point up (the blips turn with the racers' headings); markers that point down.
bool write_markers(const std::string &dir)
{
    const uint16_t blip_colours[SNMAP_BLIP_IMAGES] = {YELLOW, PALE, RED, BLUE};
    bool ok = true;
    for (int i = 0; i < SNMAP_BLIP_IMAGES; i++) {
        canvas_t c(32, 32);
        for (int row = 0; row < 24; row++)
            c.box(16 - row / 2, 4 + row, 16 + row / 2, 4 + row, blip_colours[i]);
        ok = c.write(dir, snmap_blip_images[i].texture_name) && ok;
    }
    auto marker = [&](const char *name, const char *number, uint16_t colour) {
        canvas_t c(32, 32);
        for (int row = 0; row < 14; row++)
            c.box(2 + row, 16 + row, 29 - row, 16 + row, colour);
        if (*number)
            c.centred_text(pexa_font_HT14, number, WHITE, 1);
        return c.write(dir, name);
    };
    ok = marker(SNREMLOC_DRONE_TEXTURE, "", RED) && ok;
    for (int r = 0; r < SNREMLOC_LOCATORS; r++)
        if (*snremloc_textures[r]) {
            char number[4];
            std::snprintf(number, sizeof number, "%d", r + 1);
            ok = marker(snremloc_textures[r], number, BLUE) && ok;
        }
    return ok;
}
} // namespace

bool mkhud_write_all(const std::string &game_dir)
{
    bool ok = write_instruments(game_dir);
    ok = write_banners(game_dir) && ok;
    ok = write_maps(game_dir) && ok;
    return write_markers(game_dir) && ok;
}
