// The window: its class, its framebuffer, its paint state and the window procedure's calls.
#include "guiint.h"

#include "glide/grwindow.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Keeps the table of window classes, the one top-level window and the framebuffer it draws into,
// and calls the window's procedure. A class must be registered before a window of it is made.
// Redraw requests set flags under gui_lock, gui_begin_paint takes them and opens a DC on the
// framebuffer, and releasing that DC publishes the picture. The lock is dropped before the
// procedure runs, because the procedure calls back into functions here that take it.
constexpr int GUI_MAX_CLASSES = 8;

// A null procedure marks a free slot; no function here empties one again.
struct WindowClass {
    char name[64] = "";
    gui_wndproc_t procedure = nullptr;
    gui_hobj_t background = 0;
};

struct Window : GuiSlot {
    gui_wndproc_t procedure = nullptr;
    gui_hobj_t background = 0;
    uint32_t thread = 0;
    // invalid means a paint is owed, erase that it must fill the background first.
    bool invalid = false, erase = false;  // under gui_lock
};

std::array<WindowClass, GUI_MAX_CLASSES> classes;
std::array<Window, 1> windows;  // the one top-level window
GuiSurface framebuffer;
// Written under gui_lock but atomic, so the getters below read them without it; both are 0 while
// there is no window.
std::atomic<uint32_t> owner_thread = 0, window_handle = 0;
std::atomic<bool> headless_asked = false;

const gui_rect_t CLIENT = {0, 0, GUI_WIDTH, GUI_HEIGHT};

// The caller holds gui_lock. A null name matches nothing.
WindowClass *find_class(const char *name)
{
    for (WindowClass &c : classes)
        if (name && c.procedure && !strcmp(c.name, name))
            return &c;
    return nullptr;
}

// Under gui_lock: the window is no more.
void forget_window_locked(gui_hwnd_t hwnd)
{
    windows[0].used = false;
    guimsg_forget_window_locked(windows[0].thread, hwnd);
    owner_thread = 0;
    window_handle = 0;
}

}  // namespace

GuiSurface *guiwnd_surface() { return &framebuffer; }
gui_hwnd_t guiwnd_handle() { return window_handle; }
uint32_t guiwnd_owner_thread() { return owner_thread; }

// Takes no lock itself, so the caller must hold gui_lock. The flag stays set until gui_begin_paint
// clears it.
gui_hwnd_t guiwnd_paint_pending(uint32_t thread)
{
    Window &w = windows[0];
    return w.used && w.thread == thread && w.invalid ? window_handle.load() : 0;
}

// Runs the procedure on the calling thread, whichever thread owns the window. A stale handle gives
// 0, which a procedure may also return.
intptr_t guiwnd_send(gui_hwnd_t hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    gui_wndproc_t procedure;
    {
        std::lock_guard<std::mutex> guard(gui_lock);
        Window *w = guiint_lookup(windows, hwnd, GUI_KIND_WINDOW);
        if (!w)
            return 0;
        // Copied out because w must not be used once the lock is gone.
        procedure = w->procedure;
    }
    return procedure(hwnd, message, wparam, lparam);
}

void gui_set_headless(bool headless) { headless_asked = headless; }

int gui_register_class(const char *name, gui_wndproc_t procedure, gui_hobj_t background)
{
    // The terminating NUL needs a byte too: 63 characters fit, 64 are refused.
    if (!name || !procedure || strlen(name) >= sizeof classes[0].name) {
        fprintf(stderr, "gui: a window class needs a name of at most 63 characters and a procedure\n");
        return 0;
    }
    std::lock_guard<std::mutex> guard(gui_lock);
    // A known name is overwritten in its own slot; a window already made keeps the procedure and
    // background it copied.
    WindowClass *c = find_class(name);
    for (size_t i = 0; !c && i < classes.size(); i++)
        if (!classes[i].procedure)
            c = &classes[i];
    if (!c) {
        fprintf(stderr, "gui: more than %d window classes\n", GUI_MAX_CLASSES);
        return 0;
    }
    strcpy(c->name, name);
    c->procedure = procedure;
    c->background = background;
    // One-based, so slot 0 gives 1 and 0 is left for failure.
    return (int)(c - classes.data()) + 1;
}

gui_hwnd_t gui_create_window(const char *class_name, const char *title)
{
    gui_hwnd_t hwnd = 0;
    uint32_t thread = gui_thread_id();
    {
        std::lock_guard<std::mutex> guard(gui_lock);
        WindowClass *c = find_class(class_name);
        if (!c) {
            fprintf(stderr, "gui: no window class \"%s\"\n", class_name ? class_name : "");
            return 0;
        }
        Window *w = guiint_allocate(windows, GUI_KIND_WINDOW, &hwnd);
        if (!w) {
            fprintf(stderr, "gui: there is one window only\n");
            return 0;
        }
        w->procedure = c->procedure;
        w->background = c->background;
        w->thread = thread;
        // Born invalid, so the first paint comes without a redraw request and fills the
        // background.
        w->invalid = w->erase = true;
        framebuffer.name = "window";
        framebuffer.width = GUI_WIDTH;
        framebuffer.height = GUI_HEIGHT;
        framebuffer.pixels.assign((size_t)GUI_WIDTH * GUI_HEIGHT, 0);
        owner_thread = w->thread;
        window_handle = hwnd;
    }
    guiscreen_publish();
    // A window asked for that cannot open fails, as a window that cannot be made does: never a
    // program running on with its picture going nowhere.
    if (!headless_asked && grwindow_display_available() && !guiscreen_start(title ? title : "")) {
        // Frees the slot so that a later call can succeed; the procedure gets no WM_DESTROY.
        std::lock_guard<std::mutex> guard(gui_lock);
        forget_window_locked(hwnd);
        return 0;
    }
    return hwnd;
}

