// The plug-in's five exports, the test menus it adds to the diagnostics, and the screen
// functions every test draws with.
#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "kelbrin.h"
#include "os/osclock.h"
#include "os/osdebug.h"
#include "os/osdll.h"

namespace {

// Connects the plug-in's tests to the diagnostics: the exported ordinals add menu items or run a
// test, and the tests draw, prompt and wait through the functions here. Screens go through
// kb_redraw, which stores a paint callback in diag_control before asking for the paint; the title
// callbacks draw texts kept under text_lock. Waits go through kb_sleep, which also runs the
// stepped workers that fall due and paints what worker threads have marked. WM_QUIT is only peeked
// at, so callers further up can still see it and leave.
constexpr intptr_t KEY_LPARAM = 0x1500001;
constexpr uint32_t REDRAW = RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_UPDATENOW;
constexpr const char *RETURN = "Return", *RETURN_HELP = "Return to the Previous Menu";

// The screen's texts: a worker (the all-systems burn-in) sets them while the window paints.
std::mutex text_lock;
char title[KB_TEXT_SIZE], subtitle[KB_TEXT_SIZE];
// Filled through set_a2d_mask once kb_analog_copy has handed them over; a test calls that before
// it reads a channel.
uint16_t analog_current[KB_ANALOG_COUNT], analog_second[KB_ANALOG_COUNT];

// Carries a small integer in the menu's pointer-sized argument. The result is a value to convert
// back and must not be dereferenced.
void *number(intptr_t n) { return reinterpret_cast<void *>(n); }

struct item_t {
    diag_action_t action;
    const char *label;
    intptr_t arg;
    const char *help;
};

// Rows appear in the menu in this order, and `arg` reaches the action through number():
// controller_move_test serves both directions, with 0 for left and 1 for right. The tables hold no
// Return row, as osdll_ordinal_2 appends it to each submenu.
const item_t CONTROLLER_ITEMS[] = {
    {feedback_calibration_screen, "Calibrate Feedback", 0, "Calibrate Controller Feedback"},
    {controller_center_test, "Controller Center", 0, "Turn Controller Feedback on at Center"},
    {controller_move_test, "Controller Left", 0, "Turn Controller Left"},
    {controller_move_test, "Controller Right", 1, "Turn Controller Right"},
    {controller_info_test, "Controller Info", 0, "Display Controller Information"},
    {controller_burnin, "Burn-in", 0, "Run Controller Right/Left Tests on Feedback System Forever"},
};
const item_t SHAKER_ITEMS[] = {
    {shaker_on_test, "Shaker ON", 1, "Turn Seat Shaker ON"},
    {shaker_burnin, "Burn-in", 0, "Run Random Rate Test on Seat Shaker System Forever"},
};
const item_t BLOWER_ITEMS[] = {
    {blower_on_test, "Blower ON", 1, "Turn Blower ON"},
    {blower_burnin, "Burn-in", 0, "Run Random Rate Test on the Blower System Forever"},
};
const item_t LAMP_ITEMS[] = {
    {lamp_cycle_test, "Cycle", 0, "Cycle Each Lamp On and Off"},
    {lamp_all_on_test, "All ON", 1, "Turn ALL Lamp ON"},
    {lamp_burnin, "Burn-in", 0, "Run Cycle Test Forever"},
};
const item_t SPEAKER_ITEMS[] = {
    {speaker_right_test, "Right Channel", 0, "Test Right Channel"},
    {speaker_left_test, "Left Channel", 0, "Test Left Channel"},
    {speaker_1khz_test, "1 KHz Sound", 0, "Play 1 KHz sound"},
    {speaker_100hz_test, "100 Hz Sound", 0, "Play 100 Hz Sound"},
    {speaker_tune_test, "Play Tune", 0, "Play Tune"},
};

// The five systems' submenus, in menu order, and their items in "Burn-in Tests".
struct system_t {
    const char *title, *help;
    const item_t *items;
    size_t count;
    // Its `arg` is not used: the item is added with nullptr.
    item_t burnin;
};

// The page of a test's screen.
void paint_texts(bool with_subtitle)
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    diag_control.hdc = hdc;
    gui_rect_t rect{};
    gui_get_client_rect(diag_control.hwnd, &rect);
    int h = kb_text_height(hdc, diag_control.font_large);
    // Copies are taken so that the lock is not held while drawing, and a worker setting a text
    // does not wait for the paint. For a font 40 high the title is drawn at y = 10 and the
    // subtitle at y = 200.
    char shown_title[KB_TEXT_SIZE], shown_subtitle[KB_TEXT_SIZE];
    {
        std::lock_guard<std::mutex> guard(text_lock);
        memcpy(shown_title, title, sizeof title);
        memcpy(shown_subtitle, subtitle, sizeof subtitle);
    }
    kb_text(hdc, rect.right / 2, h / 4, TA_CENTER | TA_TOP, diag_control.font_large, KB_TITLE_COLOR, shown_title);
    if (with_subtitle)
        kb_text(hdc, rect.right / 2, h * 5, TA_CENTER | TA_TOP, diag_control.font_large, KB_SUBTITLE_COLOR,
                shown_subtitle);
    gui_end_paint(diag_control.hwnd, &ps);
}

