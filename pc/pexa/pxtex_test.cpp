/*
 * Drives the texture and font loaders through images that are built in memory, written to disk by
 * pxtest_write and loaded back by name. The checks read both the returned entries and the text the
 * library prints on stderr, so a refusal has to come with its message. Entries are told apart by
 * name and id together, and the tests follow them from loading through lookup to deletion. A
 * deletion is judged by what can still be found afterwards and by where the next texture lands in
 * memory.
 */
#include "pxtest.h"

#include "glide.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Ignores the position and gives one value for the whole image, as the tests look at size, format
// and placement and not at texels.
uint16_t grey(int, int) { return 0x7BEF; }

// Captures what the library says on stderr while it lives.
struct StderrCapture {
    // Googletest allows one stderr capture at a time, so two of these must not be capturing
    // together.
    StderrCapture() { testing::internal::CaptureStderr(); }
    // Reading the text also ends the capture, so it can be called once per object; tests that need
    // the text twice keep it in a string.
    std::string text() { return testing::internal::GetCapturedStderr(); }
};

using Textures = PexaTest;

TEST_F(Textures, LoadFindAndDeleteById)
{
    pxtest_write("Hud.VRK", mkvrk_image(64, 32, GR_TEXFMT_ARGB_4444, grey));
    pexa_texture_t *t = pexa_load_texture("hud.vrk", 1321, 0, 0, 1, 1, 1, 1);  // case ignored on disk
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(t->height, 32);
    EXPECT_EQ(t->format, GR_TEXFMT_ARGB_4444);
    // The level of detail is the log2 of the longer side, 64 giving 6, and the aspect is the
    // difference of the two logs, 6 - 5 = 1.
    EXPECT_EQ(t->large_lod, 6);
    EXPECT_EQ(t->aspect, 1);
    EXPECT_EQ(t->size, grTexCalcMemRequired(6, 6, 1, GR_TEXFMT_ARGB_4444));
    EXPECT_NE(t->handle, 0u);
    EXPECT_EQ(pexa_get_texture(t->handle), t);

    // Found by any case of its name, only under its own id; a second load shares the entry.
    EXPECT_EQ(pexa_find_texture("HUD.vrk", 1321), t);
    EXPECT_EQ(pexa_find_texture("hud.vrk", 1322), nullptr);
    // The entry is shared even though two of the flags differ from those of the first load.
    EXPECT_EQ(pexa_load_texture("HUD.VRK", 1321, 0, 0, 0, 0, 1, 1), t);
    pexa_texture_t *other = pexa_load_texture("hud.vrk", 7, 0, 0, 0, 0, 1, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->start_address, t->start_address);  // its own texture memory

    // The handle is copied before the deletion, because t must not be read once its texture is
    // gone.
    uint32_t stale = t->handle;
    pexa_delete_textures(1321);
    EXPECT_EQ(pexa_find_texture("hud.vrk", 1321), nullptr);
    EXPECT_EQ(pexa_get_texture(stale), nullptr);  // the old handle reaches nothing
    EXPECT_EQ(pexa_find_texture("hud.vrk", 7), other);
    pexa_delete_textures_by_id(7, -1);
    EXPECT_EQ(pexa_get_list(PEXA_LIST_TEXTURES), nullptr);

    // Freed memory is used again.
    pexa_texture_t *again = pexa_load_texture("hud.vrk", 1, 0, 0, 0, 0, 1, 1);
    ASSERT_NE(again, nullptr);
    // With the list empty, the first texture is placed at the very bottom of the first unit again.
    EXPECT_EQ(again->start_address, grTexMinAddress(0));
}

