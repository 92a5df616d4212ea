// What the gui's modules share among themselves.
#pragma once
#include "gui/gui.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

// Queues, window flags and the shown frame are guarded by one lock; drawing on a surface is
// done by the thread that owns it, without the lock.
extern std::mutex gui_lock;

// Handles: kind in bits 28-31, generation in bits 16-27, slot in bits 0-15.
enum GuiKind { GUI_KIND_WINDOW = 1, GUI_KIND_DC, GUI_KIND_OBJECT, GUI_KIND_MENU };

struct GuiSlot {
    uint32_t generation = 0;
    bool used = false;
};

inline uint32_t guiint_handle(GuiKind kind, size_t slot, uint32_t generation)
{
    return (uint32_t)kind << 28 | (generation & 0xFFF) << 16 | (uint32_t)slot;
}

// The record a handle names, or null for a stale or foreign handle.
template <class T, size_t N> T *guiint_lookup(std::array<T, N> &pool, uint32_t handle, GuiKind kind)
{
    size_t slot = handle & 0xFFFF;
    if (handle >> 28 != (uint32_t)kind || slot >= N)
        return nullptr;
    T &record = pool[slot];
    return record.used && (record.generation & 0xFFF) == (handle >> 16 & 0xFFF) ? &record : nullptr;
}

// A free record, marked used with a new generation; null when the pool is full.
template <class T, size_t N> T *guiint_allocate(std::array<T, N> &pool, GuiKind kind, uint32_t *handle)
{
    for (size_t i = 0; i < N; i++)
        if (!pool[i].used) {
            uint32_t generation = pool[i].generation + 1;
            pool[i] = T{};
            pool[i].generation = generation;
            pool[i].used = true;
            *handle = guiint_handle(kind, i, generation);
            return &pool[i];
        }
    return nullptr;
}

// Pixels 0x00BBGGRR, top row first. `x`, `y` place it on the screen.
struct GuiSurface {
    const char *name = "";  // for the draw log
    int width = 0, height = 0, x = 0, y = 0;
    std::vector<uint32_t> pixels;
};

// guiwnd.cpp
GuiSurface *guiwnd_surface();
gui_hwnd_t guiwnd_handle();
uint32_t guiwnd_owner_thread();  // 0 without a window
// Under gui_lock: the window when `thread` owns it and it waits for a paint.
gui_hwnd_t guiwnd_paint_pending(uint32_t thread);
intptr_t guiwnd_send(gui_hwnd_t hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam);

// guimsg.cpp
// The calling thread's next message, blocking; serves the window's thread's waits: shots, fed
// keys, and the close at the end of a headless script.
void guimsg_next(gui_msg_t *msg);
// Under gui_lock.
bool guimsg_post_locked(uint32_t thread, const gui_msg_t &msg);
void guimsg_wake_locked(uint32_t thread);
void guimsg_end_script_locked();
void guimsg_forget_window_locked(uint32_t thread, gui_hwnd_t hwnd);  // its queued messages go  // forgets the keys of the script

// guidraw.cpp
gui_hdc_t guidraw_open_dc(GuiSurface *surface, const gui_rect_t &clip);
bool guidraw_close_dc(gui_hdc_t hdc);  // false for a stale handle
gui_rect_t guidraw_intersect(const gui_rect_t &a, const gui_rect_t &b);
void guidraw_fill(GuiSurface *surface, const gui_rect_t &rect, const gui_rect_t &clip, gui_colorref_t color);
void guidraw_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

// guifont.cpp
struct GuiFont;
GuiFont *guifont_create(int height, int weight, const char *face);
void guifont_destroy(GuiFont *font);
void guifont_metrics(GuiFont *font, gui_textmetric_t *metrics);
int guifont_width(GuiFont *font, const char *text, int length);
// Draws the text with its cell's top left at x, top: opaque cells in `background`.
void guifont_draw(GuiFont *font, GuiSurface *surface, const gui_rect_t &clip, int x, int top, const char *text,
                  int length, gui_colorref_t color, gui_colorref_t background);

// guiscreen.cpp
bool guiscreen_start(const char *title);  // false: the window could not open (grwindow said why)
void guiscreen_stop();
bool guiscreen_running();
// Makes what the screen shows from the window and the popup over it (the window's thread).
void guiscreen_publish();
void guiscreen_set_popup(GuiSurface *popup);
void guiscreen_frame(std::vector<uint8_t> *rgb);  // what the screen shows, RGB
void guiscreen_shot_if_changed();