// `to` must be `title` or `subtitle`, or another buffer of KB_TEXT_SIZE bytes. Longer text is cut
// to 255 characters, and null gives an empty text.
void copy_text(char *to, const char *text)
{
    std::lock_guard<std::mutex> guard(text_lock);
    snprintf(to, KB_TEXT_SIZE, "%s", text ? text : "");
}

}  // namespace

// ---- screens

void kb_text(gui_hdc_t hdc, int x, int y, uint32_t align, gui_hobj_t font, int color, const char *text)
{
    // Colours, font and alignment stay set in `hdc` afterwards, so each call sets all of them and
    // depends on none left by the last one.
    gui_set_text_color(hdc, diag_colors.colors[color]);
    gui_set_bk_color(hdc, diag_colors.colors[KB_BACKGROUND]);
    gui_select_object(hdc, font);
    gui_set_text_align(hdc, align);
    gui_text_out(hdc, x, y, text, (int)strlen(text));
}

int kb_text_height(gui_hdc_t hdc, gui_hobj_t font)
{
    // Measuring needs the font selected; the earlier one is put back so that the caller's drawing
    // state is unchanged.
    gui_hobj_t previous = gui_select_object(hdc, font);
    gui_textmetric_t metrics{};
    gui_get_text_metrics(hdc, &metrics);
    gui_select_object(hdc, previous);
    return metrics.height;
}

void kb_redraw(void (*paint)(), bool erase)
{
    // Set before the redraw, which paints at once when called on the window's thread, and kept
    // afterwards for later paints of the same screen.
    diag_control.paint = paint;
    gui_redraw_window(diag_control.hwnd, REDRAW | (erase ? RDW_ERASE : 0));
}

void kb_title_paint() { paint_texts(false); }
void kb_titles_paint() { paint_texts(true); }

void kb_show_title(const char *text)
{
    copy_text(title, text);
    kb_redraw(kb_title_paint, true);
}

void kb_show_titles(const char *text, const char *below)
{
    // Both texts are stored before the redraw, because the paint callback reads them from the
    // shared buffers.
    copy_text(title, text);
    copy_text(subtitle, below);
    kb_redraw(kb_titles_paint, true);
}

bool kb_prompt(const char *text)
{
    diag_io_scan();  // the switch words fresh as the prompt opens
    gui_hmenu_t popup = gui_create_popup_menu();
    // Without a popup there is nothing to wait on, so the prompt counts as answered unless the
    // window was closed.
    if (!popup)
        return !kb_quitting();
    // Position -1 appends the item. Its data is the text pointer itself, so `text` must stay valid
    // until the popup is destroyed.
    gui_insert_menu(popup, (uint32_t)-1, MF_BYPOSITION | MF_OWNERDRAW, 1, (uintptr_t)text);
    diag_control.keep_screen = 1;
    // Posted before the popup opens, because gui_track_popup_menu does not return until it closes;
    // the waiting key press then moves the selection onto the only item.
    gui_post_message(diag_control.hwnd, WM_KEYDOWN, VK_DOWN, KEY_LPARAM);
    gui_rect_t rect{};
    gui_get_client_rect(diag_control.hwnd, &rect);
    gui_track_popup_menu(popup, TPM_RETURNCMD | TPM_NONOTIFY | TPM_CENTERALIGN | TPM_VCENTERALIGN, rect.right / 2,
                         rect.bottom / 2, diag_control.hwnd);
    gui_destroy_menu(popup);
    return !kb_quitting();  // the popup leaves WM_QUIT queued for the callers
}

