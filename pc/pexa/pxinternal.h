// Inside the graphics-object library: what its modules share.
#pragma once
#include "pexa/pexa.h"

#include <cstddef>
#include <cstdint>

// Messages of the library go to stderr, each line beginning with the call's name.
void px_report(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Ids match when they agree in every bit of the mask (-1 or 0xFFFF: one exact id).
inline bool px_id_match(int32_t entry, int32_t id, int32_t mask)
{
    return ((static_cast<uint32_t>(entry) ^ static_cast<uint32_t>(id)) & static_cast<uint32_t>(mask) & 0xFFFFu) == 0;
}

// ---- ".vrk" images (pxvrk.cpp) ----

struct pxvrk_image_t {
    uint32_t width, height;
    int32_t format;
    int32_t lod, aspect;  // log2 of the longer side, log2(width / height)
    const uint8_t *texels;
    size_t texel_bytes;
};
// Checks a whole file. False with the reason in `error` when it is not a texture we can use.
bool pxvrk_parse(const uint8_t *data, size_t size, pxvrk_image_t *image, char *error, size_t error_size);
// Texel size of a Glide format we load: 1 or 2 bytes; 0 for one we do not.
int pxvrk_texel_bytes(int32_t format);

// ---- Textures (pxtex.cpp) ----

void pxtex_reset();
pexa_texture_t *pxtex_get(uint32_t handle);
void pxtex_select(uint32_t handle);
pexa_texture_t *pxtex_find(const char *name, int id);
pexa_texture_t *pxtex_load(const char *name, int id, int tmu, int reserved, int clamp_s, int clamp_t, int bilinear_min,
                           int bilinear_mag);
// A texture from texels in memory (font pages); count 1.
pexa_texture_t *pxtex_create(const char *name, int id, int tmu, const pxvrk_image_t &image, int clamp, int bilinear);
void pxtex_add_use(pexa_texture_t *texture);
void pxtex_release(pexa_texture_t *texture);  // one use fewer; freed at none
void pxtex_delete(pexa_texture_t *texture);
void pxtex_delete_by_id(int id, int mask);
void pxtex_memory(int tmu, uint32_t *used, uint32_t *total);
pexa_texture_t *pxtex_list();

// ---- Fonts (pxfont.cpp) ----

void pxfont_reset();
pexa_font_t *pxfont_load(const pexa_font_table_t *table, int id);
void pxfont_delete(int id);
pexa_font_t *pxfont_get(int id);
int pxfont_height(int id);
bool pxfont_live(const pexa_font_t *font);
pexa_font_t *pxfont_list();

// ---- Sprites (pxsprite.cpp) ----

void pxsprite_reset();
pexa_sprite_t *pxsprite_create(const sprite_image_t *image, float x, float y, float z, int id, bool alpha);
// A glyph of a string: an alpha sprite that shows `glyph` of `font`.
pexa_sprite_t *pxsprite_create_glyph(pexa_string_t *owner, const pexa_font_t *font, const pexa_glyph_t *glyph,
                                     float x, float y, float z, int id);
void pxsprite_change(pexa_sprite_t *sprite);
void pxsprite_set_hidden(pexa_sprite_t *sprite, bool hidden);
void pxsprite_set_mode(pexa_sprite_t *sprite, int apply);
void pxsprite_delete(pexa_sprite_t *sprite);
void pxsprite_delete_by_id(int id, int mask);
void pxsprite_delete_owned(const pexa_string_t *owner);
pexa_sprite_t *pxsprite_list(bool alpha);
// Draws every visible sprite of both kinds, farthest (largest z) first.
void pxsprite_draw_all();
// A plain colour over the whole screen, blended by its alpha (after pxsprite_draw_all).
void pxsprite_draw_overlay(uint32_t argb);

// ---- Strings (pxstring.cpp) ----

void pxstring_reset();
void pxstring_set_position(int x, int y, float z);
void pxstring_set_font(int id);
void pxstring_set_scale(float x, float y);
void pxstring_set_color(uint32_t color);
void pxstring_set_bg_color(uint32_t color);
void pxstring_set_mode(int mode);
void pxstring_set_justify(int justify);
void pxstring_set_flags(int flags);
void pxstring_set_text_id(int id);
void pxstring_set_string_id(int id);
void pxstring_get_state(pexa_text_state_t *state);
void pxstring_set_state(const pexa_text_state_t *state);
pexa_string_t *pxstring_print(const char *text);
pexa_string_t *pxstring_vprintf(const char *format, va_list args);
void pxstring_change(pexa_string_t *string);
void pxstring_delete(pexa_string_t *string);
void pxstring_delete_by_id(int id, int mask);
pexa_string_t *pxstring_list();

// ---- Draw list (pxdraw.cpp) ----

void pxdraw_reset();
PexaHandle pxdraw_add(const char *name, uint16_t id, int word, int order, void *data, pexa_draw_func_t func);
void pxdraw_delete(PexaHandle handle);
void pxdraw_delete_by_id(int id, int mask);
// Runs the callbacks of the visible entries once, in draw order.
void pxdraw_run(pexa_draw_hook_t hook);
pexa_draw_object_t *pxdraw_list();

// ---- Frame (pxframe.cpp) ----

void pxframe_reset();
void pxframe_set_draw_enable(int enable);
void pxframe_set_clear_enable(int enable);
void pxframe_set_background_color(uint32_t color);
void pxframe_fade(float level, int frames, int flags);
void pxframe_set_brightness(float level, float scale);
pexa_draw_hook_t pxframe_set_draw_hook(pexa_draw_hook_t hook);
void pxframe_set_draw_state(int flags, int value);
int pxframe_busy();
void pxframe_set_run_flag(int run);
void pxframe_run(int frames);
uint32_t pxframe_count();

// ---- Window and host (pxhost.cpp) ----

int pxhost_open(const pexa_host_options_t *options);
bool pxhost_is_open();
void pxhost_close();
int pxhost_get_message(pexa_message_t *message);
int pxhost_pump_events();
pexa_event_hook_t pxhost_set_event_hook(pexa_event_hook_t hook);
int pxhost_write_png(const char *path);
bool pxhost_quit_requested();

// Everything back to its state at load: pools empty, settings at their defaults.
void pexa_reset();
// The table of this library.
PexaInterface *pexa_table();
