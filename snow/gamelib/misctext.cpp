/*
 * Reads keys from the remote console and the game window as one set of codes, and edits text that
 * is already on screen. A printed string is drawn by separate glyph sprites that point back to it
 * as their owner, so moving, recolouring or changing digits means walking the library's sprite
 * lists and altering the matching sprites in place. The string's own position and colour are
 * updated as well, since the next move is worked out from them.
 */
#include "misctext.h"

#include <cctype>
#include <cstring>
#include <unistd.h>

#include "mainlib.h"
#include "vemko/vemko.h"

// The viewport, set at start-up; text is centred on it.
float screen_width, screen_height;

std::atomic<uint32_t> game_thread_id;

namespace
{
constexpr int CONSOLE_PREFIX = 0xE0; // the next code is an extended key: give it plus 256
constexpr int KEY_EXTENDED = 256;

int window_arrow(int vk)
{
    switch (vk) {
    case PEXA_VK_UP:
        return MISC_KEY_UP;
    case PEXA_VK_LEFT:
        return MISC_KEY_LEFT;
    case PEXA_VK_RIGHT:
        return MISC_KEY_RIGHT;
    case PEXA_VK_DOWN:
        return MISC_KEY_DOWN;
    default:
        return -1;
    }
}

// The cast matters: isdigit is undefined for a negative value, which a plain char above 127 may
// be.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Applies `change` to every sprite and alpha sprite that is a glyph of `string`.
template <typename F> void for_each_owned_sprite(const pexa_string_t *string, F change)
{
    // `change` may alter a sprite but must not unlink it, because the walk reads s->next
    // afterwards.
    for (int kind : {PEXA_LIST_SPRITES, PEXA_LIST_ALPHA_SPRITES})
        for (auto *s = static_cast<pexa_sprite_t *>(pexa_get_list(kind)); s; s = s->next)
            if (s->owner == string)
                change(s);
}
} // namespace

int misc_get_key()
{
    if (RedirectorServerKbhit()) {
        int code = RedirectorServerGetchar();
        if (code != CONSOLE_PREFIX)
            return code;
        // An arrow arrives as two codes: 0xE0 then 0x48 gives 0x148. A failed second read stays -1
        // instead of becoming 255.
        code = RedirectorServerGetchar();
        return code < 0 ? -1 : code + KEY_EXTENDED;
    }
    game_thread_id = static_cast<uint32_t>(gettid());
    pexa_message_t message;
    // Messages that give no key are consumed and dropped, so one call may empty the queue before
    // it returns -1.
    while (pexa_get_message(&message)) {
        if (message.type == PEXA_MSG_CHAR)
            return message.code == '\r' ? '\n' : message.code;
        if (message.type == PEXA_MSG_KEYDOWN && window_arrow(message.code) >= 0)
            return window_arrow(message.code);
    }
    return -1;
}

void misc_move_string(pexa_string_t *string, float x, float y)
{
    if (!string)
        return;
    // Glyphs are shifted by the difference, which keeps their spacing: a move from x 100 to 90
    // takes glyphs at 100 and 110 to 90 and 100.
    float dx = x - string->x, dy = y - string->y;
    for_each_owned_sprite(string, [&](pexa_sprite_t *s) {
        s->x += dx;
        s->y += dy;
        pexa_change_sprite(s);
    });
    string->x = x;
    string->y = y;
}

void misc_set_string_color(pexa_string_t *string, uint32_t color)
{
    if (!string)
        return;
    string->color = color;
    for_each_owned_sprite(string, [&](pexa_sprite_t *s) { s->color = color; });
}

int misc_match_except_digits(const char *a, const char *b)
{
    if (std::strlen(a) != std::strlen(b))
        return 0;
    for (; *a; a++, b++) {
        // A digit matches any other digit and everything else must be equal, so "01:59" matches
        // "12:07" but not "01.59".
        bool same = is_digit(*a) ? is_digit(*b) : *a == *b && !is_digit(*b);
        if (!same)
            return 0;
    }
    return 1;
}

void misc_change_string_digits(pexa_string_t *string, const char *text)
{
    if (!string || !text)
        return;
    const pexa_font_t *font = string->font;
    int left = static_cast<int>(std::strlen(text));
    // The glyph sprites come newest first, so the last character's sprite leads.
    for (auto *s = static_cast<pexa_sprite_t *>(pexa_get_list(PEXA_LIST_ALPHA_SPRITES)); s && left > 0; s = s->next) {
        if (s->owner != string)
            continue;
        // Counts down for every sprite of the string, digit or not, so that characters and sprites
        // stay paired from the right.
        char c = text[--left];
        if (!is_digit(c) || !font)
            continue;
        int glyph = c - font->first_char;
        // A digit the font lacks leaves the sprite showing its old glyph.
        if (glyph < 0 || glyph >= font->glyph_count)
            continue;
        s->font = font;
        s->glyph = &font->glyphs[glyph];
        pexa_change_sprite(s);
    }
}