void kb_sleep(int ms)
{
    int64_t now = 0, end = 0;
    os_query_counter(&now);
    end = now + os_ms_to_ticks(ms);
    // A step is the least of the time left, 10 ms and the time to the next due pass, the last
    // being raised to at least 1 ms. With 25 ms left and a pass due in 3 ms it is 3 ms; with no
    // stepped worker kb_next_due gives INT64_MAX and it is 10 ms. The loop does not look at
    // kb_quitting, so the whole time is always spent.
    while (now < end) {
        // A stepped worker's pass runs at its own time, not at the end of the step.
        int64_t step = std::min({end - now, os_ms_to_ticks(KB_SCAN_STEP_MS), std::max(kb_next_due() - now, os_ms_to_ticks(1))});
        gui_sleep((uint32_t)(step * 1000 / OS_COUNTER_FREQUENCY));
        kb_run_due();
        // The redraws a worker thread asked for (it only marks the window) are painted here:
        // nothing else pumps the window's messages while a timed test waits. (On the virtual
        // counter the workers' passes run on this thread and paint at once.)
        if (!os_clock_is_virtual())
            gui_redraw_window(diag_control.hwnd, RDW_UPDATENOW);
        os_query_counter(&now);
    }
}

void kb_pause(int ms)
{
    // Counts down nominal steps, so 25 ms is slept as 10, 10 and 5, with the time taken by the
    // scans on top. An early end is not reported: a caller that needs to know asks kb_stopping.
    for (int left = ms; left > 0 && !kb_stopping(); left -= KB_SCAN_STEP_MS) {
        diag_io_scan();
        kb_sleep(std::min(left, KB_SCAN_STEP_MS));
    }
}

bool kb_quitting()
{
    gui_msg_t msg;
    // The false leaves WM_QUIT in the queue, so repeated calls give the same answer. Message
    // queues belong to threads, so this is for the window's thread; workers use kb_stopping.
    return gui_peek_message(&msg, WM_QUIT, WM_QUIT, false);
}

