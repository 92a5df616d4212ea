// Menus as the operator meets them: a title band over a black screen, an owner-drawn popup of
// the items below it, the highlighted item's help at the bottom; the window procedure, the
// start-up screen and "Exit".
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "os/osmachine.h"

namespace {

constexpr intptr_t KEY_LPARAM = 0x01500001;
constexpr uint32_t STARTUP_MS = 1000;
constexpr uint16_t DIP_SWITCH_1_OFF = 0x0001;  // the raw DIP word: 1 = open = off
const char *const NOTICE[] = {"Tavren Games Cabinet Diagnostics", "All Rights Reserved"};

std::vector<diag_menu_t *> menus;  // every menu made, for the end
std::atomic<bool> menus_shown;     // read by the host's script thread

// Help travels in two steps: set_help_text stores the text and marks it pending, and the next
// paint_help draws it and clears the mark. help_area is the rectangle filled for the last text and
// means something only while help_painted is true.
std::string help_text;
bool help_pending;
gui_rect_t help_area;
bool help_painted;

// Null means the program's own value: the version read from its file, or the compiler's date and
// time.
const char *version_override, *date_override, *time_override;

gui_rect_t client()
{
    gui_rect_t rect{};
    gui_get_client_rect(diag_control.hwnd, &rect);
    return rect;
}

// The size is that in the font selected in hdc at the call, so callers select the font first.
gui_size_t extent(gui_hdc_t hdc, const char *text)
{
    gui_size_t size{};
    gui_get_text_extent(hdc, text, (int)strlen(text), &size);
    return size;
}

void text(gui_hdc_t hdc, int x, int y, const char *s) { gui_text_out(hdc, x, y, s, (int)strlen(s)); }

// The band is one and a half times as high as the title, which sits a quarter of its height down:
// a title 20 pixels high gives a band of 30 with the text at y 5.
void paint_title(gui_hdc_t hdc, const gui_rect_t &area)
{
    diag_menu_t *menu = diag_control.current_menu;
    if (!menu)
        return;
    gui_select_object(hdc, diag_control.font_large);
    gui_size_t size = extent(hdc, menu->title);
    gui_rect_t band = {0, 0, area.right, size.cy * 3 / 2};
    gui_fill_rect(hdc, &band, diag_control.brushes[DIAG_BLACK]);
    // show_menu hangs its popup at this height, so the title has to be painted before the popup is
    // tracked.
    menu->top = band.bottom;
    gui_set_text_color(hdc, diag_colors.colors[DIAG_CYAN]);
    gui_set_bk_color(hdc, diag_colors.colors[DIAG_BLACK]);
    gui_set_text_align(hdc, TA_CENTER | TA_TOP);
    text(hdc, area.right / 2, size.cy / 4, menu->title);
}

// The pending help text, one centred line per '\n', over the last one painted.
void paint_help(gui_hdc_t hdc, const gui_rect_t &area)
{
    // Without new text the last help stays as it was drawn.
    if (!help_pending)
        return;
    gui_select_object(hdc, diag_control.font_small);
    int line = extent(hdc, "TEST").cy;
    int lines = 0;
    for (char c : help_text)
        lines += c == '\n';
    // A last line without its '\n' counts as well, and an empty text counts as one line: "A\nB"
    // gives 2, "A\n" gives 1.
    if (help_text.empty() || help_text.back() != '\n')
        lines++;
    // The old rectangle is cleared before help_area is replaced: a shorter text has a lower top
    // edge and would leave the upper lines of a longer one standing.
    if (help_painted)
        gui_fill_rect(hdc, &help_area, diag_control.brushes[DIAG_BLACK]);
    // Two spare lines stay below the text. With 14-pixel lines in a window 480 high, one line of
    // help gives 480 - 14 * 3 = 438 as the top.
    help_area = {0, area.bottom - line * (lines + 2), area.right, area.bottom};
    help_painted = true;
    gui_set_text_color(hdc, diag_colors.colors[DIAG_WHITE]);
    gui_set_bk_color(hdc, diag_colors.colors[DIAG_BLACK]);
    gui_set_text_align(hdc, TA_CENTER | TA_TOP);
    size_t start = 0;
    // i counts the empty lines too, so a blank line inside the text keeps its height.
    for (int i = 0; start < help_text.size(); i++) {
        size_t end = help_text.find('\n', start);
        std::string one = help_text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        text(hdc, area.right / 2, help_area.top + i * line, one.c_str());
        start = end == std::string::npos ? help_text.size() : end + 1;
    }
    help_pending = false;
}

// The help of a menu item: only an item of the menu being shown has one (prompts' items do not).
const char *help_of(uint32_t id, uintptr_t label)
{
    // Prompts number their items from their own lists, so the id alone could hit an item of the
    // menu behind them. The label's address is compared, not its text, which tells apart items
    // that read the same.
    const diag_menu_t *menu = diag_control.current_menu;
    if (!menu || id >= menu->count || (uintptr_t)menu->items[id].label != label)
        return nullptr;
    return menu->items[id].help;
}

// item_data is the label pointer that show_menu gave to gui_insert_menu.
void measure_item(gui_measureitem_t *item)
{
    gui_hdc_t hdc = gui_get_dc(diag_control.hwnd);
    gui_select_object(hdc, diag_control.current_font);
    gui_size_t size = extent(hdc, (const char *)item->item_data);
    gui_release_dc(diag_control.hwnd, hdc);
    item->item_width = (uint32_t)size.cx;
    item->item_height = (uint32_t)size.cy;
}

// Drawing the highlighted item is also what moves the help along: its text is stored and the main
// window repainted at once, with a paint routine that touches only the help. While keep_screen is
// set the text just stays pending. The paint routine set here remains in force until another is
// chosen, as show_menu does at the start of each pass.
void draw_item(const gui_drawitem_t *item)
{
    const char *label = (const char *)item->item_data;
    bool selected = item->item_state & ODS_SELECTED;
    gui_select_object(item->hdc, diag_control.font_medium);
    int background = selected ? DIAG_BLUE : DIAG_GREY;
    if (selected) {
        set_help_text(help_of(item->item_id, item->item_data));
        if (!diag_control.keep_screen) {
            diag_control.paint = menu_help_repaint;
            gui_redraw_window(diag_control.hwnd, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_UPDATENOW);
        }
    }
    gui_rect_t rect = item->item;
    rect.bottom += 2;
    gui_fill_rect(item->hdc, &rect, diag_control.brushes[background]);
    gui_set_text_color(item->hdc, diag_colors.colors[selected ? DIAG_YELLOW : DIAG_GREEN]);
    gui_set_bk_color(item->hdc, diag_colors.colors[background]);
    gui_set_text_align(item->hdc, TA_CENTER | TA_TOP);
    text(item->hdc, (rect.left + rect.right) / 2, rect.top + (rect.bottom - rect.top) / 16, label);
    gui_set_cursor(0);
}

// A window closed while menus run (the end of a headless key script) leaves WM_QUIT queued:
// then no item is chosen, and every menu leaves in turn.
bool quitting()
{
    // The last argument leaves the message in the queue. Taking it out here would end only the
    // innermost menu, and the ones around it would go on.
    gui_msg_t msg;
    return gui_peek_message(&msg, WM_QUIT, WM_QUIT, false);
}

// "1, 0, 0, 1" as 1.0.0.1; false when the program's file has no version.
bool own_version(char *out, int size)
{
    // An empty override reports no version, which drops the row from the start-up screen.
    if (version_override) {
        snprintf(out, size, "%s", version_override);
        return *version_override != 0;
    }
    char self[1024], raw[128];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    // readlink does not end the text with a 0; the read above left one byte for it.
    self[n] = 0;
    if (!os_file_version(self, "ProductVersion", raw, sizeof raw))
        return false;
    int used = 0;
    for (const char *c = raw; *c && used < size - 1; c++)
        if (*c != ' ')
            out[used++] = *c == ',' ? '.' : *c;
    out[used] = 0;
    return true;
}

}  // namespace

