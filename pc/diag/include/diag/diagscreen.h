// What the screens that draw their own pictures and read the buttons themselves share: texts
// placed by pixel in the fonts and colours of the window, and 1 ms polls of the buttons.
#pragma once
#include "diag/diag.h"

// The client area.
gui_rect_t diag_client();
gui_hobj_t diag_font(int font);
// The text height of font `font` (index) on the DC.
int diag_font_height(gui_hdc_t hdc, int font);
// `text` at (x, y) with the alignment, in font and colour by index, on a black ground.
void diag_text(gui_hdc_t hdc, int x, int y, uint32_t align, int font, int color, const char *text);
void diag_textf(gui_hdc_t hdc, int x, int y, uint32_t align, int font, int color, const char *format, ...)
    __attribute__((format(printf, 7, 8)));
// The paint callback becomes `paint` and the window is redrawn at once, erased first or not.
void diag_show_screen(void (*paint)(), bool erase);

// One poll: `ms` on the counter (the screen shows what was drawn), then a scan of the inputs.
void diag_poll(int ms);
// True once the window has been closed: screens that wait for buttons leave then.
bool diag_window_closed();
bool diag_pressed(diag_predicate_t test);
// 1 ms polls until none of the tests reads pressed (or the window closed).
void diag_wait_release(diag_predicate_t a, diag_predicate_t b = nullptr);