void kb_debug(const char *format, ...)
{
    // One buffer per thread lets workers and the window's thread write lines without a lock.
    // Longer lines are cut to 255 characters.
    static thread_local char line[KB_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    os_output_debug_string(line);
}

diag_game_t *kb_game()
{
    // Looking up this function's own address gives the path of the library that contains it. If
    // that fails, the first game is used.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&kb_game), &info) || !info.dli_fname)
        return &diag_control.games[0];
    // The folder holding the plug-in is the game's folder.
    char path[KB_TEXT_SIZE * 4];
    snprintf(path, sizeof path, "%s", info.dli_fname);
    char *slash = strrchr(path, '/');
    if (slash)
        *slash = 0;
    // The file name is already cut off, so the last part left is the folder: "/a/b/plug.so" became
    // "/a/b" and gives "b". A path left without a slash is used whole.
    const char *folder = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
    for (uint32_t i = 0; i < diag_control.game_count && i < DIAG_MAX_GAMES; i++)
        if (!strcasecmp(diag_control.games[i].name, folder))
            return &diag_control.games[i];
    return &diag_control.games[0];
}

// ---- analog copies

void kb_analog_copy() { set_a2d_mask(KB_ANALOG_MASK, analog_current, analog_second, KB_ANALOG_COUNT); }

int kb_second(int channel)
{
    diag_io_scan();
    // The word is taken as signed and its two low bits are dropped: 1020 gives 255. `channel` must
    // be 0 to 7, and KB_ANALOG_MASK asks only for channels 0 to 2.
    return static_cast<int16_t>(analog_second[channel]) >> 2;
}

int kb_current(int channel)
{
    diag_io_scan();
    return static_cast<int16_t>(analog_current[channel]) >> 2;
}

// ---- exports

extern "C" {

OSDLL_EXPORT int osdll_ordinal_1(diag_menu_t *main_menu)
{
    add_menu_item(main_menu, feedback_calibration_screen, "Calibrate Feedback", nullptr,
                  "Calibrate Controller Feedback");
    return 1;
}

OSDLL_EXPORT int osdll_ordinal_2(diag_menu_t *menu)
{
    // The order matters beyond the menu: the speakers must stay last, since the last submenu is
    // the one that gets speaker_return.
    static const system_t systems[] = {
        {"Controller Tests", "Perform Assorted Diagnostic Tests on the Controller Feedback System", CONTROLLER_ITEMS,
         std::size(CONTROLLER_ITEMS), {controller_burnin, "Steering Wheel", 0, "Run Burn-in Test on Feedback System"}},
        {"Seat Shaker Tests", "Perform Assorted Diagnostic Tests on the Seat Shaker", SHAKER_ITEMS,
         std::size(SHAKER_ITEMS), {shaker_burnin, "Seat Shaker", 0, "Run Burn-in Test on Seat Shaker System"}},
        {"Blower Tests", "Perform Assorted Tests on the Blower", BLOWER_ITEMS, std::size(BLOWER_ITEMS),
         {blower_burnin, "Blower", 0, "Run Burn-in Test on Blower"}},
        {"Lamp Tests", "Perform Assorted Tests on the Lamps", LAMP_ITEMS, std::size(LAMP_ITEMS),
         {lamp_burnin, "Lamps", 0, "Run Burn-in Test on Lamps"}},
        {"Speaker Tests", "Perform Assorted Tests on the Speaker", SPEAKER_ITEMS, std::size(SPEAKER_ITEMS),
         {speaker_burnin, "Speakers", 0, "Run Burn-in Test on Speakers"}},
    };
    add_menu_item(menu, link_test, "Linking Test", nullptr, "Run Link Test");
    // Remembers which submenus exist, so that a system whose menu could not be created gets no
    // burn-in item either.
    bool made[std::size(systems)] = {};
    for (size_t s = 0; s < std::size(systems); s++) {
        const system_t &sys = systems[s];
        diag_menu_t *sub = create_menu(sys.title);
        if (!sub)
            continue;  // left out with its items
        made[s] = true;
        for (size_t i = 0; i < sys.count; i++)
            add_menu_item(sub, sys.items[i].action, sys.items[i].label, number(sys.items[i].arg), sys.items[i].help);
        // Speaker Tests' Return stops the test sound first.
        add_menu_item(sub, s == std::size(systems) - 1 ? speaker_return : do_back, RETURN, nullptr, RETURN_HELP);
        // The item's argument is the submenu itself, which show_menu receives when the item is
        // chosen.
        add_menu_item(menu, show_menu, sys.title, sub, sys.help);
    }
    diag_menu_t *burnin = create_menu("Burn-in Tests");
    // Still returns 1: the system submenus are already attached and stay usable without this one.
    if (!burnin)
        return 1;
    add_menu_item(burnin, link_burnin, "Linking", number(5000), "Run Burn-in Test on Linking System");
    bool all = true;
    for (size_t s = 0; s < std::size(systems); s++) {
        all = all && made[s];
        // The nullptr argument means 0 ms, which kb_burnin takes as an interactive run rather than
        // a timed one.
        if (made[s])
            add_menu_item(burnin, systems[s].burnin.action, systems[s].burnin.label, nullptr, systems[s].burnin.help);
    }
    // Offered only when all five submenus were made; a single failed create_menu removes it.
    if (all)
        add_menu_item(burnin, all_burnin, "All", nullptr, "Run Burn-in Tests on ALL Systems");
    add_menu_item(burnin, do_back, RETURN, nullptr, RETURN_HELP);
    add_menu_item(menu, show_menu, "Burn-in Tests", burnin, "Perform Assorted Burn-in Tests on Major Systems");
    return 1;
}

// All four pointers are written without a check, so the caller must pass valid ones.
OSDLL_EXPORT int osdll_ordinal_3(const char **bank, int32_t *number, int32_t *game_volume, int32_t *attract_volume)
{
    *bank = "ttest.bnk";
    *number = 0;
    *game_volume = 3;
    *attract_volume = 2;
    return 1;
}

// Returns only when the operator leaves the test or the window is closed; `arg` is passed on but
// not used.
OSDLL_EXPORT int osdll_ordinal_4(void *arg) { return switch_test(arg); }
OSDLL_EXPORT int osdll_ordinal_5(void *arg) { return diptest(arg); }
}
