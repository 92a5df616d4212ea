// The graphics-object library as the game calls it: textures, fonts, sprites, strings, the draw
// list and the frame. The game loads the library by name and calls it only through the table
// that its ordinal 5 gives (held in `pexa_interface`); the inline wrappers below name the calls.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

constexpr int PEXA_VERSION = 1;

// Pool limits.
constexpr int PEXA_MAX_TEXTURES = 1024;
constexpr int PEXA_MAX_FONTS = 10;  // ids 0..9; the game uses 2..9
constexpr int PEXA_MAX_SPRITES = 1024;
constexpr int PEXA_MAX_ALPHA_SPRITES = 8192;  // string glyphs are alpha sprites
constexpr int PEXA_MAX_STRINGS = 512;
constexpr int PEXA_MAX_DRAW_OBJECTS = 1024;

constexpr int PEXA_TEXTURE_NAME_SIZE = 32;
constexpr int PEXA_DRAW_NAME_SIZE = 16;
constexpr int PEXA_STRING_TEXT_SIZE = 128;  // with the terminating NUL; a longer text is cut

// Opaque handle of a draw-list entry: a slot and a generation, so a stale handle is harmless.
typedef void *PexaHandle;

// ---- Textures ---------------------------------------------------------------------------

// A loaded texture. The game reads these fields; `handle` is the 32-bit word that polygons
// and draw states keep and that `pexa_select_texture` takes (0 is never a texture).
struct pexa_texture_t {
    pexa_texture_t *next;  // list kind 0, newest first
    char name[PEXA_TEXTURE_NAME_SIZE];
    uint16_t id;     // the texture id (texture context) it was loaded under
    int16_t count;   // loads and sprites that use it
    uint32_t size;   // bytes of texture memory
    uint32_t handle;
    int32_t format;  // Glide texture format code
    int32_t tmu;     // texture unit
    uint32_t start_address;
    int32_t large_lod;  // log2 of the longer side
    int32_t small_lod;  // no mipmaps: equal to large_lod
    int32_t aspect;     // log2(width / height)
    int32_t width, height;
    int32_t clamp_s, clamp_t;  // 1 clamps, 0 wraps
    int32_t bilinear;          // 1 filters, 0 point-samples
};

// ".vrk" images: little-endian words; bytes 0-3 the magic "VRK1", 4-7 the version (1),
// 16 the width, 20 the height, 36 the Glide format, texels row-major from byte 40.
constexpr uint32_t PEXA_VRK_MAGIC = 0x314B5256;  // "VRK1"
constexpr uint32_t PEXA_VRK_VERSION = 1;
constexpr int PEXA_VRK_HEADER_SIZE = 40;

// ---- Fonts ------------------------------------------------------------------------------

// One glyph of a font table: its place in an alpha page and its metrics (y up from the baseline).
struct pexa_glyph_t {
    uint16_t page;
    uint16_t x, y;           // top-left texel in the page
    uint16_t width, height;  // bitmap size; 0 for an empty glyph
    int16_t left;            // from the pen to the bitmap's left edge
    int16_t top;             // from the baseline up to the bitmap's top edge
    int16_t advance;         // pen step
};

// A font as compiled into the game: 8-bit coverage pages, the glyph table and the outline: a
// second plane of the coverage grown by `outline` pixels round each glyph (in the glyph's margin
// on its page), drawn dark under the letter. No outline plane: the letters alone.
struct pexa_font_table_t {
    const char *name;
    int16_t height;   // line pitch
    int16_t ascent;   // baseline to the top of the line
    int16_t descent;  // baseline down to the bottom of the line (positive)
    int16_t first_char;
    int16_t glyph_count;
    int16_t page_size;  // pages are square, a power of two up to 256
    int16_t page_count;
    const pexa_glyph_t *glyphs;
    const uint8_t *pages;  // page_count * page_size * page_size coverage bytes
    int16_t outline;        // pixels round each glyph's box
    const uint8_t *edges;   // as `pages`, the coverage grown by the outline, or 0
};

