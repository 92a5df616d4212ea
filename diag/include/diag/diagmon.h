// Monitor patterns.
#pragma once
#include "gui/gui.h"

// Menu actions; each gives 0. show_solid_screen's argument is the brush of its colour.
int show_solid_screen(void *brush);
int show_color_bars(void *);
int show_cross_hatch(void *);
// The patterns on a client area of w x h.
void draw_color_bars(gui_hdc_t hdc, int w, int h);
void draw_cross_hatch(gui_hdc_t hdc, int w, int h);
