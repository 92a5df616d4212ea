/*
 * Answers the graphics library's calls from memory, so that a test can look at what the code under
 * test asked for. Text setters store into `pexa_fake.text`, and a later print copies those
 * settings into a new string record. Records live in deques, while `next` chains say which are
 * live, so deleting only unlinks. Many calls also add a line to `pexa_fake.calls`.
 * pexa_fake_install comes first: it empties this state, fills the table and points
 * `pexa_interface` at it.
 */
#include "pexa_fake.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>

PexaFake pexa_fake;

namespace
{
PexaInterface table;
// Deques, because emplace_back leaves existing elements where they are: the chains and the callers
// hold raw pointers to them. An unlinked record stays allocated until the next install.
std::deque<pexa_string_t> strings;
std::deque<pexa_sprite_t> sprites;
// Each creation pushes at the head, so a walk meets the newest record first.
pexa_string_t *string_head;
pexa_sprite_t *alpha_head, *sprite_head;

void log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void log(const char *fmt, ...)
{
    // A longer line is cut to 255 characters before it is recorded.
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    pexa_fake.calls.push_back(text);
}

int get_message(pexa_message_t *m)
{
    // One message goes out per call; with none left the answer is 0 and `*m` is not written.
    if (pexa_fake.messages.empty())
        return 0;
    *m = pexa_fake.messages.front();
    pexa_fake.messages.erase(pexa_fake.messages.begin());
    return 1;
}

// The record type behind the pointer depends on `kind`, so the caller must cast to match. An empty
// list and an unknown kind both give null.
void *get_list(int kind)
{
    switch (kind) {
    case PEXA_LIST_STRINGS:
        return string_head;
    case PEXA_LIST_ALPHA_SPRITES:
        return alpha_head;
    case PEXA_LIST_SPRITES:
        return sprite_head;
    default:
        return nullptr;
    }
}

pexa_string_t *print_string(const char *text)
{
    pexa_string_t &s = strings.emplace_back();
    std::snprintf(s.text, sizeof s.text, "%s", text);
    // The settings are copied at the time of the print, so changing the text state afterwards does
    // not alter strings already made.
    s.x = static_cast<float>(pexa_fake.text.x);
    s.y = static_cast<float>(pexa_fake.text.y);
    s.id = pexa_fake.text.text_id;
    s.color = pexa_fake.text.color;
    s.w_scale = pexa_fake.text.x_scale;
    s.h_scale = pexa_fake.text.y_scale;
    s.next = string_head;
    string_head = &s;
    log("print %s at %d,%d", text, pexa_fake.text.x, pexa_fake.text.y);
    return &s;
}

// A string already gone is left alone, as the library does.
void delete_string(pexa_string_t *string)
{
    // `p` points at the link that leads to the record, so removing the head needs no case of its
    // own.
    for (pexa_string_t **p = &string_head; *p; p = &(*p)->next)
        if (*p == string) {
            // Logged only on a match: deleting the same string twice leaves one line.
            log("delete %s", string->text);
            *p = string->next;
            return;
        }
}

// Only the bits in the mask are compared: id 0x12 with mask 0xF0 removes strings 0x10 and 0x1F but
// keeps 0x20, and mask 0 removes them all. The call is logged once, whether or not anything
// matches.
void delete_strings_by_id(int id, int mask)
{
    log("delete strings %d %d", id, mask);
    // After a removal `p` stays put, since its link now leads to the next record; advancing as
    // well would skip the second of two neighbouring matches.
    for (pexa_string_t **p = &string_head; *p;)
        if (((*p)->id & mask) == (id & mask))
            *p = (*p)->next;
        else
            p = &(*p)->next;
}

// Makes the record for both kinds of sprite; `head` picks the list it joins. The image is copied,
// so the caller's need not outlive the call.
pexa_sprite_t *new_sprite(pexa_sprite_t **head, const sprite_image_t *image, float x, float y, float z, int id)
{
    // A refused sprite leaves no record behind, and its list is unchanged.
    if (pexa_fake.failing_sprite == image->texture_name)
        return nullptr;
    pexa_sprite_t &s = sprites.emplace_back();
    s.x = x;
    s.y = y;
    s.z = z;
    s.x_scale = s.y_scale = 1.0f;
    s.color = 0xFFFFFFFF;
    s.id = id;
    s.image = *image;
    std::snprintf(s.name, sizeof s.name, "%s", image->texture_name);
    s.next = *head;
    *head = &s;
    return &s;
}

pexa_sprite_t *create_sprite(const sprite_image_t *image, float x, float y, float z, int id)
{
    // Logged before the sprite is made, so that an attempt refused through `failing_sprite` still
    // shows in the calls.
    log("sprite %s at %.0f,%.0f %.3f id %d", image->texture_name, static_cast<double>(x), static_cast<double>(y),
        static_cast<double>(z), id);
    return new_sprite(&sprite_head, image, x, y, z, id);
}

pexa_sprite_t *create_alpha_sprite(const sprite_image_t *image, float x, float y, float z, int id)
{
    log("alpha sprite %s at %.0f,%.0f %.3f id %d", image->texture_name, static_cast<double>(x),
        static_cast<double>(y), static_cast<double>(z), id);
    return new_sprite(&alpha_head, image, x, y, z, id);
}

// `what` is only the word used in the log. A sprite that is not on the given list changes nothing
// and logs nothing, so an alpha sprite passed to delete_sprite stays.
void unlink_sprite(pexa_sprite_t **head, pexa_sprite_t *sprite, const char *what)
{
    for (pexa_sprite_t **p = head; *p; p = &(*p)->next)
        if (*p == sprite) {
            log("delete %s %s", what, sprite->name);
            *p = sprite->next;
            return;
        }
}

void delete_sprite(pexa_sprite_t *sprite) { unlink_sprite(&sprite_head, sprite, "sprite"); }

// Works on the plain sprites alone, with the same mask rule as delete_strings_by_id; alpha sprites
// are untouched.
void delete_sprites_by_id(int id, int mask)
{
    log("delete sprites %d %d", id, mask);
    for (pexa_sprite_t **p = &sprite_head; *p;)
        if (((*p)->id & mask) == (id & mask))
            *p = (*p)->next;
        else
            p = &(*p)->next;
}

// One font record per id, so that a string's font tells which it is.
pexa_font_t *get_font(int id)
{
    static pexa_font_t fonts[16];
    // The mask keeps the index within the 16 records; ids 16 apart, such as 3 and 19, share one.
    return &fonts[id & 15];
}

pexa_draw_hook_t set_draw_hook(pexa_draw_hook_t hook)
{
    // The earlier hook is returned so that the caller can put it back or call on to it.
    pexa_draw_hook_t previous = pexa_fake.draw_hook;
    pexa_fake.draw_hook = hook;
    return previous;
}

void texture_memory(int, uint32_t *used, uint32_t *total) { *used = *total = 0; }

pexa_font_t *load_font(const pexa_font_table_t *, int id)
{
    static pexa_font_t font;
    log("load font %d", id);
    // The load is logged even when it is made to fail; every other id gets the same shared record.
    return id == pexa_fake.failing_font ? nullptr : &font;
}

pexa_texture_t *load_texture(const char *name, int id, int, int, int, int, int, int)
{
    // Each load succeeds with this one record, so the name and id can be told only from the log.
    static pexa_texture_t texture;
    log("load texture %s %d", name, id);
    return &texture;
}
} // namespace

