// The attract text scroller: a text file scrolled up the screen, one process per line slot;
// a line that leaves the top comes back at the bottom with the next line of the text.
#pragma once
#include <cstdint>

#include "pexa/pexa.h"

constexpr uint16_t SCROLL_CLASS = 2041;       // "scroll"
constexpr uint16_t SCROLL_SPARE_CLASS = 2042; // ended with the others, never created
constexpr uint16_t SCROLL_LINE_CLASS = 2043;  // "scrline"
constexpr uint16_t SCROLL_SFX_CLASS = 2044;   // "scrsfx"
constexpr int SCROLL_NAME_SIZE = 20;          // the name and ".TXT"
constexpr int SCROLL_NAME_MAX = 15;
constexpr int SCROLL_LINE_MAX = PEXA_STRING_TEXT_SIZE - 1;
constexpr int SCROLL_STYLE_FONT = 8;

struct scroll_t {
    int32_t font;
    float x, y_start, z;
    float h_scale, w_scale;
    uint32_t color, bgnd_color;
    int32_t id, justify, spacing, speed, ticks, color_mode;
    const char *text; // the line last handed out
    int32_t red, green, blue;
    uint32_t cycle_color;
    int32_t red_step, green_step, blue_step;
    int32_t phase, phase_step;
    char *buffer; // owned
};

// The file name + ".TXT" from the game folder, its lines NUL-terminated and the text ended by an
// empty line; 0 when it cannot be read. The caller frees it (std::free).
char *load_text(const char *name);
scroll_t *scroll_start(const char *name); // 0 when the text cannot be loaded
void scroll_stop(scroll_t *scroller);      // also of none: the processes end

void scroll_init(scroll_t *scroller);
int32_t scroll_pitch(const scroll_t *scroller);
int32_t scroll_line_count(int32_t pitch);
void scroll_step_phase(scroll_t *scroller);
void scroll_next_line(scroll_t *scroller);
void scroll_setup_color_mode(scroll_t *scroller);
void scroll_apply_settings(const scroll_t *scroller, pexa_string_t *string);
void scroll_style_line(pexa_string_t *string);
uint32_t scroll_line_color(const scroll_t *scroller, const pexa_string_t *string, int32_t phase);

void scroll_proc(intptr_t *args);      // "scroll": the record
void scroll_line_proc(intptr_t *args); // "scrline": the line, the record, y offset, phase
void scroll_sfx_proc(intptr_t *args);  // "scrsfx": the record
