/*
 * Keeps groups of sampled values and draws them as small bar graphs. An update lets each element's
 * function shift its samples and store a new one at index 0; a renderer later turns the samples
 * into 16-bit pixels in one static buffer, and the blit writes that buffer to the back buffer. As
 * all groups share the buffer, a group must be blitted before the next is rendered. The monitor at
 * the end builds one group when its environment flag is 1. Its draw object holds a plain pointer
 * to that group, so it must not be drawn once the group is freed.
 */
#include "snperf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "glide.h"
#include "misc.h"
#include "miscperf.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "sngame.h"

// A null slot is empty; the monitor fills only the first.
PerfGroup *sngame_perf_groups[SNPERF_MONITOR_GROUPS];

namespace
{
constexpr uint32_t PERF_DEFAULT_BG = 0xFFA0A0A0;
constexpr int32_t PERF_DEFAULT_W = 60, PERF_DEFAULT_H = 40;

// By the element's place in its group; every later element takes the last.
constexpr uint32_t PERF_COLORS[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
constexpr int32_t PERF_COLOR_COUNT = sizeof PERF_COLORS / sizeof PERF_COLORS[0];

// Shared by every group: nothing is allocated while drawing.
uint16_t s_pixels[PERF_MAX_PIXELS_IN_GRAPH];
struct OverlapBar {
    int32_t height;
    uint16_t color;
};
// The bars of the one column being rendered, kept sorted from short to tall.
OverlapBar s_bars[PERF_MAX_ELEMS_IN_GROUP];

// The monitor's layout and the time unit of its samples.
constexpr int32_t SNPERF_X = 20, SNPERF_Y = 400, SNPERF_H = 37, SNPERF_W = 80;
constexpr float SNPERF_US_PER_MS = 1000.0f;

// The assertion handler may return, so each caller here must leave by itself after calling this.
// The line is a fixed number handed in by the caller.
void fail(const char *message, const char *expression, int line)
{
    misc_assert_failed(message, expression, "SNPerf", line);
}

// Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha: 0xFFA0A0A0 becomes 0xA514.
uint16_t to565(uint32_t c)
{
    return static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
}

// Must pass before any pixel is painted, since the shared buffer has a fixed size. The monitor's
// 80 x 37 needs 2960 of its 5000 pixels.
bool fits(const PerfGroup *group, const char *message)
{
    if (group->w * group->h > PERF_MAX_PIXELS_IN_GRAPH) {
        fail(message, "(w * h) > PERF_MAX_PIXELS_IN_GRAPH", 190);
        return false;
    }
    return true;
}

// A value of the column; an element made before the group grew has nothing past its own count.
float sample(const PerfElement *elem, int32_t x) { return x < elem->numValues ? elem->values[x] : 0.0f; }

// Rounding up gives even a tiny positive value one row: 0.1 takes 1 row, 2.3 takes 3, and 0 takes
// none.
int32_t bar_top(float value) { return static_cast<int32_t>(std::ceil(value)); }

// Rows from..to-1 of column x (never past h) in the colour.
void paint(const PerfGroup *group, int32_t x, int32_t from, int32_t to, uint16_t color)
{
    // The cut at h, together with the size check in fits(), keeps the writes inside the buffer.
    to = std::min(to, group->h);
    for (int32_t y = std::max(from, 0); y < to; y++)
        s_pixels[y * group->w + x] = color;
}

void draw_simple(PerfGroup *group)
{
    Perf_RenderSimpleGraph(group);
    Perf_RenderBlit(group);
}

void draw_object(void *data) { Perf_DrawGroup(static_cast<PerfGroup *>(data)); }

// Skipping empty slots lets this stay installed while the monitor is off or after its groups are
// freed.
void monitor_update()
{
    for (PerfGroup *group : sngame_perf_groups)
        if (group)
            Perf_UpdateGroup(group);
}

void process_time(PerfElement *elem, int32_t count)
{
    uint32_t info[5];
    get_timing_info(info);
    // The shift comes first: it moves the old samples along and clears index 0, which is then
    // filled.
    Perf_ShiftElementValues(elem, count);
    elem->values[0] = static_cast<float>(info[2]) / SNPERF_US_PER_MS;
}

void draw_time(PerfElement *elem, int32_t count)
{
    Perf_ShiftElementValues(elem, count);
    elem->values[0] = static_cast<float>(misc_perf_draw_time);
}
} // namespace

// The name is kept as a pointer, so the string must outlive the group. Set the width before adding
// elements, because each one allocates its samples from the width at that moment.
PerfGroup *Perf_NewGroup(const char *name)
{
    auto *group = static_cast<PerfGroup *>(std::malloc(sizeof(PerfGroup)));
    if (!group) {
        fail("Perf_NewGroup(): Out of memory", "!group", 62);
        return nullptr;
    }
    *group = {name, PERF_DEFAULT_BG, 0, 0, PERF_DEFAULT_H, draw_simple, PERF_DEFAULT_W, 0, -1, nullptr};
    return group;
}

PerfElement *Perf_AddElementToGroup(PerfGroup *group, const char *name, PerfUpdateFunc updateFunction)
{
    if (!group) {
        fail("Perf_AddElementToGroup(): NULL group", "!group", 88);
        return nullptr;
    }
    if (!updateFunction) {
        fail("Perf_AddElementToGroup(): NULL update function", "!updateFunction", 89);
        return nullptr;
    }
    // The result goes into its own variable: when realloc fails, the old array is still valid and
    // still the group's.
    auto **grown = static_cast<PerfElement **>(
        std::realloc(group->elements, sizeof(PerfElement *) * static_cast<size_t>(group->numElements + 1)));
    if (!grown) {
        fail("Perf_AddElementToGroup(): Out of memory", "!group->elements", 95);
        return nullptr;
    }
    group->elements = grown;
    int32_t count = std::max(group->w, 0);
    auto *elem = static_cast<PerfElement *>(std::malloc(sizeof(PerfElement)));
    // At least one float is allocated even for width 0, because the update functions write index 0
    // without looking at the count.
    auto *values = static_cast<float *>(std::calloc(static_cast<size_t>(std::max(count, 1)), sizeof(float)));
    // Either allocation may have failed, and freeing a null pointer does nothing. The group's
    // count has not been raised yet, so it stays consistent.
    if (!elem || !values) {
        std::free(elem);
        std::free(values);
        fail("Perf_AddElementToGroup(): Out of memory", "!elem->values", 104);
        return nullptr;
    }
    // The seventh element has index 6, which is cut to 5, the last colour.
    uint32_t color = PERF_COLORS[std::min(group->numElements, PERF_COLOR_COUNT - 1)];
    *elem = {name, color, 1.0f, values, updateFunction, count};
    group->elements[group->numElements++] = elem;
    return elem;
}

void Perf_ShiftElementValues(PerfElement *elem, int32_t count)
{
    if (!elem) {
        fail("Perf_ShiftElementValues(): NULL element", "!elem", 124);
        return;
    }
    // A group widened after the element was made passes a count larger than its sample array.
    count = std::min(count, elem->numValues);
    // Runs from the old end down, so each sample is read before it is overwritten: 5, 1, 1 becomes
    // 0, 5, 1.
    for (int32_t i = count - 1; i > 0; i--)
        elem->values[i] = elem->values[i - 1];
    if (count > 0)
        elem->values[0] = 0.0f;
}

void Perf_UpdateGroup(PerfGroup *group)
{
    if (!group) {
        fail("Perf_UpdateGroup(): NULL group", "!group", 140);
        return;
    }
    for (int32_t i = 0; i < group->numElements; i++)
        group->elements[i]->updateFunction(group->elements[i], group->w);
}

void Perf_DrawGroup(PerfGroup *group)
{
    if (!group) {
        fail("Perf_DrawGroup(): NULL group", "!group", 155);
        return;
    }
    group->drawFunction(group);
}

// The stack adds up unrounded values and rounds only each top. Two values of 1.4 end at rows 2 and
// 3, so the second bar gets one row; rounding each by itself would give 4 rows.
void Perf_RenderSimpleGraph(PerfGroup *group)
{
    if (!fits(group, "Perf_RenderSimpleGraph(): graph too large"))
        return;
    uint16_t bg = to565(group->bgColor);
    for (int32_t x = 0; x < group->w; x++) {
        float base = 0.0f;
        int32_t y = 0;
        for (int32_t i = 0; i < group->numElements; i++) {
            const PerfElement *elem = group->elements[i];
            float top = base + sample(elem, x) * elem->scale;
            int32_t row = bar_top(top);
            paint(group, x, y, row, to565(elem->color));
            // Never moves down, so a negative sample cannot make a later bar paint over rows
            // already filled.
            y = std::max(y, row);
            base = top;
        }
        // Filling up to h overwrites whatever an earlier graph left in the shared buffer.
        paint(group, x, y, group->h, bg);
    }
}

void Perf_RenderOverlapGraph(PerfGroup *group)
{
    if (!fits(group, "Perf_RenderOverlapGraph(): graph too large"))
        return;
    // The bar array has one slot for each allowed element, so this must come before the
    // insertions.
    if (group->numElements > PERF_MAX_ELEMS_IN_GROUP) {
        fail("Perf_RenderOverlapGraph(): too many elements", "group->numElements > PERF_MAX_ELEMS_IN_GROUP", 232);
        return;
    }
    uint16_t bg = to565(group->bgColor);
    for (int32_t x = 0; x < group->w; x++) {
        int32_t bars = 0;
        for (int32_t i = 0; i < group->numElements; i++) {
            const PerfElement *elem = group->elements[i];
            OverlapBar bar = {bar_top(sample(elem, x) * elem->scale), to565(elem->color)};
            // Before the first taller bar: equal heights keep the order they were added in.
            int32_t at = 0;
            while (at < bars && s_bars[at].height <= bar.height)
                at++;
            // Moves the taller bars up one slot; source and target overlap, hence the copy from
            // the back.
            std::copy_backward(s_bars + at, s_bars + bars, s_bars + bars + 1);
            s_bars[at] = bar;
            bars++;
        }
        // Going from short to tall, each bar paints only the rows above the one before. Values 3.2
        // and 1.0 have heights 4 and 1: the second colour takes row 0, the first rows 1 to 3. A
        // bar of equal height added later paints nothing.
        int32_t y = 0;
        for (int32_t b = 0; b < bars; b++) {
            paint(group, x, y, s_bars[b].height, s_bars[b].color);
            y = std::max(y, s_bars[b].height);
        }
        paint(group, x, y, group->h, bg);
    }
}

void Perf_RenderBlit(PerfGroup *group)
{
    if (!group) {
        fail("Perf_RenderBlit(): NULL group", "!group", 270);
        return;
    }
    // Nothing past the shared buffer is read: the renderers refused a larger graph.
    if (group->w < 0 || group->h < 0 || group->w * group->h > PERF_MAX_PIXELS_IN_GRAPH)
        return;
    // The stride is in bytes, two for each pixel.
    grLfbWriteRegion(GR_BUFFER_BACKBUFFER, static_cast<FxU32>(group->x), static_cast<FxU32>(group->y),
                     GR_LFB_SRC_FMT_565, static_cast<FxU32>(group->w), static_cast<FxU32>(group->h), FXFALSE,
                     group->w * 2, s_pixels);
}

void Perf_FreeGroup(PerfGroup *group)
{
    if (!group) {
        fail("Perf_FreeGroup(): NULL group", "!group", 290);
        return;
    }
    // The samples and elements are separate allocations, reachable only through the array, so they
    // go before it.
    for (int32_t i = 0; i < group->numElements; i++) {
        std::free(group->elements[i]->values);
        std::free(group->elements[i]);
    }
    std::free(group->elements);
    std::free(group);
}

void sngame_perf_monitor_start()
{
    pre_proc_func(monitor_update); // joins the list the first time; vemko keeps it once
    // One monitor at a time: a start without the tear-down's free keeps the one there.
    if (sngame_get_env_flag("GAME_PERF_MONITOR") != 1 || sngame_perf_groups[0])
        return;
    PerfGroup *group = Perf_NewGroup("PerfMon");
    if (!group)
        return;
    group->x = SNPERF_X;
    group->y = SNPERF_Y;
    // The size is set before the elements are added, so each of them keeps 80 samples.
    group->h = SNPERF_H;
    group->w = SNPERF_W;
    Perf_AddElementToGroup(group, "Process", process_time);
    Perf_AddElementToGroup(group, "Draw", draw_time);
    sngame_perf_groups[0] = group;
    pexa_add_draw_object("Perf", SNPERF_DRAW_ID, 0, SNPERF_DRAW_ORDER, group, draw_object);
}

void sngame_perf_monitor_free()
{
    // Taken by reference, so the slot itself is cleared: the update then skips it, and a later
    // start can build a new group.
    for (PerfGroup *&group : sngame_perf_groups)
        if (group) {
            Perf_FreeGroup(group);
            group = nullptr;
        }
}
