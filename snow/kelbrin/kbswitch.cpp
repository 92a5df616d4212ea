// The switch test and the DIP-switch test: each polls the inputs every 20 ms with the menu
// keys off, and draws what changed.
#include <cstdio>

#include "kelbrin.h"

namespace {

// Runs two screens that hold the window until the operator leaves them. Each reads the inputs into
// `shown`, compares later readings with it, and on a change calls kb_redraw with a paint callback
// that draws from `shown`, so `shown` has to be updated before the redraw. The switch words are
// active low: a clear bit is a closed switch. Both tests set disable_switch_messages while they
// run and clear it only once the exit buttons are released.
constexpr int POLL_MS = 20;
constexpr uint32_t VOLUME_DOWN = 0x20, VOLUME_UP = 0x40;
constexpr uint32_t START = 0x01, ATTACK = 0x80;
constexpr int DOOR_NAMES = 9, DIP_SWITCHES = 8;
constexpr const char *BLANK = "       ";

const struct {
    const char *name;
    uint32_t bit;
} DOOR[DOOR_NAMES] = {{"CREDIT", 0x10}, {"VOL-", 0x20},   {"VOL+", 0x40},   {"TEST", 0x80},  {"LCOIN", 0x100},
                      {"RCOIN", 0x200}, {"CCOIN", 0x400}, {"ECOIN", 0x800}, {"BILL", 0x1000}};

// What the screens show: the last inputs read.
struct inputs_t {
    uint32_t coin_door, player12, player34, way49;
    int wheel, gas;
    uint32_t dip;
};
inputs_t shown;
// Has to be -1 throughout before a paint that follows an erase: switch_paint skips a name whose
// state matches its entry, so the name would be missing from the blank page.
int door_drawn[DOOR_NAMES];  // the state each coin-door name was drawn in; -1 not yet

gui_rect_t client()
{
    gui_rect_t rect{};
    gui_get_client_rect(diag_control.hwnd, &rect);
    return rect;
}

int state_color(bool closed) { return closed ? KB_CLOSED_COLOR : KB_OPEN_COLOR; }

// A test's own page being painted: its title at the top, its prompt at the bottom.
struct page_t {
    gui_paintstruct_t ps;
    gui_hdc_t hdc;
    int w, h, cx, cy, body_h;
    gui_hobj_t body;
};

// Leaves the paint open: the caller draws the rest of the page and must then pass the returned
// `ps` to gui_end_paint.
page_t begin_page(const char *title, const char *prompt)
{
    page_t p{};
    p.hdc = gui_begin_paint(diag_control.hwnd, &p.ps);
    diag_control.hdc = p.hdc;
    gui_rect_t r = client();
    p.w = r.right, p.h = r.bottom, p.cx = p.w / 2, p.cy = p.h / 2;
    p.body = diag_control.font_medium;
    p.body_h = kb_text_height(p.hdc, p.body);
    int large_h = kb_text_height(p.hdc, diag_control.font_large);
    kb_text(p.hdc, p.cx, large_h / 4, TA_CENTER | TA_TOP, diag_control.font_large, KB_TITLE_COLOR, title);
    kb_text(p.hdc, p.cx, p.h - p.body_h / 2, TA_CENTER | TA_BOTTOM, p.body, KB_BODY_COLOR, prompt);
    return p;
}

void switch_paint()
{
    page_t p = begin_page("Switch Test", "Press Volume - AND Volume + to Exit");
    gui_hdc_t hdc = p.hdc;
    int w = p.w, h = p.h, cx = p.cx, cy = p.cy, body_h = p.body_h;
    gui_hobj_t body = p.body;
    kb_text(hdc, cx, cy, TA_CENTER | TA_TOP, body, state_color(!(shown.coin_door & START)), "Start");
    kb_text(hdc, cx, cy + 40, TA_CENTER | TA_TOP, body, state_color(!(shown.player12 & ATTACK)), "Attack");
    char value[16];
    const struct {
        const char *label;
        int value, above;
    } analogs[] = {{"Wheel:", shown.wheel, 60}, {"Gas:", shown.gas, 20}};
    for (const auto &a : analogs) {
        kb_text(hdc, cx - 70, cy - a.above, TA_LEFT | TA_BOTTOM, body, KB_BODY_COLOR, a.label);
        // Repaints come without an erase, so the old number is blanked first; otherwise a
        // right-aligned 7 drawn over 100 would read as 107.
        kb_text(hdc, cx + 70, cy - a.above, TA_RIGHT | TA_BOTTOM, body, KB_BODY_COLOR, BLANK);
        snprintf(value, sizeof value, "%d", a.value);
        kb_text(hdc, cx + 70, cy - a.above, TA_RIGHT | TA_BOTTOM, body, KB_BODY_COLOR, value);
    }
    for (int i = 0; i < DOOR_NAMES; i++) {
        int closed = (shown.coin_door & DOOR[i].bit) ? 0 : 1;
        if (door_drawn[i] == closed)
            continue;
        door_drawn[i] = closed;
        // Centres name i in the i-th of nine equal columns: in a window 640 wide, CREDIT is at 640
        // * 1 / 18 = 35 and BILL at 640 * 17 / 18 = 604.
        kb_text(hdc, w * (2 * i + 1) / (2 * DOOR_NAMES), h - body_h * 2, TA_CENTER | TA_BOTTOM, body,
                state_color(closed), DOOR[i].name);
    }
    gui_end_paint(diag_control.hwnd, &p.ps);
}

// Reads the switch test's inputs; true when one changed.
bool read_switches()
{
    // Starts from a copy so that `dip`, which is not read here, survives the assignment to
    // `shown`.
    inputs_t now = shown;
    now.player12 = read_player12_direct();
    now.player34 = read_player34_direct();
    now.coin_door = read_coin_direct();
    now.way49 = get_player_49way_current();
    now.wheel = kb_second(0);
    now.gas = kb_second(1);
    bool changed = now.player12 != shown.player12 || now.player34 != shown.player34 ||
                   now.coin_door != shown.coin_door || now.way49 != shown.way49 || now.wheel != shown.wheel ||
                   now.gas != shown.gas;
    shown = now;
    return changed;
}

bool volume_buttons_held() { return !(read_coin_direct() & (VOLUME_DOWN | VOLUME_UP)); }
// True while at least one of the two is pressed: the masked bits read 0x60 with both up, 0x40 with
// only Volume - down and 0 with both down. The exit needs both pressed, the release needs both up.
bool volume_button_held() { return (read_coin_direct() & (VOLUME_DOWN | VOLUME_UP)) != (VOLUME_DOWN | VOLUME_UP); }

const char *dip_text(int n, bool on)
{
    if (n == 1)
        return on ? "Boot Test" : "Boot Game";
    return "unused";
}

void dip_paint()
{
    page_t p = begin_page("Dip Switch Test", "Press ENTER to Exit");
    gui_hdc_t hdc = p.hdc;
    int cx = p.cx, cy = p.cy;
    gui_hobj_t body = p.body;
    kb_text(hdc, cx, cy - 170, TA_CENTER | TA_TOP, body, KB_BODY_COLOR, "S2");
    char number[8];
    for (int n = 1; n <= DIP_SWITCHES; n++) {
        // Switch n is bit n - 1, and a clear bit is ON: a word of 0xFE shows switch 1 ON, "Boot
        // Test", and the other seven OFF.
        bool on = !(shown.dip & (1u << (n - 1)));
        int y = cy - 120 + 40 * (n - 1);
        snprintf(number, sizeof number, "%d", n);
        kb_text(hdc, cx - 70, y, TA_RIGHT | TA_TOP, body, KB_BODY_COLOR, number);
        kb_text(hdc, cx, y, TA_CENTER | TA_TOP, body, on ? KB_TITLE_COLOR : KB_SUBTITLE_COLOR, on ? "ON" : "OFF");
        kb_text(hdc, cx + 70, y, TA_LEFT | TA_TOP, body, KB_BODY_COLOR, dip_text(n, on));
    }
    gui_end_paint(diag_control.hwnd, &p.ps);
}

bool enter_held()
{
    diag_io_scan();
    // With no get_enter to call, ENTER counts as not held.
    return get_enter && get_enter();
}

// 1 ms polls until `held` reads false.
void wait_release(bool (*held)())
{
    // The quit check keeps a button that is still held from blocking the way out once the window
    // is closed.
    while (held() && !kb_quitting())
        kb_sleep(1);
}

}  // namespace

