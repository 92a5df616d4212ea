// The table page: rows coming to rest one after another, the best row's colours, the new row's
// highlight after an entry, the page's length and clean-up, damaged and missing pieces.
#include "hstd_test_support.h"
#include "misc.h"
#include "snatt.h"

namespace
{
struct Page : HstdTest {
    static inline intptr_t page_args[3];
    // The page as the state machine or attract starts it, from a process: it runs in the next
    // pass, the page's pass 0.
    static void start(int32_t track, int32_t ticks, int32_t flag)
    {
        page_args[0] = track;
        page_args[1] = ticks;
        page_args[2] = flag;
        qcreate(
            "attract", 0,
            [](intptr_t *) {
                iqcreate("attpage", HSTDPAGE_CLASS, hstdpage_proc, page_args[0], page_args[1], page_args[2], 0);
            },
            0, 0, 0, 0);
        step();
    }
    // Rank, initials and time of row r.
    static std::vector<pexa_string_t *> row(int r)
    {
        std::vector<pexa_string_t *> out;
        for (pexa_string_t *s : strings(HSTDPAGE_TEXT_ID))
            if (s->y == 359 - 35 * r && s->font == pexa_get_font(6))
                out.push_back(s);
        return out;
    }
    static std::vector<float> xs(int r)
    {
        std::vector<float> out;
        for (pexa_string_t *s : row(r))
            out.push_back(s->x);
        return out;
    }
    static std::vector<pexa_sprite_t *> icons()
    {
        std::vector<pexa_sprite_t *> out;
        for (auto *s = static_cast<pexa_sprite_t *>(pexa_get_list(PEXA_LIST_SPRITES)); s; s = s->next)
            if (!s->owner && s->z == 1.001f)
                out.insert(out.begin(), s);
        return out;
    }
    static pexa_string_t *text(const char *t)
    {
        for (pexa_string_t *s : strings(HSTDPAGE_TEXT_ID))
            if (std::strcmp(s->text, t) == 0)
                return s;
        return nullptr;
    }
    static const std::vector<float> REST;
};
const std::vector<float> Page::REST = {63, 78, 138};
} // namespace

TEST_F(Page, AttractPage)
{
    start(0, 600, HSTDPAGE_ATTRACT);
    pexa_string_t *title = text("BLIZZARD In D.C.");
    ASSERT_TRUE(title);
    EXPECT_EQ(std::vector<float>({title->x, title->y}), std::vector<float>({10, 394}));
    EXPECT_EQ(title->color, 0xFFFFFF00u);
    EXPECT_EQ(text("GREAT RACING!"), nullptr);
    for (int r = 0; r < HSTD_ENTRIES; r++) {
        ASSERT_EQ(row(r).size(), 3u) << r;
        EXPECT_EQ(xs(r), std::vector<float>({-577, -562, -502})) << r; // printed, then moved off the screen
    }
    EXPECT_STREQ(row(0)[0]->text, "1)");
    EXPECT_STREQ(row(9)[0]->text, "10)");
    EXPECT_STREQ(row(0)[1]->text, "JDB");
    EXPECT_STREQ(row(0)[2]->text, "1:49.41");
    // One sled and one character icon on each row's line.
    std::vector<pexa_sprite_t *> i = icons();
    ASSERT_EQ(i.size(), 20u);
    EXPECT_EQ(std::vector<float>({i[0]->x, i[0]->y, i[1]->x, i[1]->y}), std::vector<float>({232, 348, 6, 348}));
    EXPECT_STREQ(i[0]->name, "ms_p2.vrk");  // sled 2
    EXPECT_STREQ(i[19]->name, "mh_p2.vrk"); // character 2
    EXPECT_EQ(i[19]->y, 348 - 35 * 9);

    // Row r rests 40 + 10 r passes after the page began; row 0 cycles its colour every pass.
    const uint32_t green[40] = {16,  32,  48,  64,  80,  96,  112, 128, 144, 160, 176, 192, 208, 224,
                                240, 255, 239, 223, 207, 191, 175, 159, 143, 127, 111, 95,  79,  63,
                                50,  66,  82,  98,  114, 130, 146, 162, 178, 194, 210, 226};
    const uint32_t red[40] = {241, 227, 213, 199, 185, 171, 157, 143, 129, 115, 101, 87,  73, 59,
                              50,  64,  78,  92,  106, 120, 134, 148, 155, 141, 127, 113, 99, 85,
                              71,  57,  50,  64,  78,  92,  106, 120, 134, 148, 155, 141};
    std::vector<int> rested(HSTD_ENTRIES, -1);
    for (int pass = 1; pass <= 200; pass++) {
        step();
        for (int r = 0; r < HSTD_ENTRIES; r++)
            if (rested[r] < 0 && xs(r) == REST)
                rested[r] = pass;
        for (pexa_string_t *s : row(0))
            if (pass <= 40) {
                ASSERT_EQ(s->color, 0xFF0000C8u | red[pass - 1] << 16 | green[pass - 1] << 8) << pass;
            }
    }
    EXPECT_EQ(rested, (std::vector<int>{40, 50, 60, 70, 80, 90, 100, 110, 120, 130}));

    // Ticks - 16 of attract's wait, the fade out, and the page goes with all it made.
    step(609 - 200);
    EXPECT_TRUE(existp(HSTDPAGE_CLASS, 0xFFFF));
    step();
    EXPECT_FALSE(existp(HSTDPAGE_CLASS, 0xFFFF));
    EXPECT_TRUE(strings(HSTDPAGE_TEXT_ID).empty());
    EXPECT_TRUE(icons().empty());
    EXPECT_EQ(Geolib_GetTextureContext(), 0u); // no context open
    EXPECT_EQ(pexa_get_list(PEXA_LIST_SPRITES), nullptr); // the backdrop's tiles too
}

