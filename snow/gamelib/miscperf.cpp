/*
 * Times the process and draw phases, logs chosen values to perflog.txt as comma-separated rows,
 * and prints the engine's lists for debugging. misc_init_perf installs two hooks that stamp the
 * start and end of each phase and, in between, put the name of the current process or object into
 * the debug message. The hook call after drawing works out both times and writes a row, so it
 * relies on the process phase having been stamped before. Metrics are kept as pointers, so a value
 * must stay alive for as long as it is listed.
 */
#include "miscperf.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "misc.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "timer.h"

uint32_t misc_perf_proc_time, misc_perf_draw_time;
uint32_t misc_perf_proc_start, misc_perf_proc_end;
uint32_t misc_perf_draw_start, misc_perf_draw_end;

namespace
{
// A pool slot that is also a list node. The type mpt_None marks it as free, and list order is the
// order of the columns in the log.
struct perf_metric_t {
    int type;
    // Not owned. It is read anew for every row, as the type given in type, so the two must agree.
    const void *value;
    char name[MISC_PERF_NAME_SIZE];
    // The column heading in the log.
    char display_name[MISC_PERF_NAME_SIZE];
    perf_metric_t *prev, *next;
};

std::array<perf_metric_t, MISC_MAX_PERF_METRICS> metric_pool;
perf_metric_t *metric_head, *metric_tail;
// Records that logging was asked for. It can be true while perf_log is null, when the file could
// not be opened.
bool perf_log_on;
constexpr int GLIDE_FIRST_16_BIT_FORMAT = 0x8; // formats below take one byte a texel
FILE *perf_log;

// Returns the first free slot, or null when the pool is full. The slot is not taken until the
// caller sets its type. Slots are freed by zeroing, so mpt_None has to be 0.
perf_metric_t *metric_alloc()
{
    for (perf_metric_t &m : metric_pool)
        if (m.type == mpt_None)
            return &m;
    return nullptr;
}

// Cuts a long name to fit and always terminates it; null becomes an empty string.
void copy_name(char *dst, const char *src) { std::snprintf(dst, MISC_PERF_NAME_SIZE, "%s", src ? src : ""); }

// "proc: " or "draw: " and at most eight characters of the name.
void name_debug_message(const char *what, const char *name)
{
    // Six characters of prefix, eight of name and the terminator make 15, so this fits.
    char text[16];
    std::snprintf(text, sizeof text, "%s: %.8s", what, name);
    misc_set_debug_message(text);
}

uint32_t positive_difference(uint32_t end, uint32_t start)
{
    // Subtracting unsigned and reading the result as signed survives a timer wrap: from 0xFFFFFFF0
    // to 0x10 gives 32. An end before its start, such as 5 and 9, gives -4 and so 0.
    int32_t d = static_cast<int32_t>(end - start);
    return d > 0 ? static_cast<uint32_t>(d) : 0;
}

// With a process, the phase is ignored and the name is stored, so that an assertion report can say
// what was running. Without one, phase 0 is the start and anything else the end.
void perf_process_hook(int phase, process_record_t *process)
{
    if (process) {
        name_debug_message("proc", process->name);
    } else if (phase) {
        misc_perf_proc_end = timer_get_time();
        misc_set_debug_message("post-proc");
    } else {
        misc_perf_proc_start = timer_get_time();
        misc_set_debug_message("pre-proc");
    }
}

void perf_draw_hook(int phase, pexa_draw_object_t *object)
{
    if (object) {
        name_debug_message("draw", object->name);
    } else if (phase) {
        misc_perf_draw_end = timer_get_time();
        misc_set_debug_message("post-draw");
        // Must follow the stamp above, because it works out the draw time from it.
        misc_update_perf_proc();
    } else {
        misc_perf_draw_start = timer_get_time();
        misc_set_debug_message("pre-draw");
    }
}

void write_metric(const perf_metric_t *m)
{
    switch (m->type) {
    case mpt_UChar:
        std::fprintf(perf_log, "%u", *static_cast<const uint8_t *>(m->value));
        break;
    case mpt_Int:
        std::fprintf(perf_log, "%d", *static_cast<const int32_t *>(m->value));
        break;
    case mpt_ULong:
        // %lu expects an unsigned long, which is wider than 32 bits on some platforms, hence the
        // cast.
        std::fprintf(perf_log, "%lu", static_cast<unsigned long>(*static_cast<const uint32_t *>(m->value)));
        break;
    case mpt_Float:
        std::fprintf(perf_log, "%f", static_cast<double>(*static_cast<const float *>(m->value)));
        break;
    // Adding a metric checks only that its type lies between mpt_None and mpt_Bad, so a new type
    // in that range needs a case here too.
    default:
        misc_assert_failed("misc_update_perf_proc(): Bad type", nullptr, "misc", 672);
    }
}
} // namespace

