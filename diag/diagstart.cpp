// The program's start: one copy at a time, its command line, the window with its pens, brushes
// and fonts, the games and their menus, the I/O layer and the input thread; then the message
// loop, in which the program lives inside the main menu until "Exit" ends it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "diag/diag.h"
#include "diag/diagswitch.h"
#include "os/osproc.h"
#include "os/osreg.h"
#include "os/ossync.h"

namespace {

constexpr const char *DIAG_MUTEX = "DiagsExistMutex";
constexpr const char *DIAG_CLASS = "DiagWindowClass";
constexpr const char *DIAG_TITLE = "Diagnostics";
constexpr int SHOW_MAXIMIZED = 3;
constexpr int FONT_WEIGHT = 900, OUT_RASTER_PRECISION = 6;
char default_face[] = "Arial";

// A store that another program holds (a stuck writer) is looked at this often, each look waiting
// a moment for a writer of its own cabinet, the window's messages answered between the looks.
constexpr int STORE_LOOK_MS = 200, STORE_PATIENCE_MS = 100;
constexpr const char *STORE_WAIT = "Waiting for the registry, held by another program: games and audits not yet read";

// What init_diag has made, in the order it makes it.
enum stage_t { NOTHING, PENS, BRUSHES, WINDOW, FONTS, GAMES, RUNNING };
stage_t made = NOTHING;

gui_hobj_t pens[DIAG_COLORS], brushes[DIAG_COLORS];

diag_exit_hook_t exit_hook = os_exit_process;  // the input and I/O threads are still running
int ended_code;  // the quit code of an end asked for while the start waited (DIAG_ENDED)

bool make_objects(gui_hobj_t *objects, gui_hobj_t (*make)(gui_colorref_t))
{
    for (int i = 0; i < DIAG_COLORS; i++)
        if (!(objects[i] = make(diag_colors.colors[i]))) {
            while (i--)
                gui_delete_object(objects[i]);
            return false;
        }
    return true;
}

void delete_objects(gui_hobj_t *objects)
{
    for (int i = 0; i < DIAG_COLORS; i++)
        gui_delete_object(objects[i]);
}

gui_hobj_t make_pen(gui_colorref_t color) { return gui_create_pen(PS_SOLID, 0, color); }

// 6, 4 and 3 per cent of the client height, truncated.
bool make_fonts()
{
    gui_rect_t area{};
    gui_get_client_rect(diag_control.hwnd, &area);
    gui_hobj_t *fonts[] = {&diag_control.font_large, &diag_control.font_medium, &diag_control.font_small};
    const double share[] = {0.06, 0.04, 0.03};
    for (int i = 0; i < 3; i++) {
        *fonts[i] = gui_create_font((int)(area.bottom * share[i]), 0, 0, 0, FONT_WEIGHT, 0, 0, 0, 0,
                                    OUT_RASTER_PRECISION, 0, 0, 0, diag_control.font_face);
        if (!*fonts[i]) {
            while (i--)
                gui_delete_object(*fonts[i]);
            return false;
        }
    }
    diag_control.current_font = diag_control.font_medium;
    return true;
}

void delete_fonts()
{
    gui_delete_object(diag_control.font_large);
    gui_delete_object(diag_control.font_medium);
    gui_delete_object(diag_control.font_small);
    diag_control.font_large = diag_control.font_medium = diag_control.font_small = diag_control.current_font = 0;
}

// Undoes what was made down to `stage`, in reverse.
void undo(stage_t stage)
{
    if (made >= RUNNING && stage < RUNNING) {
        diag_input_stop();
        diag_io_reset();
    }
    if (made >= GAMES && stage < GAMES) {
        diag_free_menus();
        diag_free_games();
    }
    if (made >= FONTS && stage < FONTS)
        delete_fonts();
    if (made >= WINDOW && stage < WINDOW) {
        gui_destroy_window(diag_control.hwnd);
        diag_control.hwnd = 0;
        gui_msg_t msg;
        while (gui_peek_message(&msg, 0, 0, true))  // nothing of this window stays queued
            ;
    }
    if (made >= BRUSHES && stage < BRUSHES)
        delete_objects(brushes);
    if (made >= PENS && stage < PENS)
        delete_objects(pens);
    diag_control.paint = nullptr;
    diag_control.current_menu = nullptr;
    diag_control.keep_screen = 0;
    if (stage < made)
        made = stage;
}

// The window's messages that came meanwhile, answered. False once the program is asked to end
// (its window closed or lost, a stop signal), its quit code kept.
bool answer_messages()
{
    if (os_stop_signal()) {
        ended_code = 128 + os_stop_signal();
        return false;
    }
    gui_msg_t msg;
    while (gui_peek_message(&msg, 0, 0, true)) {
        if (msg.message == WM_QUIT) {
            ended_code = (int)msg.wparam;
            return false;
        }
        gui_translate_message(&msg);
        gui_dispatch_message(&msg);
    }
    return true;
}

// Nothing is read from a store that another program holds: the start waits for it, the window
// saying so and answering its messages. False when the program was asked to end meanwhile.
bool wait_for_store()
{
    os_reg_patience_t look(STORE_PATIENCE_MS);
    if (os_reg_try_store() != OS_ERROR_BUSY)
        return true;
    fprintf(stderr, "diag: %s\n", STORE_WAIT);
    diag_show_message(STORE_WAIT, DIAG_FONT_SMALL, DIAG_YELLOW);
    do {
        if (!answer_messages())
            return false;
        gui_sleep(STORE_LOOK_MS);
    } while (os_reg_try_store() == OS_ERROR_BUSY);
    diag_control.paint = nullptr;
    gui_redraw_window(diag_control.hwnd, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE);  // the start-up screen's turn
    return true;
}

}  // namespace

