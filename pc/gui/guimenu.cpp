// Popup menus of owner-drawn items: measured and drawn by the owner's window procedure, shown
// as a surface over the window, run by a modal loop on the calling thread.
#include "guiint.h"

#include <cstdio>

namespace {

constexpr int GUI_MAX_MENUS = 16, GUI_MAX_MENU_ITEMS = 512;
constexpr int FRAME = 3;  // pixels of the raised frame
constexpr int CHECK_MARK = 12;  // room for a check mark, added to every measured item's width
constexpr gui_colorref_t FACE = 0xC0C0C0, LIGHT = 0xFFFFFF, SOFT_LIGHT = 0xE0E0E0, SHADOW = 0x808080, DARK = 0x404040;

struct Item {
    uint32_t flags = 0;
    uintptr_t id = 0, data = 0;
    gui_rect_t rect{};  // in the popup, set when it opens
};

struct Menu : GuiSlot {
    int count = 0;
    std::array<Item, GUI_MAX_MENU_ITEMS> items;
};

std::array<Menu, GUI_MAX_MENUS> menus;
bool tracking = false;  // one popup open at a time

struct Popup {
    gui_hmenu_t menu;
    gui_hwnd_t owner;
    std::vector<Item> items;
    GuiSurface surface;
};

// Each column is as wide as its widest item with the room for a check mark that the platform
// adds to an owner-drawn item; an item with MF_MENUBARBREAK starts a column.
void lay_out(Popup &p)
{
    int x = FRAME, y = FRAME, width = 0, height = 0;
    size_t first = 0;
    for (size_t i = 0; i <= p.items.size(); i++) {
        if (i == p.items.size() || (i > first && (p.items[i].flags & MF_MENUBARBREAK))) {
            for (size_t k = first; k < i; k++)
                p.items[k].rect.right = x + width;
            x += width;
            width = 0;
            y = FRAME;
            first = i;
            if (i == p.items.size())
                break;
        }
        gui_measureitem_t measure = {ODT_MENU, 0, (uint32_t)p.items[i].id, 0, 0, p.items[i].data};
        guiwnd_send(p.owner, WM_MEASUREITEM, 0, (intptr_t)&measure);
        p.items[i].rect = {x, y, x, y + (int)measure.item_height};
        y += (int)measure.item_height;
        int item_width = (int)measure.item_width + CHECK_MARK;
        width = item_width > width ? item_width : width;
        height = y > height ? y : height;
    }
    p.surface.name = "popup";
    p.surface.width = x + FRAME;
    p.surface.height = height + FRAME;
    p.surface.pixels.assign((size_t)p.surface.width * p.surface.height, FACE);
}

// x is the left, centre or right and y the top, centre or bottom by the flags; kept on the screen.
void place(Popup &p, uint32_t flags, int x, int y)
{
    int w = p.surface.width, h = p.surface.height;
    int left = (flags & TPM_RIGHTALIGN) ? x - w : (flags & TPM_CENTERALIGN) ? x - w / 2 : x;
    int top = (flags & TPM_BOTTOMALIGN) ? y - h : (flags & TPM_VCENTERALIGN) ? y - h / 2 : y;
    left = left + w > GUI_WIDTH ? GUI_WIDTH - w : left;
    top = top + h > GUI_HEIGHT ? GUI_HEIGHT - h : top;
    p.surface.x = left < 0 ? 0 : left;
    p.surface.y = top < 0 ? 0 : top;
}

void draw_frame(GuiSurface &s)
{
    const gui_rect_t all = {0, 0, s.width, s.height};
    const gui_colorref_t top_left[FRAME] = {LIGHT, SOFT_LIGHT, FACE}, bottom_right[FRAME] = {DARK, SHADOW, FACE};
    for (int ring = 0; ring < FRAME; ring++) {
        int l = ring, t = ring, r = s.width - ring, b = s.height - ring;
        guidraw_fill(&s, {l, t, r, t + 1}, all, top_left[ring]);
        guidraw_fill(&s, {l, t, l + 1, b}, all, top_left[ring]);
        guidraw_fill(&s, {l, b - 1, r, b}, all, bottom_right[ring]);
        guidraw_fill(&s, {r - 1, t + 1, r, b}, all, bottom_right[ring]);
    }
}

void draw_item(Popup &p, int index, uint32_t action, bool selected)
{
    const Item &item = p.items[index];
    gui_hdc_t hdc = guidraw_open_dc(&p.surface, {FRAME, FRAME, p.surface.width - FRAME, p.surface.height - FRAME});
    gui_drawitem_t draw = {ODT_MENU, 0, (uint32_t)item.id, action, selected ? ODS_SELECTED : 0,
                           p.menu,   hdc, item.rect,          item.data};
    guiwnd_send(p.owner, WM_DRAWITEM, 0, (intptr_t)&draw);
    guidraw_close_dc(hdc);
}

// Runs the open popup until an item is taken (its id) or it is dismissed (0).
uintptr_t run(Popup &p)
{
    int count = (int)p.items.size(), highlight = -1;
    for (;;) {
        gui_msg_t msg;
        guimsg_next(&msg);
        if (msg.message == WM_QUIT) {
            gui_post_quit_message((int)msg.wparam);  // the caller's loop ends too
            return 0;
        }
        if (msg.message != WM_KEYDOWN) {
            gui_dispatch_message(&msg);
            continue;
        }
        if (msg.wparam == VK_RETURN)
            return highlight >= 0 ? p.items[highlight].id : 0;
        if (msg.wparam == VK_ESCAPE)
            return 0;
        if (msg.wparam != VK_DOWN && msg.wparam != VK_UP)
            continue;
        int next = msg.wparam == VK_DOWN ? (highlight + 1) % count
                   : highlight < 0       ? count - 1
                                         : (highlight + count - 1) % count;
        if (highlight >= 0)
            draw_item(p, highlight, ODA_SELECT, false);
        highlight = next;
        draw_item(p, highlight, ODA_SELECT, true);
        guiscreen_publish();
    }
}

}  // namespace

