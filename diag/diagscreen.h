// Drawing helpers of the screens that paint themselves (audits, logs, versions, pricing, tests,
// patterns): texts placed in one of diag_control's fonts; and the 1 ms button polls of the
// screens that read the buttons themselves.
#pragma once
#include "diag/diag.h"

// The window's client area.
gui_rect_t diag_client();
// Begins a paint of the window (erased black); diag_control.hdc is its context.
gui_hdc_t diag_screen_begin(gui_paintstruct_t *ps);
void diag_screen_end(gui_paintstruct_t *ps);
// `text` at x (aligned by `align`: TA_LEFT, TA_CENTER or TA_RIGHT) with its top at y, in font
// `font` (DIAG_FONT_*) and colour `color` (a COLORREF); gives the text's height.
int diag_screen_text(gui_hdc_t hdc, int x, int y, uint32_t align, int font, gui_colorref_t color, const char *text);
// The height of a text in that font.
int diag_text_height(gui_hdc_t hdc, int font);
// The screens' title: large font, green, centred, its top at 5 % of the height; gives its height.
int diag_screen_title(gui_hdc_t hdc, const char *title);
// Where the lines below such a title start: twice the title's top plus its height.
int diag_below_title(int title_height);
// The paint callback becomes `paint` and the window is redrawn at once (erased).
void diag_screen_show(void (*paint)());

// The font object of a DIAG_FONT_* index.
gui_hobj_t diag_font(int font);
// The cell height of font `font` (index) on the DC.
int diag_font_height(gui_hdc_t hdc, int font);
// `text` at (x, y) with any alignment, in font and colour by index, on a black ground.
void diag_text(gui_hdc_t hdc, int x, int y, uint32_t align, int font, int color, const char *text);
void diag_textf(gui_hdc_t hdc, int x, int y, uint32_t align, int font, int color, const char *format, ...)
    __attribute__((format(printf, 7, 8)));
// The paint callback becomes `paint` and the window is redrawn at once, erased first or not.
void diag_show_screen(void (*paint)(), bool erase);

// One poll: `ms` on the counter (the screen shows what was drawn), then a scan of the inputs.
// A screen that reads the buttons takes no keys: those typed meanwhile are dropped, not left
// for the next screen. Gives the last of them (a VK_ code), 0 for none.
uint32_t diag_poll(int ms);
bool diag_pressed(diag_predicate_t test);
// 1 ms polls until none of the tests reads pressed (or the window closed: diag_quitting).
void diag_wait_release(diag_predicate_t a, diag_predicate_t b = nullptr);
