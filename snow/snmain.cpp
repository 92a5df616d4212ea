// The root game process, as far as the game stands yet: the fonts, the power-on title block,
// and a frame loop that keeps the console keys flowing to the knobs and their hooks.
#include "snmain.h"

#include <cstdio>

#include "knobs.h"
#include "mem.h"
#include "misc.h"
#include "pc/pexa/pexa.h"
#include "pc/pexa/pexa_fonts.h"
#include "pc/vemko/vemko.h"
#include "poweron.h"

namespace
{
constexpr uint32_t OPAQUE_BLACK = 0xFF000000;
constexpr uint32_t TITLE_GREY = 0xFFC0C0C0;
constexpr char PRODUCT_VERSION[] = "1.00";

struct font_entry_t {
    const pexa_font_table_t *table;
    int id;
    const char *name;
};

const font_entry_t FONTS[] = {
    {&pexa_font_HELV, 2, "HELV"}, {&pexa_font_HT12, 4, "HT12"}, {&pexa_font_HT14, 5, "HT14"},
    {&pexa_font_HT18, 6, "HT18"}, {&pexa_font_HT32, 7, "HT32"}, {&pexa_font_HT26, 8, "HT26"},
};

// A font that fails to load is reported by name, and nothing here keeps the caller from going on
// to the next one.
void snmain_load_a_font(const pexa_font_table_t *table, int id, const char *name)
{
    if (!pexa_load_font(table, id))
        misc_error("\nsnmain_load_a_font(): ERROR could not load %s font.\n", name);
}

void snmain_title_block()
{
    poweron_reset_line();
    poweron_print_line("VINTRA KOLMESK", TITLE_GREY);
    poweron_skip_line();
    // A null version would leave out this line alone; the build date and time are printed
    // regardless.
    if (const char *version = version_get_product_version()) {
        // snprintf cuts a longer version to fit. "VERSION 1.00" needs 13 bytes with its
        // terminator.
        char text[64];
        std::snprintf(text, sizeof text, "VERSION %s", version);
        poweron_print_line(text, TITLE_GREY);
    }
    poweron_print_line(version_get_build_date(), TITLE_GREY);
    poweron_print_line(version_get_build_time(), TITLE_GREY);
    poweron_skip_line();
}
} // namespace

// These three return string literals, which callers must neither free nor change.
const char *version_get_product_version() { return PRODUCT_VERSION; }
const char *version_get_build_date() { return "Dec 18 2000"; }
const char *version_get_build_time() { return "10:58:33"; }

void snmain_proc(intptr_t *)
{
    mem_check_paranoia(0, "snmain", 254);
    pexa_set_background_color(OPAQUE_BLACK);
    // The fonts are loaded before the title block, the first text this process prints.
    for (const font_entry_t &f : FONTS)
        snmain_load_a_font(f.table, f.id, f.name);
    snmain_title_block();
    // The process never returns. The sleep gives the other processes their turn, so the keys are
    // handled once per frame.
    for (;;) {
        Knobs_ProcessInput();
        sleep_me(1);
    }
}
