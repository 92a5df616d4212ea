// The built-in switch test: a panel per player and the coin-door row, each switch's label
// green while closed and red while open, drawn again only when it changed; VOLUME - and
// VOLUME + held together leave.
#include "diag/diagswitch.h"

#include "diagscreen.h"

// Shared by the layout, the polling loop and the painter: read_inputs stores the latest input
// words here, and switch_paint compares them with drawn and door_drawn, which hold what is already
// on the screen.
switch_test_t switch_test;

const coin_door_label_t coin_door_labels[COIN_DOOR_LABELS] = {
    {"CREDIT", 0x10}, {"VOL-", 0x20},   {"VOL+", 0x40},   {"TEST", 0x80},   {"LCOIN", 0x100},
    {"RCOIN", 0x200}, {"CCOIN", 0x400}, {"ECOIN", 0x800}, {"BILL", 0x1000}};

// UP, DOWN, RIGHT, LEFT, A-D, the 49-way position, ADC 0-2.
const int switch_element_bits[SWITCH_ELEMENTS] = {0, 1, 3, 2, 4, 5, 6, 7, -1, -1, -1, -1};

namespace {

constexpr int SCAN_MS = 20;
// START is one past the last element, so each player's row in drawn needs SWITCH_ELEMENTS + 1
// entries.
constexpr int ELEMENT_49WAY = 8, ELEMENT_ADC = 9, START = SWITCH_ELEMENTS;
// VOL- (0x20) and VOL+ (0x40) of the coin-door labels together.
constexpr uint32_t VOLUME_BUTTONS = 0x60;
constexpr const char *ELEMENT_LABELS[SWITCH_ELEMENTS] = {"UP", "DOWN", "RIGHT", "LEFT", "A",     "B",
                                                         "C",  "D",    "",      "ADC 0", "ADC 1", "ADC 2"};
constexpr int CROSS_GAP = 20;  // between the 49-way value and LEFT / RIGHT

// x is the panel's centre column, y its top and line the height of one row, all in pixels.
struct panel_place_t {
    int x, y, line;
};

// A set bit is an open switch: the input words read 0 while a switch is held.
int state_color(int state) { return state ? DIAG_RED : DIAG_GREEN; }

// The element's label at its place when its state changed since it was drawn.
void draw_element(gui_hdc_t hdc, int player, int element, int state, const panel_place_t &p)
{
    // A reference, so storing the new state below is what keeps the next paint from drawing this
    // label again.
    int32_t &drawn = switch_test.drawn[player][element];
    if (drawn == state)
        return;
    drawn = state;
    // The cross (UP, LEFT / value / RIGHT, DOWN), a blank row, A-D, the analog rows, Start.
    static const int rows[SWITCH_ELEMENTS + 1] = {2, 4, 3, 3, 6, 7, 8, 9, 3, 10, 11, 12, 13};
    // LEFT, the 49-way value and RIGHT share row 3, told apart by x alone; Start comes last, on
    // row 13.
    int row = rows[element];
    int y = p.y + row * p.line, color = state_color(state);
    if (element == 2)
        diag_text(hdc, p.x + CROSS_GAP, y, TA_LEFT | TA_TOP, DIAG_FONT_SMALL, color, "RIGHT");
    else if (element == 3)
        diag_text(hdc, p.x - CROSS_GAP, y, TA_RIGHT | TA_TOP, DIAG_FONT_SMALL, color, "LEFT");
    else if (element == ELEMENT_49WAY)
        diag_textf(hdc, p.x, y, TA_CENTER | TA_TOP, DIAG_FONT_SMALL, DIAG_WHITE, "%02d", state);
    else if (element >= ELEMENT_ADC && element < START)  // the analog values read 0 here
        diag_textf(hdc, p.x, y, TA_CENTER | TA_TOP, DIAG_FONT_SMALL, DIAG_WHITE, "%s: %04d", ELEMENT_LABELS[element], 0);
    else
        diag_text(hdc, p.x, y, TA_CENTER | TA_TOP, DIAG_FONT_SMALL, color, element == START ? "Start" : ELEMENT_LABELS[element]);
}

void paint_panel(gui_hdc_t hdc, int k, const panel_place_t &p)
{
    const switch_panel_t &panel = switch_test.panels[k];
    uint32_t word = k < 2 ? switch_test.player12 : switch_test.player34;
    // Each word holds two players, the odd k in the second byte: k = 3 takes bits 8-15 of
    // player34.
    uint32_t byte = (word >> (8 * (k & 1))) & 0xFF;
    if (switch_test.full)
        diag_text(hdc, p.x, p.y, TA_CENTER | TA_TOP, DIAG_FONT_MEDIUM, panel.color, panel.name);
    for (int e = 0; e < SWITCH_ELEMENTS; e++) {
        if (!(panel.elements & (1u << e)))
            continue;
        // Wiring order differs from screen order: element 2 (RIGHT) reads bit 3 and element 3
        // (LEFT) bit 2. The -1 entries have no switch bit; the 49-way takes byte k of way49, and
        // the ADC rows stay at state 0, so they are drawn once per layout.
        int bit = switch_element_bits[e];
        int state = bit >= 0 ? (int)((byte >> bit) & 1) : e == ELEMENT_49WAY ? (int)((switch_test.way49 >> (8 * k)) & 0xFF) : 0;
        draw_element(hdc, k, e, state, p);
    }
    // The Start switches are bits 0 and up of the coin-door word, one per player, below CREDIT at
    // 0x10.
    draw_element(hdc, k, START, (int)((switch_test.coin_door >> k) & 1), p);
}

// Title, panel names and prompt are drawn only while full is set; the labels decide for themselves
// by their last drawn state.
void switch_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    diag_control.hdc = hdc;
    gui_rect_t rect = diag_client();
    int w = rect.right, h = rect.bottom;
    int title_h = diag_font_height(hdc, DIAG_FONT_LARGE), small_h = diag_font_height(hdc, DIAG_FONT_SMALL);
    int prompt_bottom = h - title_h * 3 / 2;
    if (switch_test.full) {
        diag_text(hdc, w / 2, title_h / 4, TA_CENTER | TA_TOP, DIAG_FONT_LARGE, DIAG_GREEN, "Switch Test");
        diag_text(hdc, w / 2, prompt_bottom, TA_CENTER | TA_BOTTOM, DIAG_FONT_SMALL, DIAG_WHITE,
                  switch_test.settings.prompt);
    }
    int players = switch_test.settings.players;
    // Panels stand at equal steps with a margin of one step on both sides: four players on a width
    // of 1000 give 200, 400, 600 and 800.
    for (int k = 0; k < players; k++)
        paint_panel(hdc, k, {(k + 1) * w / (players + 1), h / 4 + title_h * 3 / 2, small_h + 2});
    for (int i = 0; i < COIN_DOOR_LABELS; i++) {
        int state = (switch_test.coin_door & coin_door_labels[i].bit) ? 1 : 0;
        if (switch_test.door_drawn[i] == state)
            continue;
        switch_test.door_drawn[i] = state;
        // Each label is centred in its own equal cell: nine labels on a width of 1800 stand at
        // 100, 300 and so on up to 1700.
        diag_text(hdc, w * (2 * i + 1) / (2 * COIN_DOOR_LABELS), prompt_bottom - 2 * small_h, TA_CENTER | TA_BOTTOM,
                  DIAG_FONT_SMALL, state_color(state), coin_door_labels[i].label);
    }
    gui_end_paint(diag_control.hwnd, &ps);
}