// A loaded font: what `pexa_get_font` gives and what a string's `font` holds.
struct pexa_font_t {
    pexa_font_t *next;  // list kind 2
    int32_t id;
    const char *name;
    int32_t height, ascent, descent;
    int32_t first_char;
    int32_t glyph_count;
    const pexa_glyph_t *glyphs;
    int32_t page_count;
    int32_t page_size;
    pexa_texture_t *pages[8];
    int32_t outline; // a glyph's sprite shows its box grown by this much
};
constexpr int PEXA_FONT_MAX_PAGES = 8;

// ---- Sprites ----------------------------------------------------------------------------

// The image a sprite shows: a texture (loaded under the sprite's id when it is not loaded yet),
// its size on screen, the anchor (the image point placed at the sprite's position and about
// which it turns; y negative, measured down from the top edge) and the texture coordinates.
struct sprite_image_t {
    const char *texture_name;
    float width, height;
    float anchor_x, anchor_y;
    float s0, s1, t0, t1;
};

// Sprite mode word bits, applied by `pexa_set_sprite_mode`.
constexpr uint32_t PEXA_SPRITE_MODE_POINT = 0x20;  // point-sampled and clamped: tiles meet exactly
// Sprite flag bits.
constexpr uint8_t PEXA_SPRITE_HIDDEN = 0x01;

struct pexa_string_t;

// A sprite: the game writes x .. flags and applies them with `pexa_change_sprite`.
// Screen pixels, x from the left, y up from the bottom; the smaller z lies in front.
struct pexa_sprite_t {
    pexa_sprite_t *next;  // list kind 4 or 5, newest first
    float x, y, z;
    float x_scale, y_scale;
    float rotation;  // radians, counter-clockwise
    uint32_t color;  // 0xAARRGGBB, multiplies the texture
    uint32_t mode;   // PEXA_SPRITE_MODE_*
    uint8_t flags;   // PEXA_SPRITE_*
    int32_t id;
    char name[PEXA_TEXTURE_NAME_SIZE];  // the texture's name
    sprite_image_t image;               // a copy of the image it was made from
    pexa_string_t *owner;               // the string whose glyph it is, or 0
    const pexa_font_t *font;            // with `glyph`: the glyph it shows instead of the image
    const pexa_glyph_t *glyph;
};

// ---- Strings ----------------------------------------------------------------------------

constexpr int PEXA_JUSTIFY_LEFT = 8;
constexpr int PEXA_JUSTIFY_RIGHT = 9;
constexpr int PEXA_JUSTIFY_CENTER = 10;
// Text mode 0 draws a box of the background colour behind the text; 1 leaves it transparent.
constexpr int PEXA_TEXT_MODE_BOX = 0;
constexpr int PEXA_TEXT_MODE_TRANSPARENT = 1;

// A string: one alpha sprite per character. The game may write text .. string_id and
// rebuild with `pexa_change_string`. x, y: the justification point on the bottom of the line.
struct pexa_string_t {
    pexa_string_t *next;  // list kind 8, newest first
    char text[PEXA_STRING_TEXT_SIZE];
    float x, y, z;
    const pexa_font_t *font;
    int32_t justify;
    float h_scale, w_scale;
    uint32_t color, bgnd_color;
    int32_t mode, flags;
    int32_t id;         // the text id: `pexa_delete_strings_by_id` matches it
    int32_t string_id;  // the id its glyph sprites carry
};

// The sticky settings that the next printed string takes.
struct pexa_text_state_t {
    int32_t x, y;
    float z;
    int32_t font_id;
    uint32_t color, bg_color;
    int32_t mode, justify;
    float x_scale, y_scale;
    int32_t flags;
    int32_t text_id, string_id;
};

// ---- Draw list --------------------------------------------------------------------------

typedef void (*pexa_draw_func_t)(void *data);

constexpr int32_t PEXA_DRAW_HIDDEN = 0x01;  // bit of `word`: the entry is skipped

