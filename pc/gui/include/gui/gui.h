// The window, painting, drawing and popup menus of the diagnostics and their plug-in: one
// top-level window whose client area is a 640x480 software framebuffer, message queues per
// thread, owner-drawn popup menus with a modal loop on the caller's thread. A screen thread
// shows the framebuffer in an SDL2 window; headless, frames go to PNG and keys come from a
// script. Handles are slot-and-generation words (0 is none); colours are 0x00BBGGRR.
#pragma once
#include <cstdint>
#include <string>

typedef uint32_t gui_hwnd_t;
typedef uint32_t gui_hdc_t;
typedef uint32_t gui_hobj_t;  // pen, brush or font
typedef uint32_t gui_hmenu_t;
typedef uint32_t gui_colorref_t;

typedef intptr_t (*gui_wndproc_t)(gui_hwnd_t hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam);

constexpr int GUI_WIDTH = 640, GUI_HEIGHT = 480;

struct gui_msg_t {
    gui_hwnd_t hwnd;  // 0 for a thread message
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

struct gui_rect_t {
    int32_t left, top, right, bottom;
};

struct gui_point_t {
    int32_t x, y;
};

struct gui_size_t {
    int32_t cx, cy;
};

struct gui_paintstruct_t {
    gui_hdc_t hdc;
    int erase;  // the background was erased by gui_begin_paint
    gui_rect_t paint;
};

struct gui_textmetric_t {
    int32_t height, ascent, descent, internal_leading, external_leading, ave_char_width, max_char_width, weight;
};

// lparam of WM_MEASUREITEM: the owner fills in width and height.
struct gui_measureitem_t {
    uint32_t ctl_type, ctl_id, item_id, item_width, item_height;
    uintptr_t item_data;
};

// lparam of WM_DRAWITEM: draw the item on `hdc` (the popup's own) inside `item`.
struct gui_drawitem_t {
    uint32_t ctl_type, ctl_id, item_id, item_action, item_state;
    gui_hmenu_t menu;
    gui_hdc_t hdc;
    gui_rect_t item;
    uintptr_t item_data;
};

// Messages.
constexpr uint32_t WM_DESTROY = 0x0002, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012,
                   WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C, WM_KEYDOWN = 0x0100, WM_USER = 0x0400;
// Virtual keys.
constexpr uint32_t VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
                   VK_DOWN = 0x28;
// gui_redraw_window flags.
constexpr uint32_t RDW_INVALIDATE = 0x0001, RDW_INTERNALPAINT = 0x0002, RDW_ERASE = 0x0004,
                   RDW_UPDATENOW = 0x0100;
// Text alignment: one of the first three with one of the last three.
constexpr uint32_t TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;
// Menu items and popups.
constexpr uint32_t MF_BYPOSITION = 0x0400, MF_OWNERDRAW = 0x0100, MF_MENUBARBREAK = 0x0020;
constexpr uint32_t TPM_LEFTALIGN = 0x0000, TPM_CENTERALIGN = 0x0004, TPM_RIGHTALIGN = 0x0008,
                   TPM_TOPALIGN = 0x0000, TPM_VCENTERALIGN = 0x0010, TPM_BOTTOMALIGN = 0x0020,
                   TPM_NONOTIFY = 0x0080, TPM_RETURNCMD = 0x0100;
constexpr uint32_t ODT_MENU = 1, ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODS_SELECTED = 1;
// Stock objects, pen style, font weights.
constexpr int WHITE_BRUSH = 0, BLACK_BRUSH = 4, WHITE_PEN = 6, BLACK_PEN = 7, SYSTEM_FONT = 13;
constexpr int PS_SOLID = 0;
constexpr int FW_NORMAL = 400, FW_BOLD = 700;
constexpr int IDOK = 1;

// Start-up choices, before the window is made.
void gui_set_headless(bool headless);  // no screen thread (also without a display)

// Message queues. A thread has a queue from its first call of these.
uint32_t gui_thread_id();
int gui_post_message(gui_hwnd_t hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam);
int gui_post_thread_message(uint32_t thread_id, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Blocks for the next message of the calling thread; WM_PAINT when the window is invalid and
// nothing is queued. 0 on WM_QUIT.
int gui_get_message(gui_msg_t *msg);
// A message of the calling thread's queue within [first, last] (0, 0: any) without waiting; with
// `remove` it is taken off the queue. 0 when there is none.
int gui_peek_message(gui_msg_t *msg, uint32_t first, uint32_t last, bool remove);
int gui_translate_message(const gui_msg_t *msg);
intptr_t gui_dispatch_message(const gui_msg_t *msg);  // thread messages are not dispatched
void gui_post_quit_message(int code);

// The window.
int gui_register_class(const char *name, gui_wndproc_t procedure, gui_hobj_t background);
gui_hwnd_t gui_create_window(const char *class_name, const char *title);
int gui_destroy_window(gui_hwnd_t hwnd);
int gui_show_window(gui_hwnd_t hwnd, int command);
uintptr_t gui_set_cursor(uintptr_t cursor);  // there is never a pointer
int gui_get_client_rect(gui_hwnd_t hwnd, gui_rect_t *rect);
intptr_t gui_def_window_proc(gui_hwnd_t hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Painting. From the window's thread RDW_UPDATENOW paints at once; from another thread the
// window is marked and its thread paints at its next wait. Nobody ever waits for a paint.
int gui_redraw_window(gui_hwnd_t hwnd, uint32_t flags);
gui_hdc_t gui_begin_paint(gui_hwnd_t hwnd, gui_paintstruct_t *paint);
int gui_end_paint(gui_hwnd_t hwnd, const gui_paintstruct_t *paint);
gui_hdc_t gui_get_dc(gui_hwnd_t hwnd);
int gui_release_dc(gui_hwnd_t hwnd, gui_hdc_t hdc);

// Drawing objects.
gui_hobj_t gui_create_pen(int style, int width, gui_colorref_t color);
gui_hobj_t gui_create_solid_brush(gui_colorref_t color);
gui_hobj_t gui_get_stock_object(int which);
// A positive height is the cell height, a negative one the character height. Every face is
// Liberation Sans, bold from weight 700.
gui_hobj_t gui_create_font(int height, int width, int escapement, int orientation, int weight, uint32_t italic,
                           uint32_t underline, uint32_t strike_out, uint32_t charset, uint32_t out_precision,
                           uint32_t clip_precision, uint32_t quality, uint32_t pitch_and_family, const char *face);
gui_hobj_t gui_select_object(gui_hdc_t hdc, gui_hobj_t object);  // gives the previous one
int gui_delete_object(gui_hobj_t object);

// Drawing on a DC.
gui_colorref_t gui_set_text_color(gui_hdc_t hdc, gui_colorref_t color);
gui_colorref_t gui_set_bk_color(gui_hdc_t hdc, gui_colorref_t color);  // text cells are opaque
uint32_t gui_set_text_align(gui_hdc_t hdc, uint32_t align);
int gui_text_out(gui_hdc_t hdc, int x, int y, const char *text, int length);
int gui_get_text_extent(gui_hdc_t hdc, const char *text, int length, gui_size_t *size);
int gui_get_text_metrics(gui_hdc_t hdc, gui_textmetric_t *metrics);
int gui_fill_rect(gui_hdc_t hdc, const gui_rect_t *rect, gui_hobj_t brush);  // right and bottom excluded
int gui_move_to(gui_hdc_t hdc, int x, int y, gui_point_t *previous);
int gui_line_to(gui_hdc_t hdc, int x, int y);  // the end point is not drawn
gui_colorref_t gui_set_pixel(gui_hdc_t hdc, int x, int y, gui_colorref_t color);

// Popup menus of owner-drawn items. The popup runs its modal loop on the calling thread and
// gives the chosen item's id, or 0 when dismissed.
gui_hmenu_t gui_create_popup_menu();
int gui_insert_menu(gui_hmenu_t menu, uint32_t position, uint32_t flags, uintptr_t id, uintptr_t item_data);
int gui_track_popup_menu(gui_hmenu_t menu, uint32_t flags, int x, int y, gui_hwnd_t owner);
int gui_destroy_menu(gui_hmenu_t menu);

// Every event of the screen goes first to the hook (on the screen thread; the argument is an
// SDL_Event); it gives non-zero for an event it took. Arrow, Enter and Escape keys it declines
// become WM_KEYDOWN for the window.
typedef int (*gui_key_hook_t)(const void *sdl_event);
gui_key_hook_t gui_set_key_hook(gui_key_hook_t hook);
// Calls on the screen thread around its SDL window: `open` once it is up, `poll` after every
// round of events (at least every 10 ms), `close` before it goes. Set before the window is made.
struct gui_screen_hooks_t {
    void (*open)();
    void (*poll)();
    void (*close)();
};
void gui_set_screen_hooks(const gui_screen_hooks_t *hooks);  // nullptr: none
// The screen's display was lost (its X server gone): the window's thread got WM_QUIT, and the
// screen thread stays in the window's library, holding its connection's lock, so the program
// leaves without its exit handlers (os_exit_process), whose display library would wait on it.
bool gui_display_lost();
// The window went from under the program, its display lost or its X window destroyed by another
// client: the window's thread got WM_QUIT. Any thread.
bool gui_window_lost();

// The window's thread sleeps `ms` on the counter, the screen showing what it drew: a run with
// shots takes the changed screen first.
void gui_sleep(uint32_t ms);

// For runs and tests.
bool gui_write_png(const char *path);  // what the screen shows
bool gui_set_shots(const char *dir);   // NNNN.png each time the window's thread waits after a change
// Keys by name (UP DOWN LEFT RIGHT RETURN ESCAPE), each delivered when the window's thread
// next waits with nothing queued. Headless, the window is closed once they are used up.
bool gui_feed_keys(const char *keys);
void gui_draw_log_enable(bool on);  // clears the log too
std::string gui_draw_log();         // one line per text, fill, line or pixel drawn
