// The status dialog: an SDL2 window without caption, a thin black border and one centred line in
// the game's HT18 font, drawn into the window's own surface by its thread.
#include "tolvar/tvdialog.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "glide/grwindow.h"
#include "os/osclock.h"
#include "pexa/pexa_fonts.h"

namespace {

constexpr int SHOW_WAIT_MS = 250;
constexpr double WIDTH_OF_DISPLAY = 0.8;
constexpr int DIALOG_UNITS_HIGH = 10, FONT_UNITS_HIGH = 8;  // the font's cell is 8 dialog units
constexpr int REDRAW_POLL_MS = 20;
constexpr uint8_t FACE = 0xC0;  // the dialog's grey
const pexa_font_table_t &font = pexa_font_HT18;

bool headless;  // under text_lock
std::mutex text_lock;
std::string dialog_text;
bool text_changed;
std::atomic<bool> running, killed;
std::thread dialog_thread;

void print_line(const char *text)
{
    printf("tolvar: %s\n", text);
    fflush(stdout);
}

int text_width(const std::string &text)
{
    int width = 0;
    for (unsigned char c : text)
        if (c >= font.first_char && c < font.first_char + font.glyph_count)
            width += font.glyphs[c - font.first_char].advance;
    return width;
}

// Black ink over the grey face, by the glyphs' coverage.
void draw_text(SDL_Surface *s, const std::string &text, int x, int baseline)
{
    for (unsigned char c : text) {
        if (c < font.first_char || c >= font.first_char + font.glyph_count)
            continue;
        const pexa_glyph_t &g = font.glyphs[c - font.first_char];
        const uint8_t *page = font.pages + static_cast<size_t>(g.page) * font.page_size * font.page_size;
        for (int row = 0; row < g.height; row++) {
            int y = baseline - g.top + row;
            for (int col = 0; col < g.width; col++) {
                int px = x + g.left + col;
                if (y < 1 || y >= s->h - 1 || px < 1 || px >= s->w - 1)
                    continue;
                int ink = page[(g.y + row) * font.page_size + g.x + col];
                uint8_t v = static_cast<uint8_t>(FACE * (255 - ink) / 255);
                static_cast<uint32_t *>(s->pixels)[y * (s->pitch / 4) + px] = SDL_MapRGB(s->format, v, v, v);
            }
        }
        x += g.advance;
    }
}

void paint(SDL_Window *window, const std::string &text)
{
    SDL_Surface *s = SDL_GetWindowSurface(window);
    if (!s || s->format->BytesPerPixel != 4)
        return;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));  // the border
    SDL_Rect face = {1, 1, s->w - 2, s->h - 2};
    SDL_FillRect(s, &face, SDL_MapRGB(s->format, FACE, FACE, FACE));
    SDL_LockSurface(s);
    int unit = font.height / FONT_UNITS_HIGH;
    draw_text(s, text, (s->w - text_width(text)) / 2, 1 + unit + font.ascent);
    SDL_UnlockSurface(s);
    SDL_UpdateWindowSurface(window);
}

void say_texts_instead()
{
    std::lock_guard<std::mutex> hold(text_lock);
    headless = true;  // the texts go to standard output from now on
    print_line(dialog_text.c_str());
}

// The display went under the window (on the dialog's thread, inside the window's library, which
// keeps its lock): tolvar goes on without it, and this thread stays here.
[[noreturn]] void display_lost()
{
    say_texts_instead();
    for (;;)
        os_sleep_ticks(os_ms_to_ticks(1000));
}

void run_dialog()
{
    SDL_Window *window = nullptr;
    SDL_DisplayMode mode;
    grwindow_set_lost_hook(display_lost);
    if (grwindow_video_init() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        int width = static_cast<int>(mode.w * WIDTH_OF_DISPLAY);
        int height = font.height * DIALOG_UNITS_HIGH / FONT_UNITS_HIGH + 2;
        window = SDL_CreateWindow("tolvar", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
    }
    if (!window) {
        fprintf(stderr, "tolvar: no status window (%s); its texts go to the terminal\n", SDL_GetError());
        say_texts_instead();
        return;
    }
    while (!killed) {
        std::string text;
        bool redraw = false;
        {
            std::lock_guard<std::mutex> hold(text_lock);
            redraw = text_changed;
            text_changed = false;
            text = dialog_text;
        }
        SDL_Event event;
        while (SDL_PollEvent(&event))
            redraw = redraw || event.type == SDL_WINDOWEVENT;
        if (redraw)
            paint(window, text);
        SDL_Delay(REDRAW_POLL_MS);
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

void tvdialog_set_headless(bool on) { headless = on || !grwindow_display_available(); }

void _do_dialog(void *instance, const char *text)
{
    (void)instance;
    {
        std::lock_guard<std::mutex> hold(text_lock);
        dialog_text = text;
        text_changed = true;
        if (headless) {
            print_line(text);
            return;
        }
    }
    killed = false;
    running = true;
    dialog_thread = std::thread(run_dialog);
    os_sleep_ticks(os_ms_to_ticks(SHOW_WAIT_MS));
}

void set_dialog_text(const char *text)
{
    std::lock_guard<std::mutex> hold(text_lock);
    dialog_text = text;
    text_changed = true;
    if (headless)
        print_line(text);
}

void kill_dialog()
{
    killed = true;
    if (running.exchange(false) && dialog_thread.joinable()) {
        if (grwindow_display_lost())
            dialog_thread.detach();  // it stays in the window's library, its connection gone
        else
            dialog_thread.join();
    }
}
