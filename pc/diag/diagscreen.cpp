/*
 * Paints text screens on the diagnostics' one window, whose handle, fonts and current paint
 * callback are shared through diag_control. A callback set by diag_screen_show draws between
 * diag_screen_begin and diag_screen_end, title first, since the title's returned height places the
 * lines below it.
 */
#include "diagscreen.h"

#include <cstring>

namespace {

// Any value other than large or small gives the medium font.
gui_hobj_t font_object(int font)
{
    return font == DIAG_FONT_LARGE   ? diag_control.font_large
           : font == DIAG_FONT_SMALL ? diag_control.font_small
                                     : diag_control.font_medium;
}

// Whole-number arithmetic: a client area 480 high gives 24.
int title_top() { return diag_client().bottom * 5 / 100; }

}  // namespace

gui_rect_t diag_client()
{
    gui_rect_t rect{};
    gui_get_client_rect(diag_control.hwnd, &rect);
    return rect;
}

gui_hdc_t diag_screen_begin(gui_paintstruct_t *ps)
{
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, ps);
    diag_control.hdc = hdc;
    gui_set_bk_color(hdc, diag_colors.colors[DIAG_BLACK]);
    return hdc;
}

void diag_screen_end(gui_paintstruct_t *ps) { gui_end_paint(diag_control.hwnd, ps); }

int diag_screen_text(gui_hdc_t hdc, int x, int y, uint32_t align, int font, gui_colorref_t color, const char *text)
{
    gui_select_object(hdc, font_object(font));
    gui_set_text_color(hdc, color);
    gui_set_text_align(hdc, align | TA_TOP);
    gui_text_out(hdc, x, y, text, (int)strlen(text));
    return diag_text_height(hdc, font);
}

// Measures one "X", so the height depends on the font alone, not on the text; the font stays
// selected in hdc.
int diag_text_height(gui_hdc_t hdc, int font)
{
    gui_select_object(hdc, font_object(font));
    gui_size_t size{};
    gui_get_text_extent(hdc, "X", 1, &size);
    return size.cy;
}

int diag_screen_title(gui_hdc_t hdc, const char *title)
{
    return diag_screen_text(hdc, diag_client().right / 2, title_top(), TA_CENTER, DIAG_FONT_LARGE,
                            diag_colors.colors[DIAG_GREEN], title);
}

// Leaves the same gap under the title as above it: top 24 and height 40 give 88.
int diag_below_title(int title_height) { return 2 * title_top() + title_height; }

void diag_screen_show(void (*paint)())
{
    // Set before the redraw, because RDW_UPDATENOW paints before the call returns.
    diag_control.paint = paint;
    gui_redraw_window(diag_control.hwnd, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_UPDATENOW);
}
