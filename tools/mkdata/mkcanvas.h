// An image being drawn for the sample data: 1555 texels, rows top first, transparent where
// nothing was drawn; boxes, discs, rings, lines and text from the game's compiled fonts.
#pragma once
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mkbank.h"
#include "mkvrk.h"
#include "pexa/pexa.h"

constexpr int32_t MKCANVAS_ARGB_1555 = 0xb; // plain sprites are cut out where the alpha bit is 0

constexpr uint16_t mkcanvas_rgb(int r, int g, int b)
{
    return static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
}

inline int mkcanvas_text_width(const pexa_font_table_t &font, const char *s)
{
    int width = 0;
    for (; *s; s++) {
        int index = static_cast<unsigned char>(*s) - font.first_char;
        if (index >= 0 && index < font.glyph_count)
            width += font.glyphs[index].advance;
    }
    return width;
}

inline int mkcanvas_cap_top(const pexa_font_table_t &font) { return font.glyphs['A' - font.first_char].top; }

// Where a lettered image's letters are: 1 on each texel of a letter's face (not its edge), rows
// top first. The written images' letterings stay known by file name for the program's life, so
// that a test can find the letters on a drawn frame.
struct mkcanvas_lettering_t {
    int width = 0, height = 0;
    std::vector<uint8_t> face;
};

inline std::map<std::string, mkcanvas_lettering_t> &mkcanvas_letterings()
{
    static std::map<std::string, mkcanvas_lettering_t> written;
    return written;
}

// The lettering of the image written under `name`, or 0 when it holds no letters.
inline const mkcanvas_lettering_t *mkcanvas_lettering(const std::string &name)
{
    const auto found = mkcanvas_letterings().find(name);
    return found == mkcanvas_letterings().end() ? nullptr : &found->second;
}

struct canvas_t {
    int width, height;
    std::vector<uint16_t> texels;
    mkcanvas_lettering_t lettering;
    canvas_t(int w, int h) : width(w), height(h), texels(static_cast<size_t>(w * h), 0) {}

    void set(int x, int y, uint16_t c)
    {
        if (x >= 0 && x < width && y >= 0 && y < height)
            texels[static_cast<size_t>(y * width + x)] = c;
    }
    void box(int x0, int y0, int x1, int y1, uint16_t c) // inclusive corners
    {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                set(x, y, c);
    }
    void disc(int cx, int cy, int r, uint16_t c) { ring(cx, cy, -1, r, c); }
    void ring(int cx, int cy, int inner, int outer, uint16_t c) // radii inclusive
    {
        for (int y = cy - outer; y <= cy + outer; y++)
            for (int x = cx - outer; x <= cx + outer; x++) {
                int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d2 <= outer * outer && d2 > inner * inner)
                    set(x, y, c);
            }
    }
    void line(float x0, float y0, float x1, float y1, int half, uint16_t c)
    {
        int steps = static_cast<int>(std::ceil(std::hypot(x1 - x0, y1 - y0))) + 1;
        for (int i = 0; i <= steps; i++) {
            float t = static_cast<float>(i) / static_cast<float>(steps);
            int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t)), y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
            box(x - half, y - half, x + half, y + half, c);
        }
    }
    // Text from a font table compiled into the game, its coverage cut at one half, each texel
    // drawn `scale` times in both directions; with an edge colour, the font's outline round it
    // first (letters laid over a 3D scene stay readable on snow as on rock).
    void text(const pexa_font_table_t &font, const char *s, int x, int baseline, uint16_t c, int scale = 1,
              uint16_t edge = 0)
    {
        if (edge && font.edges)
            plane(font, font.edges, font.outline, s, x, baseline, edge, scale);
        plane(font, font.pages, 0, s, x, baseline, c, scale, true);
    }
    // Centred in the image: across, and its capitals down.
    void centred_text(const pexa_font_table_t &font, const char *s, uint16_t c, int scale, uint16_t edge = 0)
    {
        int x = (width - mkcanvas_text_width(font, s) * scale) / 2;
        text(font, s, x, (height + mkcanvas_cap_top(font) * scale) / 2, c, scale, edge);
    }
    // One coverage plane of the text, each glyph's box grown by `margin`.
    void plane(const pexa_font_table_t &font, const uint8_t *pages, int margin, const char *s, int x, int baseline,
               uint16_t c, int scale, bool face = false)
    {
        if (face && lettering.face.empty())
            lettering = {width, height, std::vector<uint8_t>(texels.size())};
        for (; *s; s++) {
            int index = static_cast<unsigned char>(*s) - font.first_char;
            if (index < 0 || index >= font.glyph_count)
                continue;
            const pexa_glyph_t &g = font.glyphs[index];
            const uint8_t *page = pages + static_cast<size_t>(g.page) * font.page_size * font.page_size;
            for (int gy = -margin; gy < g.height + margin; gy++)
                for (int gx = -margin; gx < g.width + margin; gx++)
                    if (page[(g.y + gy) * font.page_size + g.x + gx] >= 128) {
                        const int x0 = x + (g.left + gx) * scale, y0 = baseline + (gy - g.top) * scale;
                        box(x0, y0, x0 + scale - 1, y0 + scale - 1, c);
                        for (int ty = y0; face && ty < y0 + scale; ty++)
                            for (int tx = x0; tx < x0 + scale; tx++)
                                if (tx >= 0 && tx < width && ty >= 0 && ty < height)
                                    lettering.face[static_cast<size_t>(ty * width + tx)] = 1;
                    }
            x += g.advance * scale;
        }
    }
    bool write(const std::string &game_dir, const char *name) const
    {
        if (!lettering.face.empty())
            mkcanvas_letterings()[name] = lettering;
        return mkbank_write_file(game_dir + "/" + name,
                                 mkvrk_image(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                             MKCANVAS_ARGB_1555, [this](int x, int y) { return texels[y * width + x]; }));
    }
};