// A draw-list entry (list kind 10, in draw order). Callbacks run once per drawn frame in
// rising `order`, entries of equal order in the order they were added.
struct pexa_draw_object_t {
    pexa_draw_object_t *next;
    char name[PEXA_DRAW_NAME_SIZE];
    uint16_t id;
    int32_t word;  // PEXA_DRAW_* flags; the caller may change them
    int32_t order;
    void *data;
    pexa_draw_func_t func;
    PexaHandle handle;
    uint32_t word8, word9;  // the caller's: zero when the entry is made, never read here
};

// Called with phase 0 and 0 before a frame's drawing, with phase 0 and the entry before each
// draw-list callback, and with phase 1 and 0 after the frame's drawing.
typedef void (*pexa_draw_hook_t)(int phase, pexa_draw_object_t *object);

// List kinds of `pexa_get_list`.
constexpr int PEXA_LIST_TEXTURES = 0;
constexpr int PEXA_LIST_FONTS = 2;
constexpr int PEXA_LIST_SPRITES = 4;
constexpr int PEXA_LIST_ALPHA_SPRITES = 5;
constexpr int PEXA_LIST_STRINGS = 8;
constexpr int PEXA_LIST_DRAW_OBJECTS = 10;

// ---- Window and host --------------------------------------------------------------------

// A window message for the game thread: a typed character or a key going down.
constexpr int PEXA_MSG_CHAR = 1;
constexpr int PEXA_MSG_KEYDOWN = 2;
constexpr int PEXA_VK_LEFT = 0x25;
constexpr int PEXA_VK_UP = 0x26;
constexpr int PEXA_VK_RIGHT = 0x27;
constexpr int PEXA_VK_DOWN = 0x28;
struct pexa_message_t {
    int32_t type;  // PEXA_MSG_*
    int32_t code;  // the character, or PEXA_VK_* / the key's own code
};

struct pexa_host_options_t {
    int headless;    // no window (also chosen when there is no display)
    int fullscreen;
    int scale;       // window size in multiples of 640x480
};

// Gets every window event (an SDL_Event) on the thread that pumps them.
typedef void (*pexa_event_hook_t)(const void *sdl_event);

// ---- The table --------------------------------------------------------------------------

