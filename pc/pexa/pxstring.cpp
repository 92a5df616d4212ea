// Strings: a text in a font, laid out as one glyph sprite per character.
#include "pxinternal.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::array<pexa_string_t, PEXA_MAX_STRINGS> strings;
std::array<bool, PEXA_MAX_STRINGS> used;
pexa_string_t *head;

constexpr pexa_text_state_t DEFAULT_STATE = {320, 240, 1.0f, 2, 0xFFFFFFFF, 0xFF000000, PEXA_TEXT_MODE_TRANSPARENT,
                                             PEXA_JUSTIFY_LEFT, 1.0f, 1.0f, 0, 0, 0};
// Settings that the next pxstring_print copies into its string. The setters change only this, so
// strings already printed keep their look until their own fields are edited and pxstring_change is
// called.
pexa_text_state_t state = DEFAULT_STATE;

int slot_of(const pexa_string_t *string)
{
    if (string < strings.data() || string >= strings.data() + PEXA_MAX_STRINGS)
        return -1;
    int slot = static_cast<int>(string - strings.data());
    return used[slot] ? slot : -1;
}

const pexa_glyph_t *glyph_of(const pexa_font_t *font, unsigned char c)
{
    // With first_char 32 and 96 glyphs, 'A' (65) gives index 33, while 200 gives 168 and falls
    // back to index 0, the space. A font that has no space either yields null, and build skips the
    // character.
    int index = c - font->first_char;
    if (index < 0 || index >= font->glyph_count)
        index = ' ' - font->first_char;  // a character the font lacks shows as a space
    return index >= 0 && index < font->glyph_count ? &font->glyphs[index] : nullptr;
}

// Lays the text out again: the old glyphs go, a new one per character comes, in reading
// order, so the string's newest glyph (first in the alpha sprite list) is its last character.
void build(pexa_string_t *s)
{
    // The old sprites go even when the font is gone, so such a string shows nothing. Pointers to
    // the string's former sprites are stale after this.
    pxsprite_delete_owned(s);
    // Callers can edit the text in place before pxstring_change, so it is terminated here before
    // strlen runs.
    s->text[PEXA_STRING_TEXT_SIZE - 1] = 0;
    const pexa_font_t *font = s->font;
    if (!font || !pxfont_live(font))
        return;
    size_t length = strlen(s->text);
    float width = 0;
    // The width is needed before the first glyph is placed. For a width of 100 at x 320 the pen
    // starts at 320 when left, 270 when centred and 220 when right justified.
    for (size_t i = 0; i < length; i++)
        if (const pexa_glyph_t *g = glyph_of(font, static_cast<unsigned char>(s->text[i])))
            width += g->advance * s->w_scale;
    float pen = s->x;
    if (s->justify == PEXA_JUSTIFY_RIGHT)
        pen -= width;
    else if (s->justify == PEXA_JUSTIFY_CENTER)
        pen -= width * 0.5f;
    float baseline = s->y + font->descent * s->h_scale;
    if (s->mode == PEXA_TEXT_MODE_BOX) {
        // The width already contains w_scale, hence x_scale 1, while the height is scaled through
        // y_scale. With anchor_y at minus the height the box rises from y. It is made before the
        // glyphs, so at their equal depth its lower serial puts it behind them, and it joins the
        // plain list, which leaves the order of the alpha list intact.
        sprite_image_t box = {nullptr, width, static_cast<float>(font->height), 0, 0, 0, 1, 0, 1};
        box.anchor_y = -static_cast<float>(font->height);
        if (pexa_sprite_t *b = pxsprite_create(&box, pen, s->y, s->z, s->string_id, false)) {
            b->owner = s;
            b->color = s->bgnd_color;
            b->x_scale = 1.0f;
            b->y_scale = s->h_scale;
        }
    }
    for (size_t i = 0; i < length; i++) {
        const pexa_glyph_t *g = glyph_of(font, static_cast<unsigned char>(s->text[i]));
        if (!g)
            continue;
        pexa_sprite_t *sprite = pxsprite_create_glyph(s, font, g, pen, baseline, s->z, s->string_id);
        // When the sprites run out the string stays, with the characters placed so far.
        if (!sprite)
            return;
        sprite->color = s->color;
        sprite->x_scale = s->w_scale;
        sprite->y_scale = s->h_scale;
        pen += g->advance * s->w_scale;
    }
}

