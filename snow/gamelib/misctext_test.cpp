/*
 * Checks key reading and on-screen text edits against a faked graphics library. Key tests queue
 * window messages in the fake or feed codes to the remote console, then read them back through
 * misc_get_key. Text tests print strings, attach glyph sprites by hand and look at those sprites
 * after an edit, using the fake's count of sprite changes to see which ones were refreshed.
 */
#include <gtest/gtest.h>

#include "misctext.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"

namespace
{
struct Keys : testing::Test {
    void SetUp() override
    {
        vemko_reset();
        pexa_fake_install();
        // Cleared so that a non-zero value afterwards proves that the call under test recorded the
        // thread.
        game_thread_id = 0;
    }
    // Messages are read back in the order they are queued here.
    void window(int type, int code) { pexa_fake.messages.push_back({type, code}); }
};
} // namespace

TEST_F(Keys, NothingWaitingGivesMinusOneAndRecordsTheThread)
{
    EXPECT_EQ(misc_get_key(), -1);
    EXPECT_NE(game_thread_id.load(), 0u);
}

TEST_F(Keys, WindowCharactersAndArrows)
{
    struct Case {
        int type, code, key;
    } cases[] = {
        {PEXA_MSG_CHAR, 'a', 'a'},
        {PEXA_MSG_CHAR, '\r', '\n'},
        {PEXA_MSG_KEYDOWN, PEXA_VK_UP, 0x148},
        {PEXA_MSG_KEYDOWN, PEXA_VK_LEFT, 0x14B},
        {PEXA_MSG_KEYDOWN, PEXA_VK_RIGHT, 0x14D},
        {PEXA_MSG_KEYDOWN, PEXA_VK_DOWN, 0x150},
    };
    // Each case queues one message and reads one key, so nothing is left over for the next case.
    for (const Case &c : cases) {
        window(c.type, c.code);
        EXPECT_EQ(misc_get_key(), c.key) << c.code;
    }
}

TEST_F(Keys, OtherWindowMessagesAreDroppedOnTheWayToTheNextKey)
{
    window(PEXA_MSG_KEYDOWN, 'A'); // a plain key going down: its character message follows
    window(PEXA_MSG_KEYDOWN, 0x70);
    window(PEXA_MSG_CHAR, 'A');
    EXPECT_EQ(misc_get_key(), 'A');
    // The -1 shows that the two key-down messages were used up and not put back.
    EXPECT_EQ(misc_get_key(), -1);
}

TEST_F(Keys, RemoteConsoleComesFirstWithItsPrefixedArrows)
{
    // Queued before any console input, yet it is read last, because the window is looked at only
    // once the console has nothing waiting.
    window(PEXA_MSG_CHAR, 'w');
    vemko_console_feed(0xE0);
    vemko_console_feed(0x48);
    vemko_console_feed('\r'); // the console's keys pass as they are
    EXPECT_EQ(misc_get_key(), 0x148);
    EXPECT_EQ(misc_get_key(), '\r');
    EXPECT_EQ(misc_get_key(), 'w');
}

TEST(TextObjects, MatchExceptDigits)
{
    // The last two pairs put a digit against a letter both ways round, since either side may hold
    // the digit.
    struct Case {
        const char *a, *b;
        int match;
    } cases[] = {
        {"01:59", "12:07", 1}, {"01:59", "01.59", 0}, {"1:59", "01:59", 0}, {"", "", 1},
        {"LAP 1", "LAP 3", 1}, {"LAP 1", "LAPX1", 0}, {"1", "A", 0},        {"A", "1", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(misc_match_except_digits(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST(TextObjects, MoveAndColourTouchOnlyTheStringsOwnSprites)
{
    pexa_fake_install();
    pexa_string_t *s = pexa_print_string("12");
    pexa_string_t *other = pexa_print_string("x");
    s->x = 100, s->y = 200;
    pexa_sprite_t *a = pexa_fake_add_glyph(s, 100, 200);
    pexa_sprite_t *b = pexa_fake_add_glyph(s, 110, 200);
    pexa_sprite_t *c = pexa_fake_add_glyph(other, 5, 5);

    // A shift of -10 in x and +50 in y; the other string's glyph at 5 must not follow.
    misc_move_string(s, 90, 250);
    EXPECT_FLOAT_EQ(a->x, 90);
    EXPECT_FLOAT_EQ(b->x, 100);
    EXPECT_FLOAT_EQ(b->y, 250);
    EXPECT_FLOAT_EQ(c->x, 5);
    EXPECT_FLOAT_EQ(s->x, 90);
    // One refresh for each of the two glyphs the string owns.
    EXPECT_EQ(pexa_fake.sprite_changes, 2);

    misc_set_string_color(s, 0xFF00FF00);
    EXPECT_EQ(a->color, 0xFF00FF00u);
    EXPECT_EQ(s->color, 0xFF00FF00u);
    EXPECT_EQ(c->color, 0u);
    EXPECT_EQ(pexa_fake.sprite_changes, 2); // colour is not refreshed

    // A null string is ignored by both calls.
    misc_move_string(nullptr, 1, 1);
    misc_set_string_color(nullptr, 0);
}

TEST(TextObjects, ChangeDigitsRewritesGlyphsFromTheLastCharacter)
{
    pexa_fake_install();
    // The glyphs need no content, because the test compares only their addresses.
    static pexa_glyph_t glyphs[10];
    pexa_font_t font{};
    // With '0' as the first character a digit is its own index: '6' must select glyphs[6].
    font.first_char = '0';
    font.glyph_count = 10;
    font.glyphs = glyphs;
    pexa_string_t *s = pexa_print_string("1:23");
    s->font = &font;
    pexa_sprite_t *sprites[4];
    for (int i = 0; i < 4; i++) // made left to right: the list holds them last first
        sprites[i] = pexa_fake_add_glyph(s, 10.0f * i, 0);

    misc_change_string_digits(s, "4:56");
    EXPECT_EQ(sprites[3]->glyph, &glyphs[6]);
    EXPECT_EQ(sprites[2]->glyph, &glyphs[5]);
    EXPECT_EQ(sprites[1]->glyph, nullptr); // the colon stays
    EXPECT_EQ(sprites[0]->glyph, &glyphs[4]);
    // Three digits were refreshed; the colon used up its place in the text without a change.
    EXPECT_EQ(pexa_fake.sprite_changes, 3);

    font.glyph_count = 5; // '6' and '5' now lie outside the font
    // The single character pairs with the last sprite. Its index 7 is beyond the 5 glyphs, so the
    // earlier 6 stays and no refresh is counted.
    misc_change_string_digits(s, "7");
    EXPECT_EQ(sprites[3]->glyph, &glyphs[6]);
    EXPECT_EQ(pexa_fake.sprite_changes, 3);
}