// Slot numbers are fixed: the game calls by slot. Empty slots are reserved.
struct PexaInterface {
    int (*get_version)();                                        // 0
    pexa_texture_t *(*get_texture)(uint32_t handle);             // 1: the entry of a handle, or 0
    void (*delete_texture)(pexa_texture_t *texture);             // 2
    int (*get_message)(pexa_message_t *message);                 // 3: 1 and the next message, or 0
    void (*select_texture)(uint32_t handle);                     // 4
    pexa_texture_t *(*find_texture)(const char *name, int id);   // 5
    pexa_texture_t *(*load_texture)(const char *name, int id, int tmu, int reserved, int clamp_s, int clamp_t,
                                    int bilinear_min, int bilinear_mag);  // 6
    void (*texture_memory)(int tmu, uint32_t *used, uint32_t *total);     // 7
    void *reserved_8[10];                                        // 8-17
    void (*delete_textures)(int id, int mask);                   // 18
    void (*delete_sprites_by_id)(int id, int mask);              // 19
    void (*delete_textures_by_id)(int id, int mask);             // 20
    void *reserved_21[2];                                        // 21-22
    pexa_font_t *(*load_font)(const pexa_font_table_t *table, int id);  // 23
    void (*delete_font)(int id);                                 // 24
    pexa_font_t *(*get_font)(int id);                            // 25
    int (*get_font_height)(int id);                              // 26
    void *reserved_27[3];                                        // 27-29
    pexa_sprite_t *(*create_sprite)(const sprite_image_t *image, float x, float y, float z, int id);        // 30
    pexa_sprite_t *(*create_alpha_sprite)(const sprite_image_t *image, float x, float y, float z, int id);  // 31
    void (*hide_sprite)(pexa_sprite_t *sprite);                  // 32
    void (*unhide_sprite)(pexa_sprite_t *sprite);                // 33
    void (*change_sprite)(pexa_sprite_t *sprite);                // 34
    void (*set_sprite_mode)(pexa_sprite_t *sprite, int apply);   // 35
    void *reserved_36[4];                                        // 36-39
    void (*delete_sprite)(pexa_sprite_t *sprite);                // 40
    void (*delete_alpha_sprite)(pexa_sprite_t *sprite);          // 41
    void *reserved_42[17];                                       // 42-58
    void (*set_background_color)(uint32_t color);                // 59
    void *reserved_60[12];                                       // 60-71
    void (*set_text_position)(int x, int y, float z);            // 72
    void (*set_text_font)(int id);                               // 73
    void (*set_text_scale)(float x, float y);                    // 74
    void (*set_text_color)(uint32_t color);                      // 75
    void (*set_text_bg_color)(uint32_t color);                   // 76
    void (*set_text_mode)(int mode);                             // 77
    void (*set_text_justify)(int justify);                       // 78
    void (*set_text_flags)(int flags);                           // 79
    void (*get_text_state)(pexa_text_state_t *state);            // 80
    void (*set_text_state)(const pexa_text_state_t *state);      // 81
    void (*set_string_id)(int id);                               // 82
    void (*set_text_id)(int id);                                 // 83
    int (*text_busy)();                                          // 84
    pexa_string_t *(*print_string)(const char *text);            // 85
    void (*delete_string)(pexa_string_t *string);                // 86
    pexa_string_t *(*vprintf_string)(const char *format, va_list args);  // 87
    void (*delete_strings_by_id)(int id, int mask);              // 88
    void (*change_string)(pexa_string_t *string);                // 89
    void *reserved_90[3];                                        // 90-92
    PexaHandle (*add_draw_object)(const char *name, uint16_t id, int word, int order, void *data,
                                  pexa_draw_func_t func);        // 93
    void (*delete_draw_object)(PexaHandle handle);               // 94
    void (*delete_draw_object_by_id)(int id);                    // 95
    void (*delete_draw_objects_by_id)(int id, int mask);         // 96
    void *reserved_97[7];                                        // 97-103
    void (*set_draw_enable)(int enable);                         // 104
    void *reserved_105[3];                                       // 105-107
    void *(*get_list)(int kind);                                 // 108
    void *reserved_109[2];                                       // 109-110
    void (*fade_screen)(float level, int frames, int flags);     // 111
    void *reserved_112[5];                                       // 112-116
    void (*set_brightness)(float level, float scale);            // 117
    void (*set_clear_enable)(int enable);                        // 118
    void (*set_run_flag)(int run);                               // 119
    pexa_draw_hook_t (*set_draw_hook)(pexa_draw_hook_t hook);    // 120: gives the previous hook
    void *reserved_121;                                          // 121
    void (*set_draw_state)(int flags, int value);                // 122
    // Host calls (start-up, tools, tests).
    int (*open)(const pexa_host_options_t *options);             // 123: before the first Glide call
    void (*run_frames)(int frames);                              // 124: step mode, on the calling thread
    int (*write_frame_png)(const char *path);                    // 125: the frame last presented
    int (*pump_events)();                                        // 126: 0 once the window was closed
    pexa_event_hook_t (*set_event_hook)(pexa_event_hook_t hook); // 127: gives the previous hook
    uint32_t (*frame_count)();                                   // 128: frames run
};

