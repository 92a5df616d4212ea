// The table of functions that ordinal 5 gives, and the library's reset and reporting.
#include "pxinternal.h"

#include "os/osdll.h"

#include <cstdarg>
#include <cstdio>

// Takes a printf-style format and writes to stderr. No newline is added, so the format must end
// with one.
void px_report(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

namespace {

// Gives the first entry of the chosen list as an untyped pointer, which the caller must cast to
// the type that matches the kind. Null can mean an empty list as well as an unknown kind.
void *get_list(int kind)
{
    switch (kind) {
    case PEXA_LIST_TEXTURES: return pxtex_list();
    case PEXA_LIST_FONTS: return pxfont_list();
    case PEXA_LIST_SPRITES: return pxsprite_list(false);
    case PEXA_LIST_ALPHA_SPRITES: return pxsprite_list(true);
    case PEXA_LIST_STRINGS: return pxstring_list();
    case PEXA_LIST_DRAW_OBJECTS: return pxdraw_list();
    default: return nullptr;
    }
}

// Glide is initialised again and its texture memory is gone: every object the library held
// would point at it, so an opened library starts empty.
int open_fresh(const pexa_host_options_t *options)
{
    // The reset happens even if pxhost_open then fails; that call's result is passed on unchanged.
    pexa_reset();
    return pxhost_open(options);
}

PexaInterface make_table()
{
    // Value initialisation starts the function pointers as null, so a member that gets no
    // assignment below does not hold garbage.
    PexaInterface t{};
    t.get_version = [] { return PEXA_VERSION; };
    t.get_texture = pxtex_get;
    t.delete_texture = pxtex_delete;
    t.get_message = pxhost_get_message;
    t.select_texture = pxtex_select;
    t.find_texture = pxtex_find;
    t.load_texture = pxtex_load;
    t.texture_memory = pxtex_memory;
    t.delete_textures = pxtex_delete_by_id;  // one function serves both slots
    t.delete_sprites_by_id = pxsprite_delete_by_id;
    t.delete_textures_by_id = pxtex_delete_by_id;
    t.load_font = pxfont_load;
    t.delete_font = pxfont_delete;
    t.get_font = pxfont_get;
    t.get_font_height = pxfont_height;
    // The two creators differ only in the flag they pass, which picks the slot range and with it
    // the list and the blending. The lambdas capture nothing, which is what lets them convert to
    // plain function pointers.
    t.create_sprite = [](const sprite_image_t *image, float x, float y, float z, int id) {
        return pxsprite_create(image, x, y, z, id, false);
    };
    t.create_alpha_sprite = [](const sprite_image_t *image, float x, float y, float z, int id) {
        return pxsprite_create(image, x, y, z, id, true);
    };
    t.hide_sprite = [](pexa_sprite_t *sprite) { pxsprite_set_hidden(sprite, true); };
    t.unhide_sprite = [](pexa_sprite_t *sprite) { pxsprite_set_hidden(sprite, false); };
    t.change_sprite = pxsprite_change;
    t.set_sprite_mode = pxsprite_set_mode;
    t.delete_sprite = pxsprite_delete;
    // One function serves both kinds, since a sprite's slot already tells which list it is in.
    t.delete_alpha_sprite = pxsprite_delete;
    t.set_background_color = pxframe_set_background_color;
    t.set_text_position = pxstring_set_position;
    t.set_text_font = pxstring_set_font;
    t.set_text_scale = pxstring_set_scale;
    t.set_text_color = pxstring_set_color;
    t.set_text_bg_color = pxstring_set_bg_color;
    t.set_text_mode = pxstring_set_mode;
    t.set_text_justify = pxstring_set_justify;
    t.set_text_flags = pxstring_set_flags;
    t.get_text_state = pxstring_get_state;
    t.set_text_state = pxstring_set_state;
    t.set_string_id = pxstring_set_string_id;
    t.set_text_id = pxstring_set_text_id;
    t.text_busy = pxframe_busy;
    t.print_string = pxstring_print;
    t.delete_string = pxstring_delete;
    t.vprintf_string = pxstring_vprintf;
    t.delete_strings_by_id = pxstring_delete_by_id;
    t.change_string = pxstring_change;
    t.add_draw_object = pxdraw_add;
    t.delete_draw_object = pxdraw_delete;
    // The single-id form passes a mask with all bits set.
    t.delete_draw_object_by_id = [](int id) { pxdraw_delete_by_id(id, -1); };
    t.delete_draw_objects_by_id = pxdraw_delete_by_id;
    t.set_draw_enable = pxframe_set_draw_enable;
    t.get_list = get_list;
    t.fade_screen = pxframe_fade;
    t.set_brightness = pxframe_set_brightness;
    t.set_clear_enable = pxframe_set_clear_enable;
    t.set_run_flag = pxframe_set_run_flag;
    t.set_draw_hook = pxframe_set_draw_hook;
    t.set_draw_state = pxframe_set_draw_state;
    t.open = open_fresh;
    t.run_frames = pxframe_run;
    t.write_frame_png = pxhost_write_png;
    t.pump_events = pxhost_pump_events;
    t.set_event_hook = pxhost_set_event_hook;
    t.frame_count = pxframe_count;
    return t;
}

// One table for the whole library, built during static initialisation. pexa_table gives the same
// address each time, so a change made through that pointer is seen by everyone who holds it.
PexaInterface table = make_table();

}  // namespace

PexaInterface *pexa_table() { return &table; }

// Strings, sprites and textures drop their pools here without freeing one another's objects, so
// they have to be reset together: sprites cleared alone would leave their uses counted in the
// textures.
void pexa_reset()
{
    pxframe_reset();
    pxstring_reset();
    pxsprite_reset();
    pxfont_reset();
    pxtex_reset();
    pxdraw_reset();
}

extern "C" OSDLL_EXPORT PexaInterface *osdll_ordinal_5() { return pexa_table(); }