TEST_F(Textures, BadFilesAreRefusedWithAClearMessage)
{
    // The texels take 8 x 8 x 2 = 128 bytes, which is where the 127 and 128 in the message for the
    // shortened file come from.
    std::vector<uint8_t> good = mkvrk_image(8, 8, GR_TEXFMT_RGB_565, grey);
    // Returns a copy of the good file with one little-endian header word replaced, so that each
    // such case breaks a single field. The offsets match those read by pxvrk_parse: 0 magic, 4
    // version, 16 width, 20 height, 36 format.
    auto with = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; i++)
            b[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    // The cases sit close to the limits: 39 bytes is one short of a header, and 128x8 is a ratio
    // of 16:1 where 8:1 is the most allowed.
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *message;
    } cases[] = {
        {"empty.vrk", {}, "too short for a header"},
        {"header.vrk", std::vector<uint8_t>(good.begin(), good.begin() + 39), "too short for a header"},
        {"short.vrk", std::vector<uint8_t>(good.begin(), good.end() - 1), "file too short (127 bytes of texels, 128 needed)"},
        {"magic.vrk", with(0, 0x12345678), "bad magic"},
        {"version.vrk", with(4, 2), "version 2 not supported"},
        {"odd.vrk", with(16, 12), "size 12x8"},
        {"huge.vrk", with(20, 0x80000000u), "size 8x2147483648"},
        {"ratio.vrk", with(16, 128), "size 128x8"},
        {"zero.vrk", with(16, 0), "size 0x8"},
        {"format.vrk", with(36, GR_TEXFMT_P_8), "texel format 5 not supported"},
    };
    for (const auto &c : cases) {
        pxtest_write(c.name, c.bytes);
        // The capture starts after the file is written and ends within the same pass, so the text
        // belongs to this one load.
        StderrCapture err;
        EXPECT_EQ(pexa_load_texture(c.name, 1, 0, 0, 0, 0, 1, 1), nullptr) << c.name;
        std::string text = err.text();
        EXPECT_NE(text.find(std::string(c.name) + ": "), std::string::npos) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
    }
    StderrCapture err;
    EXPECT_EQ(pexa_load_texture("missing.vrk", 1, 0, 0, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(err.text(), "pexa_load_texture: texture file missing.vrk not found\n");
    // None of the refused loads may leave an entry behind.
    EXPECT_EQ(pexa_get_list(PEXA_LIST_TEXTURES), nullptr);
}

TEST_F(Textures, FullTextureMemoryAndPoolAreRefused)
{
    pxtest_write("big.vrk", mkvrk_image(256, 256, GR_TEXFMT_RGB_565, grey));
    int loaded = 0;
    StderrCapture err;
    // The counter doubles as the id, so each pass makes a new entry where a repeated id would
    // share the old one. The bound of 1000 ends the loop should memory never fill up.
    while (pexa_load_texture("big.vrk", loaded, 0, 0, 0, 0, 1, 1) && loaded < 1000)
        loaded++;
    // 128 KB each in two units of 4 MB.
    EXPECT_EQ(loaded, 2 * static_cast<int>((grTexMaxAddress(0) - grTexMinAddress(0)) / (256 * 256 * 2)));
    EXPECT_NE(err.text().find("out of texture memory"), std::string::npos);
}

TEST_F(Textures, FontsLoadFromTheCompiledTablesAndBadTablesAreRefused)
{
    pexa_font_t *font = pexa_load_font(&pexa_font_HT18, 6);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(pexa_get_font(6), font);
    EXPECT_EQ(pexa_get_font_height(6), pexa_font_HT18.height);
    EXPECT_EQ(font->first_char, 32);
    EXPECT_EQ(pexa_get_font(5), nullptr);
    EXPECT_EQ(pexa_get_font_height(5), 0);

    // This copies the table but not the glyphs, which are still those of the good font; cases that
    // spoil a glyph therefore bring their own array.
    pexa_font_table_t bad = pexa_font_HT18;
    bad.page_size = 300;
    StderrCapture err;
    EXPECT_EQ(pexa_load_font(&bad, 7), nullptr);
    EXPECT_EQ(pexa_load_font(&pexa_font_HT18, 10), nullptr);
    EXPECT_EQ(pexa_load_font(nullptr, 7), nullptr);
    std::vector<pexa_glyph_t> glyphs(pexa_font_HT18.glyphs, pexa_font_HT18.glyphs + pexa_font_HT18.glyph_count);
    // The right edge comes to 250 + 20 = 270, which is past the page.
    glyphs[3].x = 250;
    glyphs[3].width = 20;
    // Starting from the good table again removes the previous damage, so each refusal has a single
    // cause.
    bad = pexa_font_HT18;
    bad.glyphs = glyphs.data();
    EXPECT_EQ(pexa_load_font(&bad, 7), nullptr);
    // The outline grows each glyph's box: it must stay on the page, and within its margin.
    std::vector<pexa_glyph_t> edged(pexa_font_HT18.glyphs, pexa_font_HT18.glyphs + pexa_font_HT18.glyph_count);
    // Growing the box by the outline moves its left edge to -1, just off the page.
    edged[5].x = static_cast<uint16_t>(pexa_font_HT18.outline - 1);
    bad = pexa_font_HT18;
    bad.glyphs = edged.data();
    EXPECT_EQ(pexa_load_font(&bad, 7), nullptr);
    bad = pexa_font_HT18;
    bad.outline = 9;
    EXPECT_EQ(pexa_load_font(&bad, 7), nullptr);
    const std::string text = err.text();
    EXPECT_NE(text.find("glyph 3 lies outside its page"), std::string::npos);
    EXPECT_NE(text.find("glyph 5 lies outside its page"), std::string::npos);
    EXPECT_NE(text.find("outline of 9 not supported"), std::string::npos);

    pexa_delete_font(6);
    EXPECT_EQ(pexa_get_font(6), nullptr);
    EXPECT_EQ(pexa_get_list(PEXA_LIST_TEXTURES), nullptr);  // its pages went with it
}

}  // namespace