void free_slot(int slot)
{
    pexa_string_t *s = &strings[slot];
    pxsprite_delete_owned(s);
    for (pexa_string_t **link = &head; *link; link = &(*link)->next)
        if (*link == s) {
            *link = s->next;
            break;
        }
    used[slot] = false;
}

}  // namespace

// Leaves the strings' sprites alone; pexa_reset clears those next through pxsprite_reset.
void pxstring_reset()
{
    used.fill(false);
    head = nullptr;
    state = DEFAULT_STATE;
}

void pxstring_set_position(int x, int y, float z)
{
    state.x = x;
    state.y = y;
    state.z = z;
}
void pxstring_set_font(int id) { state.font_id = id; }
void pxstring_set_scale(float x, float y)
{
    state.x_scale = x;
    state.y_scale = y;
}
void pxstring_set_color(uint32_t color) { state.color = color; }
void pxstring_set_bg_color(uint32_t color) { state.bg_color = color; }
void pxstring_set_mode(int mode) { state.mode = mode; }
void pxstring_set_justify(int justify) { state.justify = justify; }
void pxstring_set_flags(int flags) { state.flags = flags; }
void pxstring_set_text_id(int id) { state.text_id = id; }
void pxstring_set_string_id(int id) { state.string_id = id; }
void pxstring_get_state(pexa_text_state_t *out)
{
    if (out)
        *out = state;
}
void pxstring_set_state(const pexa_text_state_t *in)
{
    if (in)
        state = *in;
}

// Text too long for the buffer is cut, and null prints as an empty text. The string is live and
// returned even when build could make no sprites for it, so null means only that the pool is full.
pexa_string_t *pxstring_print(const char *text)
{
    int slot = 0;
    while (slot < PEXA_MAX_STRINGS && used[slot])
        slot++;
    if (slot == PEXA_MAX_STRINGS) {
        px_report("pexa_print_string: all %d strings in use\n", PEXA_MAX_STRINGS);
        return nullptr;
    }
    pexa_string_t *s = &strings[slot];
    *s = pexa_string_t{};
    snprintf(s->text, sizeof s->text, "%s", text ? text : "");
    s->x = static_cast<float>(state.x);
    s->y = static_cast<float>(state.y);
    s->z = state.z;
    s->font = pxfont_get(state.font_id);
    s->justify = state.justify;
    s->w_scale = state.x_scale;
    s->h_scale = state.y_scale;
    s->color = state.color;
    s->bgnd_color = state.bg_color;
    s->mode = state.mode;
    s->flags = state.flags;
    s->id = state.text_id;
    s->string_id = state.string_id;
    used[slot] = true;
    s->next = head;
    head = s;
    build(s);
    return s;
}

pexa_string_t *pxstring_vprintf(const char *format, va_list args)
{
    char text[PEXA_STRING_TEXT_SIZE];
    // The result goes on as plain text, so percent signs in it are not expanded again.
    vsnprintf(text, sizeof text, format ? format : "", args);
    return pxstring_print(text);
}

void pxstring_change(pexa_string_t *string)
{
    if (slot_of(string) < 0) {
        px_report("pexa_change_string: not a live string\n");
        return;
    }
    build(string);
}

void pxstring_delete(pexa_string_t *string)
{
    int slot = slot_of(string);
    if (slot >= 0)
        free_slot(slot);
}

void pxstring_delete_by_id(int id, int mask)
{
    // Matches the id taken from text_id; string_id is what the string's sprites carry.
    for (int slot = 0; slot < PEXA_MAX_STRINGS; slot++)
        if (used[slot] && px_id_match(strings[slot].id, id, mask))
            free_slot(slot);
}

pexa_string_t *pxstring_list() { return head; }
