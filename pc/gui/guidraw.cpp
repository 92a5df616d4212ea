// Pens, brushes, fonts, device contexts and what is drawn with them on 32-bit surfaces.
#include "guiint.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int GUI_MAX_OBJECTS = 256, GUI_MAX_DCS = 32;
constexpr int SYSTEM_FONT_HEIGHT = 16;

enum ObjectKind { OBJ_PEN = 1, OBJ_BRUSH, OBJ_FONT };

// One table entry for all three kinds. A font entry owns its GuiFont, which gui_delete_object()
// destroys; pens and brushes leave the pointer null.
struct Object : GuiSlot {
    ObjectKind kind = OBJ_PEN;
    gui_colorref_t color = 0;
    int width = 0;  // pens
    GuiFont *font = nullptr;
    int font_height = 0, font_weight = 0;  // as asked, for the draw log
    bool stock = false;
};

// Drawing state for one open context. The surface is borrowed: closing the context does not free
// it. Pen, brush and font are handles, looked up again at each use.
struct Dc : GuiSlot {
    GuiSurface *surface = nullptr;
    gui_rect_t clip{};
    gui_hobj_t pen = 0, brush = 0, font = 0;
    gui_colorref_t text = 0, background = 0xFFFFFF;
    uint32_t align = TA_LEFT | TA_TOP;
    gui_point_t position{};
};

std::array<Object, GUI_MAX_OBJECTS> objects;
std::array<Dc, GUI_MAX_DCS> dcs;
std::array<gui_hobj_t, SYSTEM_FONT + 1> stock;
std::once_flag stock_made;

// Guards log_text apart from gui_lock, so logging does not contend with the object tables.
std::mutex log_lock;
std::atomic<bool> log_on = false;
std::string log_text;

// Copies the made object into a free slot and returns its handle. Takes gui_lock, so it must not
// be called with that lock held. gui_create_font() relies on 0 coming back when the table is full.
gui_hobj_t new_object(const Object &made)
{
    std::lock_guard<std::mutex> guard(gui_lock);
    gui_hobj_t handle = 0;
    if (Object *o = guiint_allocate(objects, GUI_KIND_OBJECT, &handle)) {
        // The generation and the used flag live in the slot base, so the whole-object copy
        // overwrites them. The slot's own generation is put back to keep the new handle valid.
        uint32_t generation = o->generation;
        *o = made;
        o->generation = generation;
        o->used = true;
    } else {
        fprintf(stderr, "gui: more than %d pens, brushes and fonts\n", GUI_MAX_OBJECTS);
    }
    return handle;
}

// Runs once, through call_once. One Object is reused for all entries, so fields carry over from
// one to the next; the font comes last so that pens and brushes keep a null font pointer.
void make_stock()
{
    Object o;
    o.stock = true;
    o.kind = OBJ_BRUSH;
    o.color = 0xFFFFFF;
    stock[WHITE_BRUSH] = new_object(o);
    o.color = 0;
    stock[BLACK_BRUSH] = new_object(o);
    o.kind = OBJ_PEN;
    o.color = 0xFFFFFF;
    stock[WHITE_PEN] = new_object(o);
    o.color = 0;
    stock[BLACK_PEN] = new_object(o);
    o.kind = OBJ_FONT;
    o.font = guifont_create(SYSTEM_FONT_HEIGHT, FW_BOLD, "");
    o.font_height = SYSTEM_FONT_HEIGHT;
    o.font_weight = FW_BOLD;
    stock[SYSTEM_FONT] = new_object(o);
}

// Null for a dead handle and also for one of another kind, so a pen passed where a brush is due is
// refused instead of misread.
Object *object_of(gui_hobj_t handle, ObjectKind kind)
{
    Object *o = guiint_lookup(objects, handle, GUI_KIND_OBJECT);
    return o && o->kind == kind ? o : nullptr;
}

// Takes no lock itself, which lets guidraw_close_dc() and gui_select_object() call it while
// holding gui_lock.
Dc *dc_of(gui_hdc_t hdc) { return guiint_lookup(dcs, hdc, GUI_KIND_DC); }

// The clip test is also the bounds check for the pixel array, since guidraw_open_dc() cuts the
// clip to the surface. Right and bottom are exclusive.
void put(const Dc &dc, int x, int y, gui_colorref_t color)
{
    if (x >= dc.clip.left && x < dc.clip.right && y >= dc.clip.top && y < dc.clip.bottom)
        dc.surface->pixels[(size_t)y * dc.surface->width + x] = color;
}