static_assert(offsetof(PexaInterface, select_texture) == 4 * sizeof(void *));
static_assert(offsetof(PexaInterface, delete_textures) == 18 * sizeof(void *));
static_assert(offsetof(PexaInterface, load_font) == 23 * sizeof(void *));
static_assert(offsetof(PexaInterface, change_sprite) == 34 * sizeof(void *));
static_assert(offsetof(PexaInterface, delete_sprite) == 40 * sizeof(void *));
static_assert(offsetof(PexaInterface, set_background_color) == 59 * sizeof(void *));
static_assert(offsetof(PexaInterface, set_text_position) == 72 * sizeof(void *));
static_assert(offsetof(PexaInterface, set_string_id) == 82 * sizeof(void *));
static_assert(offsetof(PexaInterface, delete_strings_by_id) == 88 * sizeof(void *));
static_assert(offsetof(PexaInterface, add_draw_object) == 93 * sizeof(void *));
static_assert(offsetof(PexaInterface, set_draw_enable) == 104 * sizeof(void *));
static_assert(offsetof(PexaInterface, get_list) == 108 * sizeof(void *));
static_assert(offsetof(PexaInterface, fade_screen) == 111 * sizeof(void *));
static_assert(offsetof(PexaInterface, set_brightness) == 117 * sizeof(void *));
static_assert(offsetof(PexaInterface, set_draw_state) == 122 * sizeof(void *));
static_assert(offsetof(PexaInterface, frame_count) == 128 * sizeof(void *));

// The table, as the game keeps it for the whole run.
extern PexaInterface *pexa_interface;

// Loads the library by name ("pexa.dll") and takes its table from ordinal 5. On failure prints
// "Can not load %s\n" or "Could not get ordinal function 5 for %s\n" on stderr and gives 0.
// `module` (may be 0) receives the library's handle.
PexaInterface *pexa_load_library(const char *name, void **module);

// ---- The calls, as the game names them --------------------------------------------------

