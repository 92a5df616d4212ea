// Monitor patterns: solid screens, colour bars and a cross hatch over the whole window, each
// until CREDIT or ENTER.
#include "diag/diagmon.h"

#include <algorithm>

#include "diagscreen.h"

namespace {

constexpr int BARS = 8, HATCH_CELLS = 7;
constexpr int BAR_COLORS[BARS] = {DIAG_GREEN, DIAG_BLUE, DIAG_RED, DIAG_BLACK, DIAG_WHITE, DIAG_YELLOW, DIAG_CYAN, 5};

gui_hobj_t solid_brush;

void solid_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    gui_rect_t rect = diag_client();
    gui_fill_rect(hdc, &rect, solid_brush);
    gui_end_paint(diag_control.hwnd, &ps);
}

void color_bars_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    gui_rect_t rect = diag_client();
    draw_color_bars(hdc, rect.right, rect.bottom);
    gui_end_paint(diag_control.hwnd, &ps);
}

void cross_hatch_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    gui_rect_t rect = diag_client();
    draw_cross_hatch(hdc, rect.right, rect.bottom);
    gui_end_paint(diag_control.hwnd, &ps);
}

void line(gui_hdc_t hdc, int x0, int y0, int x1, int y1)
{
    gui_move_to(hdc, x0, y0, nullptr);
    gui_line_to(hdc, x1, y1);  // the end point is not drawn: one beyond
}

// The pattern until CREDIT or ENTER has been pressed and let go, or the window's Return typed;
// one held when it starts is let go first, so it does not end the pattern.
int show_pattern(void (*paint)())
{
    disable_switch_messages = 1;
    diag_wait_release(diag_colors.get_credit, diag_colors.get_enter);
    diag_show_screen(paint, true);
    while (!diag_pressed(diag_colors.get_credit) && !diag_pressed(diag_colors.get_enter) && !diag_quitting())
        if (diag_poll(1) == VK_RETURN)
            break;
    diag_wait_release(diag_colors.get_credit, diag_colors.get_enter);
    disable_switch_messages = 0;
    return 0;
}

}  // namespace

void draw_color_bars(gui_hdc_t hdc, int w, int h)
{
    int bar = w / BARS;
    for (int i = 0; i < BARS; i++) {
        gui_rect_t rect = {i * bar, 0, (i + 1) * bar, h};
        gui_fill_rect(hdc, &rect, diag_control.brushes[BAR_COLORS[i]]);
    }
}

void draw_cross_hatch(gui_hdc_t hdc, int w, int h)
{
    int dx = std::max(1, w / HATCH_CELLS), dy = std::max(1, h / HATCH_CELLS);  // a tiny window still ends
    gui_select_object(hdc, diag_control.pens[DIAG_WHITE]);
    for (int x = 0; x < w - dx; x += dx)
        line(hdc, x, 0, x, h);
    line(hdc, w - 1, 0, w - 1, h);
    for (int y = 0; y < h - dy; y += dy)
        line(hdc, 0, y, w, y);
    line(hdc, 0, h - 1, w, h - 1);
    for (int x = dx / 2; x < w; x += dx)
        for (int y = dy / 2; y < h; y += dy)
            gui_set_pixel(hdc, x, y, diag_colors.colors[DIAG_WHITE]);
}

int show_solid_screen(void *brush)
{
    solid_brush = (gui_hobj_t)(uintptr_t)brush;
    return show_pattern(solid_paint);
}

int show_color_bars(void *) { return show_pattern(color_bars_paint); }
int show_cross_hatch(void *) { return show_pattern(cross_hatch_paint); }