// A pen of width w covers a w x w square around each point of the line.
void pen_point(const Dc &dc, int x, int y, int width, gui_colorref_t color)
{
    // Width 3 covers x - 1 to x + 1; width 2 covers x - 1 and x, so even widths lean to the left
    // and top.
    for (int dy = 0; dy < width; dy++)
        for (int dx = 0; dx < width; dx++)
            put(dc, x - width / 2 + dx, y - width / 2 + dy, color);
}

// Names the alignment for the draw log by the same tests as gui_text_out(), so the two must change
// together.
const char *align_name(uint32_t align)
{
    static const char *const NAMES[4][3] = {{"left|top", "left|bottom", "left|baseline"},
                                            {"right|top", "right|bottom", "right|baseline"},
                                            {"left|top", "left|bottom", "left|baseline"},
                                            {"center|top", "center|bottom", "center|baseline"}};
    // Baseline is tested first and against its full mask, because its bits include the one for
    // bottom.
    int vertical = (align & TA_BASELINE) == TA_BASELINE ? 2 : (align & TA_BOTTOM) ? 1 : 0;
    // The two horizontal bits make the row: 0 is left, 1 right, 3 center. Row 2, the center mask
    // without the right bit, counts as left, as it does in gui_text_out().
    return NAMES[(align & TA_CENTER) >> 1][vertical];
}

}  // namespace