inline pexa_texture_t *pexa_get_texture(uint32_t handle) { return pexa_interface->get_texture(handle); }
inline void pexa_delete_texture(pexa_texture_t *texture) { pexa_interface->delete_texture(texture); }
inline int pexa_get_message(pexa_message_t *message) { return pexa_interface->get_message(message); }
inline void pexa_select_texture(uint32_t handle) { pexa_interface->select_texture(handle); }
inline pexa_texture_t *pexa_find_texture(const char *name, int id) { return pexa_interface->find_texture(name, id); }
inline pexa_texture_t *pexa_load_texture(const char *name, int id, int tmu, int reserved, int clamp_s, int clamp_t,
                                         int bilinear_min, int bilinear_mag)
{
    return pexa_interface->load_texture(name, id, tmu, reserved, clamp_s, clamp_t, bilinear_min, bilinear_mag);
}
inline void pexa_texture_memory(int tmu, uint32_t *used, uint32_t *total)
{
    pexa_interface->texture_memory(tmu, used, total);
}
inline void pexa_delete_textures(int id) { pexa_interface->delete_textures(id, -1); }
inline void pexa_delete_sprites_by_id(int id, int mask) { pexa_interface->delete_sprites_by_id(id, mask); }
inline void pexa_delete_textures_by_id(int id, int mask) { pexa_interface->delete_textures_by_id(id, mask); }
inline pexa_font_t *pexa_load_font(const pexa_font_table_t *table, int id) { return pexa_interface->load_font(table, id); }
inline void pexa_delete_font(int id) { pexa_interface->delete_font(id); }
inline pexa_font_t *pexa_get_font(int id) { return pexa_interface->get_font(id); }
inline int pexa_get_font_height(int id) { return pexa_interface->get_font_height(id); }
inline pexa_sprite_t *pexa_create_sprite(const sprite_image_t *image, float x, float y, float z, int id)
{
    return pexa_interface->create_sprite(image, x, y, z, id);
}
inline pexa_sprite_t *pexa_create_alpha_sprite(const sprite_image_t *image, float x, float y, float z, int id)
{
    return pexa_interface->create_alpha_sprite(image, x, y, z, id);
}
inline void pexa_hide_sprite(pexa_sprite_t *sprite) { pexa_interface->hide_sprite(sprite); }
inline void pexa_unhide_sprite(pexa_sprite_t *sprite) { pexa_interface->unhide_sprite(sprite); }
inline void pexa_change_sprite(pexa_sprite_t *sprite) { pexa_interface->change_sprite(sprite); }
inline void pexa_set_sprite_mode(pexa_sprite_t *sprite, int apply) { pexa_interface->set_sprite_mode(sprite, apply); }
inline void pexa_delete_sprite(pexa_sprite_t *sprite) { pexa_interface->delete_sprite(sprite); }
inline void pexa_delete_alpha_sprite(pexa_sprite_t *sprite) { pexa_interface->delete_alpha_sprite(sprite); }
inline void pexa_set_background_color(uint32_t color) { pexa_interface->set_background_color(color); }
inline void pexa_set_text_position(int x, int y, float z) { pexa_interface->set_text_position(x, y, z); }
inline void pexa_set_text_font(int id) { pexa_interface->set_text_font(id); }
inline void pexa_set_text_scale(float x, float y) { pexa_interface->set_text_scale(x, y); }
inline void pexa_set_text_color(uint32_t color) { pexa_interface->set_text_color(color); }
inline void pexa_set_text_bg_color(uint32_t color) { pexa_interface->set_text_bg_color(color); }
inline void pexa_set_text_mode(int mode) { pexa_interface->set_text_mode(mode); }
inline void pexa_set_text_justify(int justify) { pexa_interface->set_text_justify(justify); }
inline void pexa_set_text_flags(int flags) { pexa_interface->set_text_flags(flags); }
inline void pexa_get_text_state(pexa_text_state_t *state) { pexa_interface->get_text_state(state); }
inline void pexa_set_text_state(const pexa_text_state_t *state) { pexa_interface->set_text_state(state); }
inline void pexa_set_string_id(int id) { pexa_interface->set_string_id(id); }
inline void pexa_set_text_id(int id) { pexa_interface->set_text_id(id); }
inline int pexa_text_busy() { return pexa_interface->text_busy(); }
inline pexa_string_t *pexa_print_string(const char *text) { return pexa_interface->print_string(text); }
inline void pexa_delete_string(pexa_string_t *string) { pexa_interface->delete_string(string); }
inline pexa_string_t *pexa_printf_string(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline pexa_string_t *pexa_printf_string(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    pexa_string_t *string = pexa_interface->vprintf_string(format, args);
    va_end(args);
    return string;
}
inline void pexa_delete_strings_by_id(int id, int mask) { pexa_interface->delete_strings_by_id(id, mask); }
inline void pexa_change_string(pexa_string_t *string) { pexa_interface->change_string(string); }
inline PexaHandle pexa_add_draw_object(const char *name, uint16_t id, int word, int order, void *data,
                                       pexa_draw_func_t func)
{
    return pexa_interface->add_draw_object(name, id, word, order, data, func);
}
inline void pexa_delete_draw_object(PexaHandle handle) { pexa_interface->delete_draw_object(handle); }
inline void pexa_delete_draw_object_by_id(int id) { pexa_interface->delete_draw_object_by_id(id); }
inline void pexa_delete_draw_objects_by_id(int id, int mask) { pexa_interface->delete_draw_objects_by_id(id, mask); }
inline void pexa_set_draw_enable(int enable) { pexa_interface->set_draw_enable(enable); }
inline void *pexa_get_list(int kind) { return pexa_interface->get_list(kind); }
inline void pexa_fade_screen(float level, int frames, int flags) { pexa_interface->fade_screen(level, frames, flags); }
inline void pexa_set_brightness(float level, float scale) { pexa_interface->set_brightness(level, scale); }
inline void pexa_set_clear_enable(int enable) { pexa_interface->set_clear_enable(enable); }
inline void pexa_set_run_flag(int run) { pexa_interface->set_run_flag(run); }
inline pexa_draw_hook_t pexa_set_draw_hook(pexa_draw_hook_t hook) { return pexa_interface->set_draw_hook(hook); }
inline void pexa_set_draw_state(int flags, int value) { pexa_interface->set_draw_state(flags, value); }