void misc_init_perf()
{
    set_process_hook(perf_process_hook);
    pexa_set_draw_hook(perf_draw_hook);
    misc_perf_proc_time = misc_perf_draw_time = 0;
    misc_perf_proc_start = misc_perf_proc_end = misc_perf_draw_start = misc_perf_draw_end = 0;
    // Empties the whole list, so a module must add its own metrics after this call.
    metric_pool = {};
    metric_head = metric_tail = nullptr;
    misc_add_peformance_metric(&misc_perf_proc_time, mpt_ULong, "Proc Time", nullptr);
    misc_add_peformance_metric(&misc_perf_draw_time, mpt_ULong, "Draw Time", nullptr);
    misc_add_peformance_metric(&misc_perf_proc_start, mpt_ULong, "Proc Start", nullptr);
    misc_add_peformance_metric(&misc_perf_draw_start, mpt_ULong, "Draw Start", nullptr);
}

// Adds a column at the end of the list. A bad type or a full pool is reported and, if the handler
// returns, nothing is added. Headings are written only when the log is switched on, so add metrics
// before that.
void misc_add_peformance_metric(const void *value, int type, const char *name, const char *display_name)
{
    if (type <= mpt_None || type >= mpt_Bad) {
        misc_assert_failed("misc_add_peformance_metric(): Bad type", "(type <= mpt_None) || (type >= mpt_Bad)", "misc",
                           699);
        return;
    }
    perf_metric_t *obj = metric_alloc();
    if (!obj) {
        misc_assert_failed("misc_add_peformance_metric(): Out of memory!", "!obj", "misc", 702);
        return;
    }
    obj->type = type;
    obj->value = value;
    copy_name(obj->name, name);
    copy_name(obj->display_name, display_name ? display_name : name);
    // The new node goes behind the tail; in an empty list there is no tail, and the head is set to
    // it instead.
    obj->prev = metric_tail;
    obj->next = nullptr;
    (metric_tail ? metric_tail->next : metric_head) = obj;
    metric_tail = obj;
}

// Looks a metric up by the address of its value and removes the first match. Unlinking falls back
// to the head or tail where there is no neighbour, and zeroing the slot frees it for the next
// metric.
void misc_remove_peformance_metric(const void *value)
{
    perf_metric_t *m = metric_head;
    while (m && m->value != value)
        m = m->next;
    if (!m) {
        misc_assert_failed("misc_remove_peformance_metric(): Metric not on list", nullptr, "misc", 740);
        return;
    }
    (m->prev ? m->prev->next : metric_head) = m->next;
    (m->next ? m->next->prev : metric_tail) = m->prev;
    *m = {};
}

void misc_set_perf_log(int on)
{
    // Acts only on a change, so switching on twice does not write the headings twice.
    if (on && !perf_log_on) {
        perf_log = std::fopen("perflog.txt", "a");
        if (perf_log) {
            // The file is opened for appending, so blank lines set this run apart from the one
            // before.
            std::fprintf(perf_log, "\n\n");
            for (const perf_metric_t *m = metric_head; m; m = m->next)
                std::fprintf(perf_log, "%s\"%s\"", m == metric_head ? "" : ",", m->display_name);
            std::fprintf(perf_log, "\n");
            std::fflush(perf_log);
        } else {
            misc_error("Couldn't open perflog.txt for updating\n");
        }
        // Set even if the open failed, so the error is printed once and not at every call. To try
        // again, switch the log off first.
        perf_log_on = true;
    } else if (!on && perf_log_on) {
        if (perf_log)
            std::fclose(perf_log);
        perf_log = nullptr;
        perf_log_on = false;
    }
}

void misc_update_perf_proc()
{
    // Worked out before the test for the log, so the times are up to date even when nothing is
    // written.
    misc_perf_proc_time = positive_difference(misc_perf_proc_end, misc_perf_proc_start);
    misc_perf_draw_time = positive_difference(misc_perf_draw_end, misc_perf_draw_start);
    if (!perf_log_on || !perf_log)
        return;
    for (const perf_metric_t *m = metric_head; m; m = m->next) {
        if (m != metric_head)
            std::fprintf(perf_log, ",");
        write_metric(m);
    }
    std::fprintf(perf_log, "\n");
    // Flushed after each row, so that finished rows are kept if the program ends suddenly.
    std::fflush(perf_log);
}

// ---- Debug lists ------------------------------------------------------------------------

void misc_show_process_list()
{
    misc_debug("PROCESS LIST\n");
    misc_debug("#    name     ID   sleep time\n");
    misc_debug("---  -------- ---- ----------\n");
    int index = 0;
    // class_id is printed as 16 bits in hex, while the index and the sleep time are decimal.
    for (const process_record_t *p = get_process_head(); p; p = p->next)
        misc_debug("%03d  %-8s %-7hx %03d\n", index++, p->name, p->class_id, p->sleep_time);
}

