// Build-time generator of the fonts compiled into the game: renders printable ASCII with
// FreeType, anti-aliased, packs the coverage into square pages and writes them as C++ tables,
// with a second plane of each glyph grown by its outline: the dark edge that keeps a letter
// readable over a bright 3D scene.
// Usage: pxfontgen out.cpp regular.ttf bold.ttf
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int FIRST_CHAR = 32;
constexpr int GLYPH_COUNT = 95;
constexpr int MAX_PAGE = 256;
constexpr int PAD = 1;

struct FontSpec {
    const char *name;    // also the table's name
    int pixels;          // FreeType pixel size
    bool bold;
};

// The outline grows with the face, 2 pixels on the small faces: a one-pixel edge does not part
// small letters from a ground as bright as they are.
int outline_of(const FontSpec &spec) { return spec.pixels / 13 > 2 ? spec.pixels / 13 : 2; }

// The ids' fonts: HELV is the small plain face; the HT faces are bold at their pixel size.
constexpr FontSpec FONTS[] = {
    {"HELV", 11, false}, {"HT12", 12, true}, {"HT14", 14, true}, {"HT18", 18, true},
    {"HT26", 26, true},  {"HT32", 32, true}, {"HT53", 53, true},
};

struct Glyph {
    int page, x, y, width, height, left, top, advance;
    std::vector<unsigned char> bitmap;
};

// Shelf packing into pages of `size`, each glyph with its outline's margin round it; false when
// a glyph does not fit a page at all.
bool pack(std::vector<Glyph> &glyphs, int size, int margin, int *pages)
{
    int page = 0, x = 0, y = 0, shelf = 0;
    for (Glyph &g : glyphs) {
        const int width = g.width + 2 * margin + PAD, height = g.height + 2 * margin + PAD;
        if (width > size || height > size)
            return false;
        if (x + width > size) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        if (y + height > size) {
            page++;
            x = y = shelf = 0;
        }
        g.page = page;
        g.x = x + margin;
        g.y = y + margin;
        x += width;
        if (height > shelf)
            shelf = height;
    }
    *pages = page + 1;
    return true;
}

// The coverage grown by `radius` (the most of it within a disc): the margins between glyphs are
// wide enough that no glyph grows into another's.
std::vector<unsigned char> grown(const std::vector<unsigned char> &texels, int pages, int size, int radius)
{
    std::vector<unsigned char> edges(texels.size());
    for (int p = 0; p < pages; p++)
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                unsigned char most = 0;
                for (int dy = -radius; dy <= radius; dy++)
                    for (int dx = -radius; dx <= radius; dx++)
                        if (dx * dx + dy * dy <= radius * radius + radius && x + dx >= 0 && x + dx < size &&
                            y + dy >= 0 && y + dy < size)
                            most = std::max(most, texels[(static_cast<size_t>(p) * size + y + dy) * size + x + dx]);
                edges[(static_cast<size_t>(p) * size + y) * size + x] = most;
            }
    return edges;
}

void write_bytes(FILE *out, const char *what, const char *name, const std::vector<unsigned char> &bytes)
{
    fprintf(out, "\nstatic const uint8_t %s_%s[%zu] = {", what, name, bytes.size());
    for (size_t i = 0; i < bytes.size(); i++)
        fprintf(out, "%s%u,", i % 32 == 0 ? "\n    " : "", bytes[i]);
    fprintf(out, "\n};\n");
}

bool write_font(FILE *out, FT_Library library, const char *face_path, const FontSpec &spec)
{
    FT_Face face;
    if (FT_New_Face(library, face_path, 0, &face)) {
        fprintf(stderr, "pxfontgen: cannot open %s\n", face_path);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, spec.pixels);
    std::vector<Glyph> glyphs(GLYPH_COUNT);
    for (int i = 0; i < GLYPH_COUNT; i++) {
        if (FT_Load_Char(face, FIRST_CHAR + i, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) {
            fprintf(stderr, "pxfontgen: no glyph %d in %s\n", FIRST_CHAR + i, face_path);
            FT_Done_Face(face);
            return false;
        }
        FT_GlyphSlot slot = face->glyph;
        Glyph &g = glyphs[i];
        g.width = slot->bitmap.width;
        g.height = slot->bitmap.rows;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        for (int row = 0; row < g.height; row++) {
            const unsigned char *src = slot->bitmap.buffer + row * slot->bitmap.pitch;
            g.bitmap.insert(g.bitmap.end(), src, src + g.width);
        }
    }
    int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    int descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    int height = static_cast<int>((face->size->metrics.height + 63) >> 6);
    FT_Done_Face(face);

    const int outline = outline_of(spec);
    int size = 64, pages = 0;
    while (!(pack(glyphs, size, outline, &pages) && (pages == 1 || size == MAX_PAGE)))
        size *= 2;
    std::vector<unsigned char> texels(static_cast<size_t>(pages) * size * size);
    for (const Glyph &g : glyphs)
        for (int row = 0; row < g.height; row++)
            memcpy(&texels[(static_cast<size_t>(g.page) * size + g.y + row) * size + g.x], &g.bitmap[row * g.width],
                   g.width);
    const std::vector<unsigned char> edges = grown(texels, pages, size, outline);

    fprintf(out, "\nstatic const pexa_glyph_t glyphs_%s[%d] = {\n", spec.name, GLYPH_COUNT);
    for (const Glyph &g : glyphs)
        fprintf(out, "    {%d, %d, %d, %d, %d, %d, %d, %d},\n", g.page, g.x, g.y, g.width, g.height, g.left, g.top,
                g.advance);
    fprintf(out, "};\n");
    write_bytes(out, "pages", spec.name, texels);
    write_bytes(out, "edges", spec.name, edges);
    fprintf(out,
            "\nconst pexa_font_table_t pexa_font_%s = {\"%s\", %d, %d, %d, %d, %d, %d, %d, glyphs_%s, pages_%s, %d, "
            "edges_%s};\n",
            spec.name, spec.name, height, ascent, descent, FIRST_CHAR, GLYPH_COUNT, size, pages, spec.name, spec.name,
            outline, spec.name);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: pxfontgen out.cpp regular.ttf bold.ttf\n");
        return 2;
    }
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        fprintf(stderr, "pxfontgen: FreeType did not start\n");
        return 1;
    }
    std::string temp = std::string(argv[1]) + ".tmp";
    FILE *out = fopen(temp.c_str(), "w");
    if (!out) {
        fprintf(stderr, "pxfontgen: cannot write %s\n", temp.c_str());
        return 1;
    }
    fprintf(out, "// Generated by pxfontgen from Liberation Sans. Do not edit.\n#include \"pexa/pexa_fonts.h\"\n");
    bool ok = true;
    for (const FontSpec &spec : FONTS)
        ok = ok && write_font(out, library, spec.bold ? argv[3] : argv[2], spec);
    ok = (fclose(out) == 0) && ok;
    FT_Done_FreeType(library);
    if (!ok || rename(temp.c_str(), argv[1]) != 0) {
        remove(temp.c_str());
        fprintf(stderr, "pxfontgen: %s not written\n", argv[1]);
        return 1;
    }
    return 0;
}