int gui_destroy_window(gui_hwnd_t hwnd)
{
    {
        std::lock_guard<std::mutex> guard(gui_lock);
        if (!guiint_lookup(windows, hwnd, GUI_KIND_WINDOW))
            return 0;
    }
    // Sent while the handle still resolves, since guiwnd_send looks it up; forgetting the window
    // first would lose the message.
    guiwnd_send(hwnd, WM_DESTROY, 0, 0);
    guiscreen_stop();
    std::lock_guard<std::mutex> guard(gui_lock);
    forget_window_locked(hwnd);
    guimsg_end_script_locked();
    return 1;
}

int gui_show_window(gui_hwnd_t hwnd, int) { return gui_redraw_window(hwnd, RDW_INVALIDATE | RDW_ERASE); }

uintptr_t gui_set_cursor(uintptr_t) { return 0; }

int gui_get_client_rect(gui_hwnd_t hwnd, gui_rect_t *rect)
{
    std::lock_guard<std::mutex> guard(gui_lock);
    if (!guiint_lookup(windows, hwnd, GUI_KIND_WINDOW) || !rect)
        return 0;
    *rect = CLIENT;
    return 1;
}

// Painting nothing still clears the invalid flag, or the paint would stay pending. Other messages,
// WM_CLOSE included, do nothing.
intptr_t gui_def_window_proc(gui_hwnd_t hwnd, uint32_t message, uintptr_t, intptr_t)
{
    if (message == WM_PAINT) {
        gui_paintstruct_t paint;
        gui_begin_paint(hwnd, &paint);
        gui_end_paint(hwnd, &paint);
    }
    return 0;
}

int gui_post_message(gui_hwnd_t hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    std::lock_guard<std::mutex> guard(gui_lock);
    Window *w = guiint_lookup(windows, hwnd, GUI_KIND_WINDOW);
    return w && guimsg_post_locked(w->thread, {hwnd, message, wparam, lparam}) ? 1 : 0;
}

int gui_redraw_window(gui_hwnd_t hwnd, uint32_t flags)
{
    bool paint_now;
    uint32_t thread = gui_thread_id();
    {
        std::lock_guard<std::mutex> guard(gui_lock);
        Window *w = guiint_lookup(windows, hwnd, GUI_KIND_WINDOW);
        if (!w)
            return 0;
        if (flags & (RDW_INVALIDATE | RDW_INTERNALPAINT))
            w->invalid = true;
        // Erasing needs both bits: RDW_ERASE alone gives 4, not 5, and is ignored.
        if ((flags & (RDW_INVALIDATE | RDW_ERASE)) == (RDW_INVALIDATE | RDW_ERASE))
            w->erase = true;
        bool here = w->thread == thread;
        // Another thread only marks the window: waiting for its thread could deadlock.
        if (!here)
            guimsg_wake_locked(w->thread);
        // RDW_UPDATENOW alone also paints if an earlier call left the window invalid.
        paint_now = here && (flags & RDW_UPDATENOW) && w->invalid;
    }
    if (paint_now)
        guiwnd_send(hwnd, WM_PAINT, 0, 0);
    return 1;
}

gui_hdc_t gui_begin_paint(gui_hwnd_t hwnd, gui_paintstruct_t *paint)
{
    bool erase;
    gui_hobj_t background;
    {
        std::lock_guard<std::mutex> guard(gui_lock);
        Window *w = guiint_lookup(windows, hwnd, GUI_KIND_WINDOW);
        if (!w || !paint)
            return 0;
        erase = w->erase;
        background = w->background;
        // Cleared before drawing, so an invalidation arriving during the paint asks for another
        // one.
        w->invalid = w->erase = false;
    }
    gui_hdc_t hdc = guidraw_open_dc(&framebuffer, CLIENT);
    if (hdc && erase)
        gui_fill_rect(hdc, &CLIENT, background);
    *paint = {hdc, erase, CLIENT};
    return hdc;
}

int gui_end_paint(gui_hwnd_t hwnd, const gui_paintstruct_t *paint)
{
    return paint ? gui_release_dc(hwnd, paint->hdc) : 0;
}

// Leaves the paint flags alone: drawing this way neither erases nor settles a pending paint.
gui_hdc_t gui_get_dc(gui_hwnd_t hwnd)
{
    {
        std::lock_guard<std::mutex> guard(gui_lock);
        if (!guiint_lookup(windows, hwnd, GUI_KIND_WINDOW))
            return 0;
    }
    return guidraw_open_dc(&framebuffer, CLIENT);
}

int gui_release_dc(gui_hwnd_t, gui_hdc_t hdc)
{
    // A DC that cannot be closed publishes nothing.
    if (!guidraw_close_dc(hdc))
        return 0;
    guiscreen_publish();
    return 1;
}