void diag_parse_command_line(char *command_line, char *machine, int size)
{
    snprintf(machine, size, ".");
    char *rest = nullptr;
    for (char *token = strtok_r(command_line, "-", &rest); token; token = strtok_r(nullptr, "-", &rest)) {
        if (token[0] == 'm') {
            for (char *c = token + 1; *c; c++)
                *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
            snprintf(machine, size, "%s", token + 1);
        } else if (token[0] == 'f') {
            diag_control.font_face = token + 1;
        }
    }
}

int init_diag(const char *machine)
{
    diag_control.paint = nullptr;
    diag_control.pens = pens;
    diag_control.brushes = brushes;
    if (!make_objects(pens, make_pen))
        return 0;
    made = PENS;
    if (!make_objects(brushes, gui_create_solid_brush)) {
        undo(NOTHING);
        return 0;
    }
    made = BRUSHES;
    if (!gui_register_class(DIAG_CLASS, diag_wndproc, gui_get_stock_object(BLACK_BRUSH)) ||
        !(diag_control.hwnd = gui_create_window(DIAG_CLASS, DIAG_TITLE))) {
        undo(NOTHING);
        return DIAG_NO_WINDOW;
    }
    made = WINDOW;
    gui_show_window(diag_control.hwnd, SHOW_MAXIMIZED);
    gui_set_cursor(0);
    if (!make_fonts()) {
        undo(NOTHING);
        return 0;
    }
    made = FONTS;
    if (!wait_for_store()) {
        undo(NOTHING);
        return DIAG_ENDED;
    }
    finish_clear_all();  // a Clear ALL cut short, before its images are read
    bool loaded = diag_load_games(machine) > 0;
    diag_pay_owed();  // what the images could not be given then, before a page shows them
    made = GAMES;
    if (!loaded || !diag_build_menus(machine)) {
        undo(NOTHING);
        return 0;
    }
    diag_control.paint = startup_paint;
    if (!switch_test_layout()) {
        undo(NOTHING);
        return 0;
    }
    diag_io_attach();  // without tolvar the buttons read idle; the window's keys still work
    diag_input_start(gui_thread_id());
    made = RUNNING;
    return 1;
}

void end_diag() { undo(NOTHING); }

int diag_main(char *command_line)
{
    bool existed = false;
    os_handle_t mutex = os_mutex_create(DIAG_MUTEX, true, &existed);
    if (mutex == OS_NO_HANDLE)
        return 0;
    if (existed) {  // a second copy ends at once
        os_mutex_close(mutex);
        return 0;
    }
    diag_control.font_face = default_face;
    char machine[DIAG_TEXT_SIZE];
    diag_parse_command_line(command_line, machine, sizeof machine);
    if (int started = init_diag(machine); started != 1) {
        os_mutex_close(mutex);
        // Without its window the diagnostics would run where nobody sees them (the line
        // before says which display refused it).
        if (started == DIAG_NO_WINDOW)
            fprintf(stderr, "diag: no window: the diagnostics end (--headless runs without one)\n");
        return started == DIAG_NO_WINDOW ? DIAG_ABNORMAL_EXIT : started == DIAG_ENDED ? ended_code : 0;
    }
    gui_msg_t msg;
    while (gui_get_message(&msg)) {
        gui_translate_message(&msg);
        gui_dispatch_message(&msg);
    }
    end_diag();
    os_mutex_close(mutex);
    return (int)msg.wparam;
}

diag_exit_hook_t diag_set_exit_hook(diag_exit_hook_t hook)
{
    diag_exit_hook_t previous = exit_hook;
    exit_hook = hook ? hook : os_exit_process;
    return previous;
}

// Exit, an update or revert: nothing the diagnostics drove stays on under the next program.
void diag_exit(int code)
{
    diag_io_outputs_off();
    exit_hook(code);
}
