// Drawing for the screens that paint themselves, and button polls for those that also read
// the buttons themselves.
#include "diagscreen.h"

#include <cstdarg>
#include <cstring>

namespace {

// Draws the text of the diagnostic screens and polls the inputs for those that read the buttons
// directly. A screen installs its paint callback in the shared diag_control, and the redraw that
// follows has it paint between diag_screen_begin and diag_screen_end, which must be given the same
// paint structure. The waits go through diag_poll, which scans the inputs before a test looks at
// them.
int title_top() { return diag_client().bottom * 5 / 100; }

}  // namespace

gui_rect_t diag_client()
{
    gui_rect_t rect{};
    gui_get_client_rect(diag_control.hwnd, &rect);
    return rect;
}

gui_hobj_t diag_font(int font)
{
    // An index that is neither large nor small falls to the medium font.
    return font == DIAG_FONT_LARGE   ? diag_control.font_large
           : font == DIAG_FONT_SMALL ? diag_control.font_small
                                     : diag_control.font_medium;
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
    gui_select_object(hdc, diag_font(font));
    gui_set_text_color(hdc, color);
    gui_set_text_align(hdc, align | TA_TOP);
    gui_text_out(hdc, x, y, text, (int)strlen(text));
    return diag_text_height(hdc, font);
}

// Measures a single "X", so the height doesn't depend on the text drawn. The font stays selected
// on the DC, whereas diag_font_height puts the previous one back.
int diag_text_height(gui_hdc_t hdc, int font)
{
    gui_select_object(hdc, diag_font(font));
    gui_size_t size{};
    gui_get_text_extent(hdc, "X", 1, &size);
    return size.cy;
}

int diag_screen_title(gui_hdc_t hdc, const char *title)
{
    return diag_screen_text(hdc, diag_client().right / 2, title_top(), TA_CENTER, DIAG_FONT_LARGE,
                            diag_colors.colors[DIAG_GREEN], title);
}

// The title's top margin is repeated below it: in a window 480 high the top is 480 * 5 / 100 = 24,
// so a title 30 high gives 2 * 24 + 30 = 78.
int diag_below_title(int title_height) { return 2 * title_top() + title_height; }

void diag_screen_show(void (*paint)()) { diag_show_screen(paint, true); }

int diag_font_height(gui_hdc_t hdc, int font)
{
    gui_hobj_t previous = gui_select_object(hdc, diag_font(font));
    gui_textmetric_t metrics{};
    gui_get_text_metrics(hdc, &metrics);
    gui_select_object(hdc, previous);
    return metrics.height;
}

void diag_text(gui_hdc_t hdc, int x, int y, uint32_t align, int font, int color, const char *text)
{
    // An index outside 0 to DIAG_COLORS - 1 is drawn white rather than read past the table.
    gui_set_text_color(hdc, diag_colors.colors[color >= 0 && color < DIAG_COLORS ? color : DIAG_WHITE]);
    gui_set_bk_color(hdc, diag_colors.colors[DIAG_BLACK]);
    gui_select_object(hdc, diag_font(font));
    gui_set_text_align(hdc, align);
    gui_text_out(hdc, x, y, text, (int)strlen(text));
}

void diag_textf(gui_hdc_t hdc, int x, int y, uint32_t align, int font, int color, const char *format, ...)
{
    char text[DIAG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    // A longer text is cut to DIAG_TEXT_SIZE - 1 characters and still terminated.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    diag_text(hdc, x, y, align, font, color, text);
}

void diag_show_screen(void (*paint)(), bool erase)
{
    // Set before the redraw, because RDW_UPDATENOW paints before the call returns and would
    // otherwise run the former callback.
    diag_control.paint = paint;
    gui_redraw_window(diag_control.hwnd, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_UPDATENOW | (erase ? RDW_ERASE : 0));
}

uint32_t diag_poll(int ms)
{
    gui_sleep((uint32_t)ms);
    diag_io_scan();
    uint32_t key = 0;
    gui_msg_t msg;
    // Each message is removed as it is read, so the queue ends up empty and the last key wins:
    // Down, then Return, gives Return.
    while (gui_peek_message(&msg, WM_KEYDOWN, WM_KEYDOWN, true))
        key = (uint32_t)msg.wparam;
    return key;
}

// A null test counts as not pressed, which lets diag_wait_release be called with one test.
bool diag_pressed(diag_predicate_t test) { return test && test(); }

void diag_wait_release(diag_predicate_t a, diag_predicate_t b)
{
    // The first scan makes the tests judge the present inputs; with nothing held the wait ends
    // without a sleep.
    diag_io_scan();
    while ((diag_pressed(a) || diag_pressed(b)) && !diag_quitting())
        diag_poll(1);
}
