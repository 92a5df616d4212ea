// A recording stand-in for the graphics library's table, for tests of the units that print,
// move and rewrite text: strings and sprites in plain lists, every text setting logged.
#pragma once
#include <string>
#include <vector>

#include "pexa/pexa.h"

struct PexaFake {
    std::vector<std::string> calls;       // "font 6", "print TEXT", "change TEXT", ...
    std::vector<pexa_message_t> messages; // what get_message hands out, oldest first
    int sprite_changes = 0;
    pexa_draw_hook_t draw_hook = nullptr;
    pexa_text_state_t text{};
    int failing_font = -1; // load_font of this id gives 0
    int text_busy = 0;     // what text_busy answers
    int draw_objects = 0;  // draw-list entries added
    std::string failing_sprite; // create_sprite of this texture gives 0
    int font_height = 18;       // every font's height
};

extern PexaFake pexa_fake;

// Installs the fake as `pexa_interface` with empty lists.
void pexa_fake_install();
// A glyph sprite of `string` (newest first in the alpha sprite list, as the library makes them).
pexa_sprite_t *pexa_fake_add_glyph(pexa_string_t *string, float x, float y);
pexa_string_t *pexa_fake_strings();
pexa_sprite_t *pexa_fake_sprites(); // the live plain sprites, newest first
// Runs one frame's draw hook calls around a draw object called `name`.
void pexa_fake_draw_frame(const char *name);