// Makes an empty menu with its own copy of the title and enters it in the list that
// diag_free_menus releases, so callers do not free it. Returns null when memory runs out.
diag_menu_t *create_menu(const char *title)
{
    diag_menu_t *menu = static_cast<diag_menu_t *>(calloc(1, sizeof *menu));
    char *copy = strdup(title ? title : "");
    if (!menu || !copy) {
        free(menu);
        free(copy);
        return nullptr;
    }
    menu->title = copy;
    menus.push_back(menu);
    return menu;
}

// Appends an item and returns 1, or 0 with the menu's items unchanged. A null menu is accepted, so
// a failed create_menu shows up here as a 0. Label and help are copied, but arg is kept as the
// bare pointer and must live as long as the menu.
int add_menu_item(diag_menu_t *menu, diag_action_t action, const char *label, void *arg, const char *help)
{
    if (!menu)
        return 0;
    char *label_copy = strdup(label ? label : "");
    char *help_copy = help ? strdup(help) : nullptr;
    auto *items = static_cast<diag_menu_item_t *>(realloc(menu->items, (menu->count + 1) * sizeof(diag_menu_item_t)));
    // Stored even if a text copy failed: realloc may have moved the array and released the old
    // block.
    if (items)
        menu->items = items;
    if (!label_copy || (help && !help_copy) || !items) {
        free(label_copy);
        free(help_copy);
        return 0;
    }
    // The index equals the item's position. show_menu uses it as the popup's command and help_of
    // as the key to the help, so the two must not drift apart.
    items[menu->count] = {DIAG_ITEM_FLAGS, menu->count, action, label_copy, arg, help_copy};
    menu->count++;
    return 1;
}

