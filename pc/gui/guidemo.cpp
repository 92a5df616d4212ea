// guidemo [--headless] [--keys K] [--shots DIR]: the gui as the diagnostics use it. A title in
// their three font heights, an owner-drawn menu (grey and green, the highlight blue and yellow)
// with the highlighted item's help at the bottom, a side-by-side chooser and 64 numbers in
// columns of 16. Prints each chosen id; ends on "Exit" or when the window is closed.
#include "gui/gui.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Colour values hold blue in the high byte and red in the low one: BLUE is 0xFF0000, and YELLOW,
// which is green plus red, is 0x00FFFF.
constexpr gui_colorref_t BLACK = 0x000000, GREEN = 0x00FF00, BLUE = 0xFF0000, CYAN = 0xFFFF00, YELLOW = 0x00FFFF,
                         WHITE = 0xFFFFFF, GREY = 0x808080;

// The label is more than the text shown: draw() compares it with strcmp to find the help, so
// labels must be unique and must not match a chooser or number label.
struct Item {
    const char *label, *help;
};
// The order matters. track() returns index + 1, and run_menu() tests for 1, 2 and 3, so a moved or
// added row needs changes there too.
const Item MAIN_ITEMS[] = {{"Side-by-Side Chooser", "Choose from Items Side by Side"},
                           {"Numbers", "Choose a Number from 0 to 63"},
                           {"Exit", "Leave the Demo"}};
const char *const CHOOSER[] = {"Back", "Next", "Return", " Clear "};
constexpr int NUMBERS = 64, NUMBERS_PER_COLUMN = 16;

// State shared by main() and the message handlers, which get no other context. The label texts in
// numbers must outlive an open popup, because the menu items carry pointers to them.
struct Demo {
    gui_hwnd_t hwnd = 0;
    gui_hobj_t large = 0, medium = 0, small = 0, black = 0, grey = 0, blue = 0;
    gui_rect_t client{};
    std::string help;          // of the highlighted item
    bool help_only = false;    // the next paint redraws the help line alone
    // Where the help line was last painted, cleared before the next one is drawn. It starts empty,
    // so the first clear fills nothing.
    gui_rect_t help_area{};
    // Four bytes hold up to three digits and the terminator; the longest label here has two
    // digits.
    char numbers[NUMBERS][4];
};
Demo demo;

// Leaves the font selected in hdc, as the metrics are those of the selected font.
int text_height(gui_hdc_t hdc, gui_hobj_t font)
{
    gui_select_object(hdc, font);
    gui_textmetric_t metrics;
    gui_get_text_metrics(hdc, &metrics);
    return metrics.height;
}

void centred(gui_hdc_t hdc, gui_hobj_t font, gui_colorref_t color, int y, const char *text)
{
    gui_select_object(hdc, font);
    gui_set_text_color(hdc, color);
    gui_set_bk_color(hdc, BLACK);
    gui_set_text_align(hdc, TA_CENTER | TA_TOP);
    gui_text_out(hdc, demo.client.right / 2, y, text, (int)strlen(text));
}

// A full paint draws the title and samples, then the help line; with help_only set it draws just
// the help line, so moving the highlight does not repaint the rest.
void paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(demo.hwnd, &ps);
    int w = demo.client.right, h = demo.client.bottom;
    if (!demo.help_only) {
        int large = text_height(hdc, demo.large);
        // The band is one and a half text heights with the title a quarter down: for a height of
        // 28 it is 42 high and the text covers 7 to 35.
        gui_rect_t band = {0, 0, w, large * 3 / 2};
        gui_fill_rect(hdc, &band, demo.black);
        centred(hdc, demo.large, CYAN, large / 4, "Gui Demo");
        centred(hdc, demo.medium, GREEN, h - 3 * large, "Medium text, 19 pixels");
        centred(hdc, demo.small, WHITE, h - 2 * large, "Small text, 14 pixels");
    }
    int line = text_height(hdc, demo.small);
    gui_fill_rect(hdc, &demo.help_area, demo.black);
    // The strip sits on the bottom edge: with a client height of 480 and a text height of 14 it
    // runs from 459 to 480.
    demo.help_area = {0, h - line * 3 / 2, w, h};
    centred(hdc, demo.small, YELLOW, demo.help_area.top, demo.help.c_str());
    // Cleared here so that the next paint is a full one unless draw() asks otherwise.
    demo.help_only = false;
    gui_end_paint(demo.hwnd, &ps);
}

void measure(gui_measureitem_t *item)
{
    const char *label = (const char *)item->item_data;
    gui_hdc_t hdc = gui_get_dc(demo.hwnd);
    // Must be the font that draw() selects, or the items would be sized for other text.
    gui_select_object(hdc, demo.medium);
    gui_size_t size{};
    gui_get_text_extent(hdc, label, (int)strlen(label), &size);
    gui_release_dc(demo.hwnd, hdc);
    // Centred text gets 8 pixels on either side, and one row above and below, which matches the
    // top + 1 in draw(). Text of 100 by 19 gives an item of 116 by 21.
    item->item_width = size.cx + 16;
    item->item_height = size.cy + 2;
}