int switch_test(void *)
{
    kb_analog_copy();
    disable_switch_messages = 1;
    kb_show_title("Switch Test");
    for (int &drawn : door_drawn)
        drawn = -1;
    diag_io_scan();
    // The result is ignored: this first reading fills `shown` for the paint below, which happens
    // in either case.
    read_switches();
    kb_redraw(switch_paint, true);
    for (;;) {
        kb_sleep(POLL_MS);
        diag_io_scan();
        if (volume_buttons_held() || kb_quitting())
            break;
        if (read_switches())
            kb_redraw(switch_paint, false);
    }
    // volume_button_held does not scan by itself, so each poll scans first.
    wait_release([] {
        diag_io_scan();
        return volume_button_held();
    });
    disable_switch_messages = 0;
    return 0;
}

int diptest(void *)
{
    disable_switch_messages = 1;
    // The ENTER press that chose this test may still be down, and the loop below would take it as
    // the request to exit.
    wait_release(enter_held);
    diag_io_scan();
    shown.dip = read_dip_direct();
    kb_redraw(dip_paint, true);
    while (!enter_held() && !kb_quitting()) {
        kb_sleep(POLL_MS);
        uint32_t dip = read_dip_direct();
        if (dip != shown.dip) {
            shown.dip = dip;
            // dip_paint blanks nothing itself, so a change needs the erase: "ON" drawn over the
            // wider "OFF" would leave its edges showing.
            kb_redraw(dip_paint, true);
        }
    }
    wait_release(enter_held);
    disable_switch_messages = 0;
    return 0;
}