// Every pointer returned by create_menu is dead afterwards. The args of the items are not freed,
// as the menus do not own them.
void diag_free_menus()
{
    for (diag_menu_t *menu : menus) {
        for (uint32_t i = 0; i < menu->count; i++) {
            free(menu->items[i].label);
            free(menu->items[i].help);
        }
        free(menu->items);
        free(menu->title);
        free(menu);
    }
    menus.clear();
    menus_shown = false;
    // paint_title and help_of read this pointer and would otherwise reach into freed memory.
    diag_control.current_menu = nullptr;
    help_text.clear();
    help_pending = help_painted = false;
}

// Runs one menu until an action returns nonzero or the window is closed. It has the form of an
// action itself, with the menu as arg, so a submenu is an item whose action is show_menu. Its
// result is 0 on each way out, which keeps the parent menu open when a submenu is left.
int show_menu(void *arg)
{
    diag_menu_t *menu = static_cast<diag_menu_t *>(arg);
    if (!menu || !menu->count)  // nothing to choose from
        return 0;
    menus_shown = true;
    // Reset on entry only: within the loop the item chosen last stays highlighted when its action
    // comes back.
    menu->selected = 0;
    for (;;) {
        // Set again on each pass, because a submenu or a test screen run as the action leaves its
        // own menu and paint routine here.
        diag_control.current_menu = menu;
        diag_control.paint = menu_paint;
        // Painted at once, not later, since menu->top used below is set by that paint.
        gui_redraw_window(diag_control.hwnd, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_UPDATENOW);
        gui_rect_t area = client();
        gui_hmenu_t popup = gui_create_popup_menu();
        if (!popup)
            continue;
        for (uint32_t i = 0; i < menu->count; i++)
            gui_insert_menu(popup, (uint32_t)-1, MF_BYPOSITION | MF_OWNERDRAW, menu->items[i].index,
                            (uintptr_t)menu->items[i].label);
        const diag_menu_item_t *chosen;
        do {
            // A new popup highlights nothing, and the first Down takes item 0. To return to item
            // 2, three Downs are queued before tracking starts to read them.
            for (uint32_t i = 0; i <= menu->selected; i++)
                gui_post_message(diag_control.hwnd, WM_KEYDOWN, VK_DOWN, KEY_LPARAM);
            uint32_t result = (uint32_t)gui_track_popup_menu(popup, TPM_RETURNCMD | TPM_NONOTIFY | TPM_CENTERALIGN,
                                                              area.right / 2, menu->top, diag_control.hwnd);
            // Tested before the result is used: a closed window would otherwise look like a
            // dismissal and run item 0.
            if (quitting()) {
                gui_destroy_menu(popup);
                return 0;
            }
            menu->selected = result < menu->count ? result : 0;  // a dismissal chooses item 0
            chosen = &menu->items[menu->selected];
        } while (!chosen->action);
        gui_destroy_menu(popup);
        diag_action_t action = chosen->action;
        int left = action(chosen->arg);
        // An action's request to keep the screen ends with that action, so the help follows the
        // highlight again.
        diag_control.keep_screen = 0;
        if (left || quitting())
            return 0;
    }
}

// The nonzero result makes the show_menu that ran it return.
int do_back(void *) { return 1; }

// For loops outside the menus that wait for a button, such as the monitor patterns, so that they
// end with the window too.
bool diag_quitting() { return quitting(); }

// The host's script clock advances only while this is true.
bool diag_menus_shown() { return menus_shown; }

// Only stores the text. Null becomes an empty text that is still pending, so the next paint wipes
// the old help.
void set_help_text(const char *text)
{
    help_text = text ? text : "";
    help_pending = true;
}