void pexa_fake_install()
{
    // Puts the failure settings, font height and queued messages back to their defaults too, so a
    // test must set them after the install.
    pexa_fake = PexaFake{};
    // This frees the records, so pointers kept from before the install are no longer valid and the
    // heads below must be reset with them.
    strings.clear();
    sprites.clear();
    string_head = nullptr;
    alpha_head = nullptr;
    sprite_head = nullptr;
    table = PexaInterface{};
    table.get_message = get_message;
    table.get_list = get_list;
    table.texture_memory = texture_memory;
    // Counted rather than logged, so these calls add no lines to the recorded ones.
    table.change_sprite = [](pexa_sprite_t *) { pexa_fake.sprite_changes++; };
    table.set_text_font = [](int id) { pexa_fake.text.font_id = id, log("font %d", id); };
    table.set_text_justify = [](int j) { pexa_fake.text.justify = j, log("justify %d", j); };
    table.set_text_mode = [](int m) { pexa_fake.text.mode = m, log("mode %d", m); };
    table.set_text_bg_color = [](uint32_t c) { pexa_fake.text.bg_color = c, log("bg %08X", c); };
    table.set_text_color = [](uint32_t c) { pexa_fake.text.color = c, log("color %08X", c); };
    table.set_text_id = [](int id) { pexa_fake.text.text_id = id, log("id %d", id); };
    table.set_text_position = [](int x, int y, float z) {
        pexa_fake.text.x = x, pexa_fake.text.y = y, pexa_fake.text.z = z;
        log("position %d %d %.1f", x, y, static_cast<double>(z));
    };
    table.set_text_scale = [](float x, float y) {
        pexa_fake.text.x_scale = x, pexa_fake.text.y_scale = y;
        log("scale %.3f %.3f", static_cast<double>(x), static_cast<double>(y));
    };
    table.create_sprite = create_sprite;
    table.delete_sprite = delete_sprite;
    table.create_alpha_sprite = create_alpha_sprite;
    table.delete_alpha_sprite = [](pexa_sprite_t *sprite) { unlink_sprite(&alpha_head, sprite, "alpha sprite"); };
    table.delete_sprites_by_id = delete_sprites_by_id;
    table.set_sprite_mode = [](pexa_sprite_t *sprite, int apply) { log("sprite mode %s %d", sprite->name, apply); };
    table.get_font = get_font;
    // Read at each call, so a test may change the height after the install.
    table.get_font_height = [](int) { return pexa_fake.font_height; };
    table.print_string = print_string;
    table.change_string = [](pexa_string_t *s) { log("change %s", s->text); };
    table.delete_strings_by_id = delete_strings_by_id;
    table.set_draw_hook = set_draw_hook;
    table.load_font = load_font;
    table.load_texture = load_texture;
    table.set_background_color = [](uint32_t c) { log("background %08X", c); };
    table.set_draw_enable = [](int on) { log("draw enable %d", on); };
    table.set_run_flag = [](int on) { log("run flag %d", on); };
    table.fade_screen = [](float level, int frames, int flags) { log("fade %.1f %d %d", level, frames, flags); };
    table.delete_textures_by_id = [](int id, int mask) { log("delete textures %d %d", id, mask); };
    table.set_string_id = [](int id) { pexa_fake.text.string_id = id, log("string id %d", id); };
    table.set_text_flags = [](int f) { pexa_fake.text.flags = f, log("flags %d", f); };
    table.text_busy = [] { return pexa_fake.text_busy; };
    // Formats the text and prints it through print_string, so it takes the current text settings
    // and is logged as an ordinary "print" line.
    table.vprintf_string = [](const char *format, va_list args) {
        char text[PEXA_STRING_TEXT_SIZE];
        std::vsnprintf(text, sizeof text, format, args);
        return print_string(text);
    };
    table.delete_string = delete_string;
    table.delete_font = [](int id) { log("delete font %d", id); };
    // Draw-list entries (the sled models' set-up adds and removes them) are not logged.
    table.add_draw_object = [](const char *, uint16_t, int, int, void *, pexa_draw_func_t) {
        // Handles count up from 1, so they differ from each other and from null; they are numbers
        // and must not be dereferenced.
        return reinterpret_cast<PexaHandle>(static_cast<intptr_t>(++pexa_fake.draw_objects));
    };
    table.delete_draw_object = [](PexaHandle) {};
    pexa_interface = &table;
}

pexa_sprite_t *pexa_fake_add_glyph(pexa_string_t *string, float x, float y)
{
    // Shares the deque of the library-made sprites, so the pointer stays valid until the next
    // install. `owner` is what ties the glyph to its string; nothing is logged.
    pexa_sprite_t &s = sprites.emplace_back();
    s.x = x;
    s.y = y;
    s.owner = string;
    s.next = alpha_head;
    alpha_head = &s;
    return &s;
}

pexa_string_t *pexa_fake_strings() { return string_head; }

pexa_sprite_t *pexa_fake_sprites() { return sprite_head; }

// A draw hook must have been set first, as the pointer is called without a check. The object lives
// on this function's stack, so the hook must not keep its address.
void pexa_fake_draw_frame(const char *name)
{
    pexa_draw_object_t object{};
    std::snprintf(object.name, sizeof object.name, "%s", name);
    pexa_fake.draw_hook(0, nullptr);
    pexa_fake.draw_hook(0, &object);
    pexa_fake.draw_hook(1, nullptr);
}