gui_hmenu_t gui_create_popup_menu()
{
    std::lock_guard<std::mutex> guard(gui_lock);
    gui_hmenu_t handle = 0;
    if (!guiint_allocate(menus, GUI_KIND_MENU, &handle))
        fprintf(stderr, "gui: more than %d menus\n", GUI_MAX_MENUS);
    return handle;
}

int gui_insert_menu(gui_hmenu_t menu, uint32_t position, uint32_t flags, uintptr_t id, uintptr_t item_data)
{
    std::lock_guard<std::mutex> guard(gui_lock);
    Menu *m = guiint_lookup(menus, menu, GUI_KIND_MENU);
    if (!m)
        return 0;
    if ((flags & (MF_BYPOSITION | MF_OWNERDRAW)) != (MF_BYPOSITION | MF_OWNERDRAW)) {
        fprintf(stderr, "gui: menu items are owner-drawn and inserted by position\n");
        return 0;
    }
    if (m->count == GUI_MAX_MENU_ITEMS) {
        fprintf(stderr, "gui: more than %d items in a menu\n", GUI_MAX_MENU_ITEMS);
        return 0;
    }
    int at = position < (uint32_t)m->count ? (int)position : m->count;
    for (int i = m->count; i > at; i--)
        m->items[i] = m->items[i - 1];
    m->items[at] = {flags, id, item_data, {}};
    m->count++;
    return 1;
}

int gui_destroy_menu(gui_hmenu_t menu)
{
    std::lock_guard<std::mutex> guard(gui_lock);
    Menu *m = guiint_lookup(menus, menu, GUI_KIND_MENU);
    if (m)
        m->used = false;
    return m != nullptr;
}

int gui_track_popup_menu(gui_hmenu_t menu, uint32_t flags, int x, int y, gui_hwnd_t owner)
{
    Popup p;
    {
        std::lock_guard<std::mutex> guard(gui_lock);
        Menu *m = guiint_lookup(menus, menu, GUI_KIND_MENU);
        if (!m || !m->count || tracking)
            return 0;
        tracking = true;
        p.menu = menu;
        p.owner = owner;
        p.items.assign(m->items.begin(), m->items.begin() + m->count);  // the owner may change the menu
    }
    lay_out(p);
    place(p, flags, x, y);
    draw_frame(p.surface);
    for (int i = 0; i < (int)p.items.size(); i++)
        draw_item(p, i, ODA_DRAWENTIRE, false);
    guiscreen_set_popup(&p.surface);
    guiscreen_publish();
    uintptr_t chosen = run(p);
    guiscreen_set_popup(nullptr);
    guiscreen_publish();
    std::lock_guard<std::mutex> guard(gui_lock);
    tracking = false;
    return (int)chosen;
}
