// Fonts: Liberation Sans through FreeType at run time, glyphs in one colour without smoothing
// (so every pixel is exact), cached per font. Metrics follow the face's own tables the way the
// programs' platform reports them: a positive height is the cell (win ascent + win descent).
#include "guiint.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <strings.h>

// Turns text into pixels on a GuiSurface. guifont_create opens a face and has set_size fix its
// scale and metrics once; guifont_width and guifont_draw then walk the text through glyph_of,
// which renders a character on first use and keeps it in the font. font_lock guards the FreeType
// calls and the reported names, while a glyph already loaded is read without it. guifont_create,
// guifont_destroy and glyph_of take that lock themselves, so none may be entered with it held.
struct GuiFontGlyph {
    std::atomic<bool> loaded = false;  // set once the rest is filled in
    int width = 0, rows = 0, left = 0, top = 0, advance = 0;
    std::vector<uint8_t> bits;  // 1 where the glyph is inked, row by row
};

// Belongs to the caller of guifont_create until guifont_destroy. The glyphs sit in a fixed array
// indexed by byte value, so references from glyph_of stay good for the font's life.
struct GuiFont {
    FT_Face face = nullptr;
    gui_textmetric_t metrics{};
    std::array<GuiFontGlyph, 256> glyphs;
};

namespace {

constexpr int DEFAULT_HEIGHT = 16;
const char *const KNOWN_FACES[] = {"Arial", "Liberation Sans"};
constexpr int MAX_REPORTED = 16;

std::mutex font_lock;  // FreeType's library and faces
FT_Library library = nullptr;
std::vector<std::string> reported;  // unknown faces said once

// Null and empty names count as known, so asking for no particular face prints nothing. The answer
// only decides the message, not which file is opened.
bool known_face(const char *face)
{
    if (!face || !*face)
        return true;
    for (const char *known : KNOWN_FACES)
        if (!strcasecmp(face, known))
            return true;
    return false;
}

// The caller holds font_lock and passes a non-null name, which known_face ensures by accepting
// null.
void report_unknown_locked(const char *face)
{
    for (const std::string &r : reported)
        if (r == face)
            return;
    if (reported.size() < MAX_REPORTED)
        reported.push_back(face);
    fprintf(stderr, "gui: no font face \"%s\", using Liberation Sans\n", face);
}

// Scales the face so that its cell is `height` pixels (a negative height: its em) and fills in
// the metrics.
void set_size(GuiFont *font, int height, int weight)
{
    FT_Face face = font->face;
    const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const TT_HoriHeader *hhea = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    double units = face->units_per_EM, ascent = os2->usWinAscent, descent = os2->usWinDescent;
    // With 2048 units, ascent 1854 and descent 434, height 16 gives an em of 16 * 2048 / 2288 =
    // 14.32 pixels; height -16 gives an em of 16, and the cell becomes 17.875, rounded to 18.
    double em = height > 0 ? height * units / (ascent + descent) : -height;
    if (height < 0)
        height = (int)lround(em * (ascent + descent) / units);
    // FreeType takes sizes in 64ths of a point; at 72 dpi a point is a pixel, so an em of 14.32 is
    // passed as 917.
    FT_Set_Char_Size(face, 0, (FT_F26Dot6)lround(em * 64), 72, 72);
    // The win cell may already cover part of the hhea line gap; only what is left over counts as
    // external leading, and a negative rest becomes 0.
    double gap = hhea->Line_Gap - ((ascent + descent) - (hhea->Ascender - hhea->Descender));
    gui_textmetric_t &m = font->metrics;
    m.height = height;
    m.ascent = (int)lround(ascent * height / (ascent + descent));
    // Taken as the remainder instead of being rounded by itself, so ascent and descent always add
    // up to the height: 13 + 3 = 16 in the example above.
    m.descent = height - m.ascent;
    m.internal_leading = height - (int)lround(em);
    m.external_leading = gap > 0 ? (int)lround(gap * em / units) : 0;
    m.ave_char_width = (int)lround(os2->xAvgCharWidth * em / units);
    m.max_char_width = (int)lround((face->bbox.xMax - face->bbox.xMin) * em / units);
    m.weight = weight;
}

const GuiFontGlyph &glyph_of(GuiFont *font, unsigned char c)
{
    GuiFontGlyph &g = font->glyphs[c];
    if (g.loaded)
        return g;
    std::lock_guard<std::mutex> guard(font_lock);
    // Another thread may have filled the glyph while this one waited for the lock. A character
    // that fails to load is marked loaded with zero size and advance, so it draws nothing and is
    // not tried again.
    if (g.loaded || FT_Load_Char(font->face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) {
        g.loaded = true;
        return g;
    }
    // This bitmap lives in the face's single glyph slot, which the next load overwrites, so
    // everything needed is copied out under the lock.
    const FT_Bitmap &bitmap = font->face->glyph->bitmap;
    g.width = (int)bitmap.width;
    g.rows = (int)bitmap.rows;
    g.left = font->face->glyph->bitmap_left;
    g.top = font->face->glyph->bitmap_top;
    // The advance is in 64ths of a pixel; adding 32 rounds to the nearest: 580 becomes 612 >> 6 =
    // 9.
    g.advance = (int)((font->face->glyph->advance.x + 32) >> 6);
    g.bits.assign((size_t)g.width * g.rows, 0);
    // Mono bitmaps pack eight pixels to a byte, leftmost in the high bit, with rows `pitch` bytes
    // apart. Pixel x = 10 is bit 5 of the row's byte 1.
    for (int y = 0; y < g.rows; y++)
        for (int x = 0; x < g.width; x++)
            g.bits[(size_t)y * g.width + x] = bitmap.buffer[y * bitmap.pitch + x / 8] >> (7 - x % 8) & 1;
    // Must come last: readers skip the lock as soon as they see this flag.
    g.loaded = true;
    return g;
}

}  // namespace

GuiFont *guifont_create(int height, int weight, const char *face)
{
    std::lock_guard<std::mutex> guard(font_lock);
    if (!library && FT_Init_FreeType(&library)) {
        fprintf(stderr, "gui: FreeType did not start\n");
        return nullptr;
    }
    if (!known_face(face))
        report_unknown_locked(face);
    std::string path = std::string(GUI_FONT_DIR) + (weight >= FW_BOLD ? "/LiberationSans-Bold.ttf" : "/LiberationSans-Regular.ttf");
    GuiFont *font = new GuiFont;
    // Both tables are checked here because set_size dereferences them without a test.
    if (FT_New_Face(library, path.c_str(), 0, &font->face) || !FT_Get_Sfnt_Table(font->face, FT_SFNT_OS2) ||
        !FT_Get_Sfnt_Table(font->face, FT_SFNT_HHEA)) {
        fprintf(stderr, "gui: cannot read the font %s\n", path.c_str());
        if (font->face)
            FT_Done_Face(font->face);
        delete font;
        return nullptr;
    }
    set_size(font, height ? height : DEFAULT_HEIGHT, weight ? weight : FW_NORMAL);
    return font;
}

// Null is accepted. No other thread may still be measuring or drawing with the font, since its
// glyphs go with it.
void guifont_destroy(GuiFont *font)
{
    if (!font)
        return;
    std::lock_guard<std::mutex> guard(font_lock);
    FT_Done_Face(font->face);
    delete font;
}

void guifont_metrics(GuiFont *font, gui_textmetric_t *metrics) { *metrics = font->metrics; }

// Stops at `length` bytes or at a terminating zero, whichever comes first; guifont_draw uses the
// same rule, so its background matches the advances.
int guifont_width(GuiFont *font, const char *text, int length)
{
    int width = 0;
    for (int i = 0; i < length && text[i]; i++)
        width += glyph_of(font, (unsigned char)text[i]).advance;
    return width;
}

void guifont_draw(GuiFont *font, GuiSurface *surface, const gui_rect_t &clip, int x, int top, const char *text,
                  int length, gui_colorref_t color, gui_colorref_t background)
{
    // The whole background goes down before any glyph, so a glyph reaching into its neighbour's
    // cell is not painted over.
    guidraw_fill(surface, {x, top, x + guifont_width(font, text, length), top + font->metrics.height}, clip, background);
    int baseline = top + font->metrics.ascent;
    for (int i = 0; i < length && text[i]; i++) {
        const GuiFontGlyph &g = glyph_of(font, (unsigned char)text[i]);
        for (int gy = 0; gy < g.rows; gy++) {
            // `top` counts up from the baseline to the glyph's first row: baseline 23 and top 11
            // put that row at y = 12.
            int py = baseline - g.top + gy;
            // The clip's right and bottom are exclusive. Pixels are tested against the clip alone,
            // so it must lie within the surface.
            if (py < clip.top || py >= clip.bottom)
                continue;
            for (int gx = 0; gx < g.width; gx++) {
                int px = x + g.left + gx;
                if (g.bits[(size_t)gy * g.width + gx] && px >= clip.left && px < clip.right)
                    surface->pixels[(size_t)py * surface->width + px] = color;
            }
        }
        x += g.advance;
    }
}
