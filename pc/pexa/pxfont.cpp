// Fonts: the game's compiled-in tables, their coverage pages made into alpha textures.
#include "pxinternal.h"

#include "glide.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

constexpr int FONT_TEXTURE_ID = 0xFFFE;  // an id the game's texture contexts never reach

// Indexed by font id. An entry counts only while its loaded flag is set, and head links the loaded
// ones, newest first.
std::array<pexa_font_t, PEXA_MAX_FONTS> fonts;
std::array<bool, PEXA_MAX_FONTS> loaded;
pexa_font_t *head;

// Checks what the loader and later glyph lookups index by, and leaves the reason in error when it
// returns false.
bool valid_table(const pexa_font_table_t *t, char *error, size_t size)
{
    if (!t || !t->glyphs || !t->pages) {
        snprintf(error, size, "no table");
        return false;
    }
    int p = t->page_size;
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64.
    // The page limit guards the font's fixed array of pages.
    if (p < 8 || p > 256 || (p & (p - 1)) != 0 || t->page_count < 1 || t->page_count > PEXA_FONT_MAX_PAGES) {
        snprintf(error, size, "%d pages of %d texels not supported", t->page_count, p);
        return false;
    }
    if (t->glyph_count < 1 || t->glyph_count > 256 || t->first_char < 0 || t->height < 1) {
        snprintf(error, size, "bad glyph range or height");
        return false;
    }
    // Without an edge plane the outline value is ignored, as it is in pxfont_load.
    const int r = t->edges ? t->outline : 0;
    if (r < 0 || r > 8) {
        snprintf(error, size, "outline of %d not supported", r);
        return false;
    }
    for (int i = 0; i < t->glyph_count; i++) {
        const pexa_glyph_t &g = t->glyphs[i];
        // The glyph must fit together with its outline margin: on a 64-texel page with an outline
        // of 2, a glyph 10 wide may start at x from 2 to 52.
        if (g.page >= t->page_count || g.x < r || g.y < r || g.x + g.width + r > p || g.y + g.height + r > p) {
            snprintf(error, size, "glyph %d lies outside its page", i);
            return false;
        }
    }
    return true;
}

// Walks the links rather than the fonts, so removing the head needs no special case.
void unlink(pexa_font_t *font)
{
    for (pexa_font_t **link = &head; *link; link = &(*link)->next)
        if (*link == font) {
            *link = font->next;
            return;
        }
}

}  // namespace

void pxfont_reset()
{
    loaded.fill(false);
    head = nullptr;
}

pexa_font_t *pxfont_load(const pexa_font_table_t *table, int id)
{
    if (id < 0 || id >= PEXA_MAX_FONTS) {
        px_report("pexa_load_font: font id %d outside 0..%d\n", id, PEXA_MAX_FONTS - 1);
        return nullptr;
    }
    char error[96];
    if (!valid_table(table, error, sizeof error)) {
        px_report("pexa_load_font: font %d: %s\n", id, error);
        return nullptr;
    }
    // Done only after the checks, so a rejected table leaves the font already held under this id
    // in place.
    pxfont_delete(id);
    pexa_font_t *font = &fonts[id];
    *font = pexa_font_t{};
    font->id = id;
    font->name = table->name;
    font->height = table->height;
    font->ascent = table->ascent;
    font->descent = table->descent;
    font->first_char = table->first_char;
    font->glyph_count = table->glyph_count;
    // The name and glyphs are pointers into the table, which must therefore outlive the font.
    font->glyphs = table->glyphs;
    font->page_count = table->page_count;
    font->page_size = table->page_size;
    font->outline = table->edges ? table->outline : 0;
    size_t texels = static_cast<size_t>(table->page_size) * table->page_size;
    std::vector<uint16_t> page(texels);
    for (int p = 0; p < table->page_count; p++) {
        // Alpha the grown coverage, intensity the letter's share of it: the sprite's colour shows
        // through the letter, black round it.
        for (size_t i = 0; i < texels; i++) {
            const unsigned fill = table->pages[p * texels + i];
            // Taking the larger of the two keeps alpha at or above fill, so the intensity below
            // cannot pass 255.
            const unsigned alpha = table->edges ? std::max<unsigned>(table->edges[p * texels + i], fill) : fill;
            // Adding half of alpha rounds the division. A fill of 128 under alpha 255 gives 128, a
            // fill equal to alpha gives 255, and pure edge gives 0. Zero alpha is caught first, as
            // it would divide by zero.
            const unsigned intensity = !table->edges ? 0xFF : alpha ? (fill * 0xFF + alpha / 2) / alpha : 0;
            page[i] = static_cast<uint16_t>(alpha << 8 | intensity);
        }
        int lod = 0;
        // Finds the base-2 logarithm of the page size, 6 for 64; it is exact because valid_table
        // demands a power of two.
        while ((1 << lod) < table->page_size)
            lod++;
        pxvrk_image_t image{static_cast<uint32_t>(table->page_size), static_cast<uint32_t>(table->page_size),
                            GR_TEXFMT_ALPHA_INTENSITY_88, lod, 0,
                            reinterpret_cast<const uint8_t *>(page.data()), texels * 2};
        char name[PEXA_TEXTURE_NAME_SIZE];
        snprintf(name, sizeof name, "font%d.%d", id, p);
        font->pages[p] = pxtex_create(name, FONT_TEXTURE_ID, 0, image, 1, 1);
        if (!font->pages[p]) {
            // Releases the pages made so far. The id then stays empty, since the previous font was
            // deleted above and loaded is not yet set.
            for (int q = 0; q < p; q++)
                pxtex_delete(font->pages[q]);
            px_report("pexa_load_font: font %d: no room for its pages\n", id);
            return nullptr;
        }
    }
    // Set only once all pages exist, so pxfont_get never hands out a half-built font.
    loaded[id] = true;
    font->next = head;
    head = font;
    return font;
}

void pxfont_delete(int id)
{
    // An id that is out of range or empty is ignored, which lets pxfont_load call this without
    // checking.
    if (id < 0 || id >= PEXA_MAX_FONTS || !loaded[id])
        return;
    for (int p = 0; p < fonts[id].page_count; p++)
        pxtex_delete(fonts[id].pages[p]);
    unlink(&fonts[id]);
    loaded[id] = false;
}

pexa_font_t *pxfont_get(int id)
{
    // The range tests come first so that loaded is not indexed out of bounds.
    return id >= 0 && id < PEXA_MAX_FONTS && loaded[id] ? &fonts[id] : nullptr;
}

int pxfont_height(int id)
{
    const pexa_font_t *font = pxfont_get(id);
    return font ? font->height : 0;
}

// Compares addresses without reading through the pointer, so a stale or foreign one is fine to
// pass. A pointer kept across a reload of its id counts as live again, as the entry is reused.
bool pxfont_live(const pexa_font_t *font)
{
    for (int id = 0; id < PEXA_MAX_FONTS; id++)
        if (font == &fonts[id])
            return loaded[id];
    return false;
}

pexa_font_t *pxfont_list() { return head; }