void draw(const gui_drawitem_t *item)
{
    const char *label = (const char *)item->item_data;
    bool selected = item->item_state & ODS_SELECTED;
    gui_select_object(item->hdc, demo.medium);
    gui_fill_rect(item->hdc, &item->item, selected ? demo.blue : demo.grey);
    gui_set_text_color(item->hdc, selected ? YELLOW : GREEN);
    gui_set_bk_color(item->hdc, selected ? BLUE : GREY);
    gui_set_text_align(item->hdc, TA_CENTER | TA_TOP);
    gui_text_out(item->hdc, (item->item.left + item->item.right) / 2, item->item.top + 1, label, (int)strlen(label));
    // An item losing the highlight must not touch the help, which belongs to the newly highlighted
    // one.
    if (!selected)
        return;
    // The help line follows the highlight, painted while the popup is open.
    demo.help = "";
    // Chooser and number labels match nothing here, so their help stays empty and the old line is
    // just wiped.
    for (const Item &main : MAIN_ITEMS)
        if (!strcmp(main.label, label))
            demo.help = main.help;
    demo.help_only = true;
    gui_redraw_window(demo.hwnd, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_UPDATENOW);
}

// Shows the labels as a popup centred on the window and returns the chosen id, counted from 1 so
// that 0 can mean nothing was chosen. The label pointers travel as item data to measure() and
// draw().
int track(const char *const *labels, int count, int column, uint32_t align, int y)
{
    gui_hmenu_t menu = gui_create_popup_menu();
    // A new column starts at each multiple of column except 0: for 64 numbers by 16 that is at 16,
    // 32 and 48. With column 1 every item after the first starts one, which puts the chooser side
    // by side.
    for (int i = 0; i < count; i++)
        gui_insert_menu(menu, (uint32_t)-1, MF_BYPOSITION | MF_OWNERDRAW | (i && i % column == 0 ? MF_MENUBARBREAK : 0),
                        (uintptr_t)i + 1, (uintptr_t)labels[i]);
    int chosen = gui_track_popup_menu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_CENTERALIGN | align,
                                      demo.client.right / 2, y, demo.hwnd);
    gui_destroy_menu(menu);
    return chosen;
}

// One round of the main menu; the next is asked for by a message, so that a close (which
// leaves WM_QUIT queued) ends the program first.
void run_menu()
{
    demo.help = "";
    gui_redraw_window(demo.hwnd, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_UPDATENOW);
    const char *labels[3];
    for (int i = 0; i < 3; i++)
        labels[i] = MAIN_ITEMS[i].label;
    int chosen = track(labels, 3, 3, TPM_TOPALIGN, demo.client.bottom / 6);
    printf("chosen %d\n", chosen);
    if (chosen == 1) {
        printf("chooser %d\n", track(CHOOSER, 4, 1, TPM_BOTTOMALIGN, demo.client.bottom - 10));
    } else if (chosen == 2) {
        const char *labels[NUMBERS];
        for (int i = 0; i < NUMBERS; i++)
            labels[i] = demo.numbers[i];
        // Prints the id, not the label: choosing "0" prints "number 1".
        printf("number %d\n", track(labels, NUMBERS, NUMBERS_PER_COLUMN, TPM_TOPALIGN, demo.client.bottom / 4 + 3));
    }
    // A dismissed menu or a finished submenu also takes the else branch, so the main menu comes
    // back until "Exit".
    if (chosen == 3)
        gui_post_quit_message(0);
    else
        gui_post_message(demo.hwnd, WM_USER, 0, 0);
}

intptr_t procedure(gui_hwnd_t hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case WM_PAINT: paint(); return 0;
    case WM_USER: run_menu(); return 0;
    case WM_MEASUREITEM: measure((gui_measureitem_t *)lparam); return 1;
    case WM_DRAWITEM: draw((const gui_drawitem_t *)lparam); return 1;
    default: return gui_def_window_proc(hwnd, message, wparam, lparam);
    }
}

gui_hobj_t font(int height)
{
    return gui_create_font(height, 0, 0, 0, 900, 0, 0, 0, 0, 6, 0, 0, 0, "Arial");
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);  // each id as soon as it is chosen
    // Options are applied before the window is created. A value that is refused returns 1; an
    // unknown option, or one lacking its value, prints the usage and returns 2.
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--headless"))
            gui_set_headless(true);
        else if (!strcmp(argv[i], "--keys") && i + 1 < argc) {
            if (!gui_feed_keys(argv[++i]))
                return 1;
        } else if (!strcmp(argv[i], "--shots") && i + 1 < argc) {
            if (!gui_set_shots(argv[++i]))
                return 1;
        } else {
            fprintf(stderr, "usage: guidemo [--headless] [--keys \"DOWN UP RETURN ESCAPE ...\"] [--shots DIR]\n");
            return 2;
        }
    }
    for (int i = 0; i < NUMBERS; i++)
        snprintf(demo.numbers[i], sizeof demo.numbers[i], "%d", i);
    demo.black = gui_get_stock_object(BLACK_BRUSH);
    demo.grey = gui_create_solid_brush(GREY);
    demo.blue = gui_create_solid_brush(BLUE);
    gui_register_class("GuiDemoClass", procedure, demo.black);
    demo.hwnd = gui_create_window("GuiDemoClass", "guidemo");
    if (!demo.hwnd)
        return 1;
    gui_get_client_rect(demo.hwnd, &demo.client);
    // The diagnostics' heights: 6, 4 and 3 per cent of the client height.
    demo.large = font(demo.client.bottom * 6 / 100);
    // Integer division rounds down: a client height of 480 gives fonts of 28, 19 and 14. The
    // window must exist first, as its client height is the input.
    demo.medium = font(demo.client.bottom * 4 / 100);
    demo.small = font(demo.client.bottom * 3 / 100);
    gui_set_cursor(0);
    // Starts the first menu round from inside the message loop.
    gui_post_message(demo.hwnd, WM_USER, 0, 0);
    gui_msg_t msg;
    while (gui_get_message(&msg)) {
        gui_translate_message(&msg);
        gui_dispatch_message(&msg);
    }
    gui_destroy_window(demo.hwnd);
    return (int)msg.wparam;
}