// After an entry the new row blinks once it rests (8 passes shown, 8 away), the flag goes, and
// the next page highlights nothing.
TEST_F(Page, AfterEntry)
{
    ASSERT_EQ(hstd_check_for_high_score(100000, 2), 1); // row 7
    hstd_set_page_done(1);
    start(2, 360, HSTDPAGE_AFTER_ENTRY);
    pexa_string_t *great = text("GREAT RACING!");
    ASSERT_TRUE(great);
    EXPECT_EQ(std::vector<float>({great->x, great->y}), std::vector<float>({458, 84}));
    EXPECT_EQ(great->color, 0xFFC0C000u);
    EXPECT_EQ(great->justify, PEXA_JUSTIFY_CENTER);
    step(110); // row 7 rests; its process goes on in the next pass
    EXPECT_EQ(xs(7), REST);
    EXPECT_EQ(hstd_get_page_done(), 1);
    step();
    EXPECT_EQ(hstd_get_page_done(), 0);
    std::string seen;
    for (int pass = 112; pass <= 143; pass++) {
        step();
        seen += xs(7) == REST ? 'o' : xs(7) == std::vector<float>{1000, 1000, 1000} ? '-' : '?';
        EXPECT_EQ(xs(6), REST);
    }
    EXPECT_EQ(seen, "ooooooo--------oooooooo--------o"); // from pass 112
    step(360 + 10 - 143);
    EXPECT_FALSE(existp(HSTDPAGE_CLASS, 0xFFFF));

    start(2, 360, HSTDPAGE_AFTER_ENTRY);
    for (int pass = 1; pass <= 200; pass++) {
        step();
        ASSERT_NE(xs(7), (std::vector<float>{1000, 1000, 1000})) << pass;
    }
}

// Attract's clean-up in the middle of the page: everything the page made goes, and a highlight
// not yet shown is not passed on.
TEST_F(Page, CleanedUpThroughTheHook)
{
    ASSERT_EQ(hstd_check_for_high_score(100000, 2), 1);
    hstd_set_page_done(1);
    start(2, 600, HSTDPAGE_ATTRACT);
    step(50);
    snatt_cleanup();
    step();
    EXPECT_FALSE(existp(HSTDPAGE_CLASS, 0xFFFF));
    EXPECT_TRUE(strings(HSTDPAGE_TEXT_ID).empty());
    EXPECT_TRUE(icons().empty());
    EXPECT_EQ(Geolib_GetTextureContext(), 0u); // no context open
    EXPECT_EQ(pexa_get_list(PEXA_LIST_SPRITES), nullptr);
    EXPECT_EQ(hstd_get_page_done(), 0);
    hstdpage_cleanup(); // twice is harmless
}

TEST_F(Page, TrackOutsideTheTablesEndsAtOnce)
{
    for (int32_t track : {8, -1, 1000}) {
        start(track, 600, HSTDPAGE_ATTRACT);
        EXPECT_FALSE(existp(HSTDPAGE_CLASS, 0xFFFF)) << track;
        EXPECT_EQ(Geolib_GetTextureContext(), 0u) << track;
        EXPECT_TRUE(strings(HSTDPAGE_TEXT_ID).empty()) << track;
    }
}

// A damaged record shows within bounds: three initials, no icon for a sled outside 0..5. With
// no sprites to be had, the rows show without icons.
TEST_F(Page, DamagedAndMissing)
{
    const hstd_entry_t damaged = {{'A', 'B', 'C', 'D'}, -5, 9, 2};
    ASSERT_EQ(set_generic_record(1, 0, &damaged), 0);
    hstd_copy_cmos_to_ram();
    start(1, 600, HSTDPAGE_ATTRACT);
    EXPECT_STREQ(row(0)[1]->text, "ABC");
    EXPECT_STREQ(row(0)[2]->text, "0:00.00");
    std::vector<pexa_sprite_t *> i = icons();
    ASSERT_EQ(i.size(), 19u);
    EXPECT_EQ(std::vector<float>({i[0]->x, i[0]->y}), std::vector<float>({6, 348}));
    hstdpage_cleanup();

    std::vector<pexa_sprite_t *> filler;
    static const sprite_image_t plain = {nullptr, 1, 1, 0, 0, 0, 1, 0, 1};
    while (pexa_sprite_t *s = pexa_create_sprite(&plain, 0, 0, 1.0f, 1))
        filler.push_back(s);
    pexa_delete_sprite(filler.back());
    filler.pop_back();
    CapturedOutput out;
    start(0, 600, HSTDPAGE_ATTRACT);
    EXPECT_NE(out.text().find("ERROR: Couldn't allocate character icon sprite 0\n"), std::string::npos);
    EXPECT_EQ(icons().size(), 1u);
    EXPECT_EQ(row(9).size(), 3u);
    for (pexa_sprite_t *s : filler)
        pexa_delete_sprite(s);
}