// Rectangles that do not overlap give a result with right <= left or bottom <= top, which callers
// treat as empty because their loops then do not run.
gui_rect_t guidraw_intersect(const gui_rect_t &a, const gui_rect_t &b)
{
    gui_rect_t r = {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                    a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    return r;
}

// Does not check against the surface size: the clip passed in must already lie within it.
void guidraw_fill(GuiSurface *surface, const gui_rect_t &rect, const gui_rect_t &clip, gui_colorref_t color)
{
    gui_rect_t r = guidraw_intersect(rect, clip);
    for (int y = r.top; y < r.bottom; y++)
        for (int x = r.left; x < r.right; x++)
            surface->pixels[(size_t)y * surface->width + x] = color;
}

void guidraw_log(const char *format, ...)
{
    // Tested before formatting and without the lock, so a disabled log costs little on each
    // drawing call.
    if (!log_on)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    // Output is cut to 511 characters, so a long text loses its end in the log, including the
    // closing quote.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(log_lock);
    log_text += line;
    log_text += '\n';
}

// Empties the log when switching off as well as on, so fetch the text with gui_draw_log() before
// disabling it.
void gui_draw_log_enable(bool on)
{
    std::lock_guard<std::mutex> guard(log_lock);
    log_on = on;
    log_text.clear();
}

std::string gui_draw_log()
{
    std::lock_guard<std::mutex> guard(log_lock);
    return log_text;
}

// Opens a context on the surface with the stock pen, brush and font selected. Returns 0 when all
// GUI_MAX_DCS are open, so each one needs a matching guidraw_close_dc().
gui_hdc_t guidraw_open_dc(GuiSurface *surface, const gui_rect_t &clip)
{
    // Must come before gui_lock is taken: make_stock() reaches new_object(), which locks the same
    // non-recursive mutex and would deadlock.
    std::call_once(stock_made, make_stock);
    std::lock_guard<std::mutex> guard(gui_lock);
    gui_hdc_t hdc = 0;
    Dc *dc = guiint_allocate(dcs, GUI_KIND_DC, &hdc);
    if (!dc) {
        fprintf(stderr, "gui: more than %d device contexts open\n", GUI_MAX_DCS);
        return 0;
    }
    dc->surface = surface;
    // Cutting the clip to the surface here lets put() and guidraw_fill() write without further
    // checks. A clip of -5,0-50,700 on a 640 by 480 surface becomes 0,0-50,480.
    dc->clip = guidraw_intersect(clip, {0, 0, surface->width, surface->height});
    dc->pen = stock[BLACK_PEN];
    dc->brush = stock[WHITE_BRUSH];
    dc->font = stock[SYSTEM_FONT];
    return hdc;
}

bool guidraw_close_dc(gui_hdc_t hdc)
{
    std::lock_guard<std::mutex> guard(gui_lock);
    Dc *dc = dc_of(hdc);
    // Freeing the slot also ends its hold on the selected objects, as gui_delete_object() looks
    // only at contexts in use.
    if (dc)
        dc->used = false;
    return dc != nullptr;
}

gui_hobj_t gui_create_pen(int style, int width, gui_colorref_t color)
{
    if (style != PS_SOLID || width < 0) {
        fprintf(stderr, "gui: pens are solid and of width 0 or more\n");
        return 0;
    }
    Object o;
    o.kind = OBJ_PEN;
    o.color = color & 0xFFFFFF;
    // Width 0 is stored as 1, since pen_point() draws nothing for 0.
    o.width = width ? width : 1;
    return new_object(o);
}

gui_hobj_t gui_create_solid_brush(gui_colorref_t color)
{
    Object o;
    o.kind = OBJ_BRUSH;
    o.color = color & 0xFFFFFF;
    return new_object(o);
}

gui_hobj_t gui_get_stock_object(int which)
{
    std::call_once(stock_made, make_stock);
    // Indices that make_stock() does not fill hold 0, the same answer as for one out of range.
    return which >= 0 && which < (int)stock.size() ? stock[which] : 0;
}

// Only height, weight and face are used; the unnamed parameters are accepted and ignored.
gui_hobj_t gui_create_font(int height, int, int, int, int weight, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t, uint32_t, uint32_t, const char *face)
{
    Object o;
    o.kind = OBJ_FONT;
    o.font = guifont_create(height, weight, face);
    o.font_height = height;
    o.font_weight = weight;
    if (!o.font)
        return 0;
    gui_hobj_t handle = new_object(o);
    // With no free slot nothing owns the font yet, so it is destroyed here or it would leak.
    if (!handle)
        guifont_destroy(o.font);
    return handle;
}

gui_hobj_t gui_select_object(gui_hdc_t hdc, gui_hobj_t object)
{
    std::lock_guard<std::mutex> guard(gui_lock);
    Dc *dc = dc_of(hdc);
    Object *o = guiint_lookup(objects, object, GUI_KIND_OBJECT);
    if (!dc || !o)
        return 0;
    // The object's kind picks the slot, so one call serves all three. The previous handle is
    // returned so that the caller can select it back. gui_fill_rect() takes its brush as an
    // argument and does not read this one.
    gui_hobj_t &slot = o->kind == OBJ_PEN ? dc->pen : o->kind == OBJ_BRUSH ? dc->brush : dc->font;
    gui_hobj_t previous = slot;
    slot = object;
    return previous;
}

// Returns 0 for a dead handle or an object still selected in an open context. Stock objects report
// success but stay, as they are shared.
int gui_delete_object(gui_hobj_t object)
{
    GuiFont *font;
    {
        std::lock_guard<std::mutex> guard(gui_lock);
        Object *o = guiint_lookup(objects, object, GUI_KIND_OBJECT);
        if (!o)
            return 0;
        if (o->stock)
            return 1;
        // Closed contexts keep their old handles, so the used test is needed to stop them from
        // blocking the deletion.
        for (const Dc &dc : dcs)
            if (dc.used && (dc.pen == object || dc.brush == object || dc.font == object))
                return 0;  // still selected
        o->used = false;
        // The pointer is copied under the lock, because the slot may be taken again once the lock
        // is released; the font is then destroyed outside it.
        font = o->font;
    }
    guifont_destroy(font);
    return 1;
}

gui_colorref_t gui_set_text_color(gui_hdc_t hdc, gui_colorref_t color)
{
    Dc *dc = dc_of(hdc);
    // 0xFFFFFFFF cannot be mistaken for a previous colour, as stored colours are masked to 24
    // bits.
    if (!dc)
        return 0xFFFFFFFF;
    gui_colorref_t previous = dc->text;
    dc->text = color & 0xFFFFFF;
    return previous;
}

gui_colorref_t gui_set_bk_color(gui_hdc_t hdc, gui_colorref_t color)
{
    Dc *dc = dc_of(hdc);
    if (!dc)
        return 0xFFFFFFFF;
    gui_colorref_t previous = dc->background;
    dc->background = color & 0xFFFFFF;
    return previous;
}

uint32_t gui_set_text_align(gui_hdc_t hdc, uint32_t align)
{
    Dc *dc = dc_of(hdc);
    if (!dc)
        return 0xFFFFFFFF;
    uint32_t previous = dc->align;
    // Keeps just the alignment bits that gui_text_out() understands and drops other flags.
    dc->align = align & (TA_CENTER | TA_BASELINE);
    return previous;
}

int gui_text_out(gui_hdc_t hdc, int x, int y, const char *text, int length)
{
    Dc *dc = dc_of(hdc);
    Object *font = dc ? object_of(dc->font, OBJ_FONT) : nullptr;
    if (!font || !text || length < 0)
        return 0;
    gui_textmetric_t metrics;
    guifont_metrics(font->font, &metrics);
    int width = guifont_width(font->font, text, length);
    // Center shares a bit with right, so it is compared with its full mask first. With x 100 and a
    // width of 31, center starts at 85 and right at 69.
    int left = (dc->align & TA_CENTER) == TA_CENTER ? x - width / 2 : (dc->align & TA_RIGHT) ? x - width : x;
    int top = (dc->align & TA_BASELINE) == TA_BASELINE ? y - metrics.ascent : (dc->align & TA_BOTTOM) ? y - metrics.height : y;
    guifont_draw(font->font, dc->surface, dc->clip, left, top, text, length, dc->text, dc->background);
    // Logs the point and font size as asked for, not the computed corner. The precision keeps the
    // output to length characters, so the text needs no terminator.
    guidraw_log("text %s %d,%d %s fg=%06X bk=%06X font=%d/%d \"%.*s\"", dc->surface->name, x, y, align_name(dc->align),
                dc->text, dc->background, font->font_height, font->font_weight, length, text);
    return 1;
}

int gui_get_text_extent(gui_hdc_t hdc, const char *text, int length, gui_size_t *size)
{
    Dc *dc = dc_of(hdc);
    Object *font = dc ? object_of(dc->font, OBJ_FONT) : nullptr;
    if (!font || !text || length < 0 || !size)
        return 0;
    gui_textmetric_t metrics;
    guifont_metrics(font->font, &metrics);
    *size = {guifont_width(font->font, text, length), metrics.height};
    return 1;
}

int gui_get_text_metrics(gui_hdc_t hdc, gui_textmetric_t *metrics)
{
    Dc *dc = dc_of(hdc);
    Object *font = dc ? object_of(dc->font, OBJ_FONT) : nullptr;
    if (!font || !metrics)
        return 0;
    guifont_metrics(font->font, metrics);
    return 1;
}

int gui_fill_rect(gui_hdc_t hdc, const gui_rect_t *rect, gui_hobj_t brush)
{
    Dc *dc = dc_of(hdc);
    Object *b = object_of(brush, OBJ_BRUSH);
    if (!dc || !b || !rect)
        return 0;
    guidraw_fill(dc->surface, *rect, dc->clip, b->color);
    guidraw_log("fill %s %d,%d-%d,%d color=%06X", dc->surface->name, rect->left, rect->top, rect->right, rect->bottom,
                b->color);
    return 1;
}

int gui_move_to(gui_hdc_t hdc, int x, int y, gui_point_t *previous)
{
    Dc *dc = dc_of(hdc);
    if (!dc)
        return 0;
    // The previous position is optional; pass null to skip it.
    if (previous)
        *previous = dc->position;
    dc->position = {x, y};
    return 1;
}

// Draws from the current position up to but not including x,y, then moves there, so chained lines
// do not paint a joint twice. A line of no length draws nothing.
int gui_line_to(gui_hdc_t hdc, int x, int y)
{
    Dc *dc = dc_of(hdc);
    Object *pen = dc ? object_of(dc->pen, OBJ_PEN) : nullptr;
    if (!pen)
        return 0;
    int x0 = dc->position.x, y0 = dc->position.y;
    // Integer error stepping: dy is kept negative, and error tells which axis moves next. From 0,0
    // to 3,1 it starts at 3 - 1 = 2 and draws 0,0, then 1,0, then 2,1.
    int dx = abs(x - x0), dy = -abs(y - y0), sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1, error = dx + dy;
    for (int px = x0, py = y0; px != x || py != y;) {
        pen_point(*dc, px, py, pen->width, pen->color);
        // Both tests below must use this one value, taken before error changes; a diagonal step
        // passes both.
        int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            px += sx;
        }
        if (twice <= dx) {
            error += dx;
            py += sy;
        }
    }
    guidraw_log("line %s %d,%d-%d,%d color=%06X", dc->surface->name, x0, y0, x, y, pen->color);
    dc->position = {x, y};
    return 1;
}

gui_colorref_t gui_set_pixel(gui_hdc_t hdc, int x, int y, gui_colorref_t color)
{
    Dc *dc = dc_of(hdc);
    if (!dc)
        return 0xFFFFFFFF;
    // A point outside the clip is not drawn, yet it is still logged and its colour returned.
    put(*dc, x, y, color & 0xFFFFFF);
    guidraw_log("pixel %s %d,%d color=%06X", dc->surface->name, x, y, color & 0xFFFFFF);
    return color & 0xFFFFFF;
}