// True when a word changed since the last poll.
bool read_inputs()
{
    uint32_t now[4] = {read_player12_direct(), read_player34_direct(), read_coin_direct(), get_player_49way_current()};
    uint32_t *last[4] = {&switch_test.player12, &switch_test.player34, &switch_test.coin_door, &switch_test.way49};
    bool changed = false;
    for (int i = 0; i < 4; i++) {
        // Only the comparison is cut short once a change is found; the store below still runs for
        // all four words, or a second change would be reported again at the next poll.
        changed = changed || *last[i] != now[i];
        *last[i] = now[i];
    }
    return changed;
}

// Every masked bit must read 0, that is, be held. With mask 0x60 a masked value of 0x20 means only
// VOL+ is down, and the test goes on. A zero mask asks for nothing, as both player masks do here.
bool leaving()
{
    const switch_settings_t &s = switch_test.settings;
    return !(read_coin_direct() & s.coin_exit_mask) && !(read_player12_direct() & s.player_exit_mask[0]) &&
           !(read_player34_direct() & s.player_exit_mask[1]);
}

}  // namespace

// init_diag calls this too and gives up the start on 0. The -1 written to every drawn entry
// matches no real state, so the next paint draws every label.
int switch_test_layout()
{
    switch_test.settings = {SWITCH_TEST_PLAYERS, VOLUME_BUTTONS, {0, 0}, "Press Volume - AND Volume + to Exit"};
    for (int k = 0; k < SWITCH_TEST_PLAYERS; k++) {
        switch_panel_t &panel = switch_test.panels[k];
        panel.elements = 0xFFF;
        snprintf(panel.name, sizeof panel.name, "Player %d", k + 1);
        panel.color = k < 2 ? DIAG_BLUE : DIAG_RED;
        for (int32_t &drawn : switch_test.drawn[k])
            drawn = -1;
    }
    for (int32_t &drawn : switch_test.door_drawn)
        drawn = -1;
    return 1;
}

int run_switch_test(void *)
{
    // Stays set until the exit buttons are released, not just until the loop ends.
    disable_switch_messages = 1;
    switch_test_layout();
    switch_test.full = true;
    // Scan and store the inputs before the first paint, so it shows the switches as they are
    // rather than words left from an earlier run.
    diag_io_scan();
    read_inputs();
    diag_show_screen(switch_paint, true);
    for (;;) {
        diag_poll(SCAN_MS);
        if (leaving() || diag_quitting())
            break;
        if (read_inputs()) {
            // From here on only changed labels are drawn; the fixed texts stay as the first paint
            // left them.
            switch_test.full = false;
            diag_show_screen(switch_paint, false);
        }
    }
    // Both buttons must read open again before the test returns, or the caller would get control
    // with them still held. A quit ends this wait too.
    while ((read_coin_direct() & VOLUME_BUTTONS) != VOLUME_BUTTONS && !diag_quitting())
        diag_poll(1);
    disable_switch_messages = 0;
    return 0;
}