void menu_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    diag_control.hdc = hdc;
    gui_rect_t area = client();
    paint_title(hdc, area);
    paint_help(hdc, area);
    gui_end_paint(diag_control.hwnd, &ps);
}

// Leaves the title alone, so moving the highlight redraws just the bottom of the window.
void menu_help_repaint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    diag_control.hdc = hdc;
    paint_help(hdc, client());
    gui_end_paint(diag_control.hwnd, &ps);
}

// The pointers are kept, not copied: the texts must last until the start-up screen is painted.
void diag_set_startup_texts(const char *version, const char *date, const char *time)
{
    version_override = version;
    date_override = date;
    time_override = time;
}

// Paints the start-up screen, holds it for STARTUP_MS and then posts the main menu to the window
// as WM_USER. Posting lets this paint return before show_menu begins its own loop.
void startup_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    diag_control.hdc = hdc;
    gui_rect_t area = client();
    gui_set_bk_color(hdc, diag_colors.colors[DIAG_BLACK]);
    gui_set_text_align(hdc, TA_CENTER);
    char version[128], version_row[160] = "", date_row[160];
    // Without a version the row stays empty, and the loop below passes over it without leaving a
    // gap.
    if (own_version(version, sizeof version))
        snprintf(version_row, sizeof version_row, "Version:  %s", version);
    snprintf(date_row, sizeof date_row, "Build Date:  %s - %s", date_override ? date_override : __DATE__,
             time_override ? time_override : __TIME__);
    const struct {
        gui_hobj_t font;
        int color;
        const char *text;
    } rows[] = {
        {diag_control.font_large, DIAG_YELLOW, "Diagnostics"},
        {diag_control.font_medium, DIAG_CYAN, version_row},
        {diag_control.font_medium, DIAG_GREEN, date_row},
        {diag_control.font_small, DIAG_WHITE, NOTICE[0]},
        {diag_control.font_small, DIAG_WHITE, NOTICE[1]},
    };
    int y = area.bottom / 4;
    for (const auto &row : rows) {
        if (!*row.text)
            continue;
        gui_select_object(hdc, row.font);
        gui_set_text_color(hdc, diag_colors.colors[row.color]);
        text(hdc, area.right / 2, y, row.text);
        gui_textmetric_t metrics{};
        gui_get_text_metrics(hdc, &metrics);
        // The fonts differ from row to row, so each row advances by the metrics of the font it was
        // drawn in.
        y += metrics.height + metrics.external_leading;
    }
    gui_end_paint(diag_control.hwnd, &ps);
    gui_sleep(STARTUP_MS);
    gui_post_message(diag_control.hwnd, WM_USER, 0, (intptr_t)diag_main_menu());
}

// The window's look is whatever routine diag_control.paint holds, so screens change by swapping
// that pointer and asking for a redraw. WM_USER carries a menu in lparam, and the whole menu
// session runs inside that one message.
intptr_t diag_wndproc(gui_hwnd_t hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case WM_PAINT: {
        // Loaded once, so the pointer tested is the pointer called.
        void (*paint)() = diag_control.paint.load();
        if (!paint)
            return gui_def_window_proc(hwnd, message, wparam, lparam);
        gui_set_cursor(0);
        paint();
        return 0;
    }
    case WM_USER:
        show_menu((void *)lparam);
        return 0;
    case WM_DESTROY:
        // This is the WM_QUIT that quitting() looks for.
        gui_post_quit_message(0);
        return 0;
    case WM_MEASUREITEM:
        measure_item((gui_measureitem_t *)lparam);
        return 1;
    case WM_DRAWITEM:
        draw_item((const gui_drawitem_t *)lparam);
        return 0;
    default:
        return gui_def_window_proc(hwnd, message, wparam, lparam);
    }
}

// Leaves only when the switch's bit is 1, which means off: a word of 0x0003 exits, 0x0002 shows
// the message. The 0 returned after the message keeps the menu open.
int diag_exit_to_game(void *)
{
    diag_io_scan();
    if (read_dip_direct() & DIP_SWITCH_1_OFF) {
        // Before diag_exit, which ends the program.
        diag_write_back_games();
        diag_exit(0);
        return 0;
    }
    diag_show_message("Turn Off Switch 1 on Dip Switch S2 to Return to Game Mode", DIAG_FONT_MEDIUM, DIAG_RED);
    do_press_any_button();
    return 0;
}
