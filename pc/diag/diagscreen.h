// Drawing helpers of the read-only screens (audits, logs, versions, verification, watchdogs):
// texts placed by their top edge in one of diag_control's fonts.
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
// The paint callback becomes `paint` and the window is redrawn at once.
void diag_screen_show(void (*paint)());