void misc_show_object_list()
{
    misc_debug("3D OBJECT LIST\n");
    misc_debug("#    id   name      display \n");
    misc_debug("---  ---- --------  --------\n");
    auto *o = static_cast<const pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS));
    // An empty list gets a line of its own, and the loop below then does nothing.
    if (!o)
        misc_debug("object list empty\n");
    for (int index = 0; o; o = o->next)
        misc_debug("%03d  %4d %-8s  %s\n", index++, o->id, o->name, o->func ? "draw function" : "NULL");
}

void misc_show_texture_list()
{
    misc_debug("TEXTURE LIST\n");
    misc_debug("%-15s%-7s%-7s%-8s%-10s%-7s%-9s\n", "NAME", "COUNT", "SIZE", "LOCKED", "TCTL PTR", "FORMAT", "MIPMAPS");
    auto *t = static_cast<const pexa_texture_t *>(pexa_get_list(PEXA_LIST_TEXTURES));
    if (!t)
        misc_debug("texture list empty\n");
    uint32_t used = 0;
    for (; t; t = t->next) {
        // The name is cut to 12 characters to keep the columns. Both ends of the mipmap range
        // count: a large_lod of 3 and a small_lod of 0 give 4.
        misc_debug("%-15.12s%-7hx%-7hd%-8u%-10.8X%-7s%-9d\n", t->name, t->id, t->count, t->size, t->handle,
                   t->format >= GLIDE_FIRST_16_BIT_FORMAT ? "16 BIT" : "8 BIT", t->large_lod - t->small_lod + 1);
        used += t->size;
    }
    // The total covers both TMUs. The space in use comes from the sizes of the listed textures,
    // not from the figure returned in tmu_used.
    uint32_t whole = 0;
    for (int tmu = 0; tmu < 2; tmu++) {
        uint32_t tmu_used = 0, tmu_total = 0;
        pexa_texture_memory(tmu, &tmu_used, &tmu_total);
        whole += tmu_total;
    }
    // Both are unsigned, so without this test a sum above the total would wrap to a huge number.
    uint32_t left = whole > used ? whole - used : 0;
    misc_debug("\nTotal TMU Memory used:                       %u\n", used);
    misc_debug("TMU Space Available:                         %u\n", left);
    // With no texture memory at all, 0 is printed instead of dividing by zero.
    misc_debug("Percentage Available:                        %2.0f%%\n", whole ? 100.0 * left / whole : 0.0);
}

void misc_show_font_list()
{
    // Has no title and no line for an empty list, so without fonts it prints nothing.
    for (auto *f = static_cast<const pexa_font_t *>(pexa_get_list(PEXA_LIST_FONTS)); f; f = f->next)
        misc_debug("Font ID %d Loaded\n", f->id);
}

namespace
{
// Prints either sprite list; kind picks the list, and both must hold pexa_sprite_t nodes. The
// pointer column is the address of the node itself.
void show_sprites(int kind, const char *title, const char *empty)
{
    misc_debug("%s", title);
    misc_debug("#    name      pointer\n");
    misc_debug("---  --------  --------\n");
    auto *s = static_cast<const pexa_sprite_t *>(pexa_get_list(kind));
    if (!s)
        misc_debug("%s", empty);
    for (int index = 0; s; s = s->next)
        misc_debug("%03d  %-8s  %p\n", index++, s->name, static_cast<const void *>(s));
}
} // namespace

void misc_show_sprite_list() { show_sprites(PEXA_LIST_SPRITES, "SPRITE LIST\n", "sprite list empty\n"); }

void misc_show_alpha_sprite_list()
{
    show_sprites(PEXA_LIST_ALPHA_SPRITES, "ALPHA SPRITE LIST\n", "alpha sprite list empty\n");
}

void misc_show_string_list()
{
    misc_debug("STRING LIST\n");
    misc_debug("#    ID    name            \n");
    misc_debug("---  ----  ----------------\n");
    auto *s = static_cast<const pexa_string_t *>(pexa_get_list(PEXA_LIST_STRINGS));
    if (!s)
        misc_debug("string list empty\n");
    // The text is padded or cut to sixteen characters, so a long string cannot break the table.
    for (int index = 0; s; s = s->next)
        misc_debug("%03d  %04X  %-16.16s\n", index++, static_cast<unsigned>(s->id), s->text);
}

// Each line takes the output lock by itself, so lines from other threads can appear between these.
void misc_show_all_lists()
{
    misc_show_process_list();
    misc_show_object_list();
    misc_show_texture_list();
    misc_show_font_list();
    misc_show_sprite_list();
    misc_show_alpha_sprite_list();
    misc_show_string_list();
    misc_show_heap_available();
}

void misc_show_heap_available() { misc_warning("misc_show_heap_available(): not implemented for Win32\n"); }
