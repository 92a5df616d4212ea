// Monitor patterns.
#pragma once

// Menu actions; each gives 0. show_solid_screen's argument is the brush of its colour.
int show_solid_screen(void *brush);
int show_color_bars(void *);
int show_cross_hatch(void *);
