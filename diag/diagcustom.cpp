// The operator's own pricing tables: made, changed, deleted and chosen with VOLUME -, VOLUME +,
// ENTER and CREDIT on screens that read the buttons themselves, kept as pricing-table files in
// the local machine's "Custom Pricing Tables" folder.
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diag/diagprice.h"
#include "diagscreen.h"
#include "os/ospath.h"

// Runs the Create, Edit, Delete and Select items of the custom pricing menu around one working
// record and one editor state. Create fills the record with defaults and a title, Edit reads it
// from a chosen file, and both then go through edit_pricing_record: the values, the currency, the
// text lines, a question, the save. The steps poll the buttons through next_button, change the
// editor state or the record, and have custom_paint draw the result. Select puts the record it
// read in force, while Delete works on the file without reading it. Nothing of an edit reaches a
// file until the operator agrees to the save.
const diag_pricing_field_t pricing_fields[PRICING_FIELDS] = {
    {"LEFT UNITS", 1, 0, 100},          {"RIGHT UNITS", 1, 0, 100},       {"CENTER UNITS", 0, 0, 100},
    {"EXTRA UNITS", 0, 0, 100},         {"DBV UNITS", 4, 0, 100},         {"UNITS PER CREDIT", 1, 1, 100},
    {"UNITS PER BONUS", 0, 0, 100},     {"MINIMUM UNITS", 0, 0, 100},     {"CREDITS TO START", 1, 1, 100},
    {"CREDITS TO CONTINUE", 1, 1, 100}, {"MAXIMUM CREDITS", 32, 1, 100},  {"COINS PER BILL", 1, 1, 100},
    {"SHOW CREDIT FRACTIONS", 0, 0, 1}, {"LEFT COIN COUNT", 1, 0, 100},   {"RIGHT COIN COUNT", 1, 0, 100},
    {"CENTER COIN COUNT", 0, 0, 100},   {"EXTRA COIN COUNT", 0, 0, 100},  {"DBV COIN COUNT", 4, 0, 100}};
// In both sets '_' enters a blank and '<' deletes, as enter_pricing_text decides; the other
// characters enter themselves.
const char title_character_set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_<";
const char text_character_set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/.$x<";
// The one working record of create, edit and select. It is filled from defaults or from a file
// before a step runs on it, and an edit that is not saved leaves its changes here.
pricing_table_t custom_pricing_record;

namespace {

constexpr const char *CUSTOM_TABLES = "\\Tavren Games\\Diagnostics\\Custom Pricing Tables";
constexpr const char *BACK = "Back to Previous Menu", *RETURN = "Return to Previous Menu";
constexpr const char *MOVE = "Press VOLUME - / VOLUME + to Move", *SELECT = "Press ENTER to Select",
                     *FINISHED = "Press CREDIT when Finished", *BACKSPACE = "Use < to Backspace";
constexpr int MAX_FILES = 100, ROW_STEP = 20, CHOOSER_SHOWN = 11, CHOOSER_STEP = 30;
constexpr int DARK_CYAN = 13, DARK_YELLOW = 15, LIGHT_GREY = 8;

enum button_t { BUTTON_NONE, BUTTON_UP, BUTTON_DOWN, BUTTON_ENTER, BUTTON_CREDIT };
// The order is that of the titles in custom_paint, which are indexed by the screen.
enum screen_t { SCREEN_VALUES, SCREEN_TITLE, SCREEN_TEXT, SCREEN_FILE, SCREEN_CURRENCY };

// What the painter shows.
struct editor_t {
    screen_t screen;
    int row;       // the cursor's row of the values
    int changing;  // the row being changed, -1 none
    int line;      // the text line chosen
    bool editing;  // a text is being entered
    int character; // the chooser's cursor in `set`
    const char *set;
    const char *text;  // being entered
    int limit;
    char lines[PRICING_TEXT_LINES][DIAG_TEXT_SIZE];
};
editor_t editor;
diag_predicate_t held;  // the button whose press was taken, until it is let go

// Treats the record's numbers from units_per_coin on as one run of int32_t, so the rows of
// pricing_fields must stand in the order of the record's fields. Row 5 is units_per_credit and row
// 13 is meter_pulses[0]; a field moved in one place alone would put labels and limits on the wrong
// number.
int32_t &value(int row) { return (&custom_pricing_record.units_per_coin[0])[row]; }

diag_predicate_t test_of(button_t b)
{
    return b == BUTTON_UP     ? diag_colors.get_up
           : b == BUTTON_DOWN ? diag_colors.get_down
           : b == BUTTON_ENTER ? diag_colors.get_enter
                               : diag_colors.get_credit;
}

// The next press, each taken once: the last one let go first, then 1 ms polls. A closed window
// gives NONE.
button_t next_button()
{
    // Waiting for the release here, not right after the press, lets the caller act and redraw at
    // once while a button held down still counts as one press.
    diag_wait_release(held);
    held = nullptr;
    while (!diag_quitting()) {
        diag_poll(1);
        for (button_t b : {BUTTON_UP, BUTTON_DOWN, BUTTON_ENTER, BUTTON_CREDIT})
            if (diag_pressed(test_of(b))) {
                held = test_of(b);
                return b;
            }
    }
    return BUTTON_NONE;
}

void redraw() { diag_show_screen(diag_control.paint, true); }

// ---- painting

void prompts(gui_hdc_t hdc, int y, std::initializer_list<const char *> lines)
{
    for (const char *line : lines) {
        diag_text(hdc, diag_client().right / 2, y, TA_CENTER | TA_TOP, DIAG_FONT_MEDIUM, DIAG_WHITE, line);
        y += ROW_STEP;
    }
}

void paint_chooser(gui_hdc_t hdc, int cx, int cy)
{
    int n = (int)strlen(editor.set);
    for (int i = 0; i < CHOOSER_SHOWN; i++) {
        // The second remainder brings a negative index back into the set: with the cursor on 'A'
        // of the 38 title characters, the leftmost place is (0 + 0 - 5) % 38 = -5, then 33, which
        // is '7'.
        int at = ((editor.character + i - CHOOSER_SHOWN / 2) % n + n) % n;
        char c[2] = {editor.set[at], 0};
        diag_text(hdc, cx - 150 + i * CHOOSER_STEP, cy + 40, TA_CENTER | TA_TOP, DIAG_FONT_LARGE,
                  i == CHOOSER_SHOWN / 2 ? DIAG_YELLOW : DARK_YELLOW, c);
    }
    diag_text(hdc, cx - 150 + CHOOSER_SHOWN / 2 * CHOOSER_STEP, cy + 70, TA_CENTER | TA_TOP, DIAG_FONT_LARGE,
              DIAG_YELLOW, "^");
}

// The text is null outside enter_pricing_text, so the maximum-length notices show only during
// entry.
bool at_limit() { return editor.text && (int)strlen(editor.text) >= editor.limit; }

void paint_values(gui_hdc_t hdc, const gui_rect_t &rect, int title_y)
{
    int y = 2 * title_y + diag_font_height(hdc, DIAG_FONT_LARGE) / 3;
    for (int row = 0; row < PRICING_FIELDS; row++, y += ROW_STEP) {
        bool cursor = row == editor.row;
        int label_x = rect.right / 4, value_x = rect.right * 3 / 4;
        diag_text(hdc, label_x, y, TA_LEFT | TA_TOP, DIAG_FONT_MEDIUM, cursor ? DIAG_CYAN : DARK_CYAN,
                  pricing_fields[row].label);
        int color = cursor ? DIAG_WHITE : LIGHT_GREY;
        if (row == PRICING_FRACTIONS_FIELD)
            diag_text(hdc, value_x, y, TA_LEFT | TA_TOP, DIAG_FONT_MEDIUM, color, value(row) ? "YES" : "NO");
        else
            diag_textf(hdc, value_x, y, TA_LEFT | TA_TOP, DIAG_FONT_MEDIUM, color, "%d", (int)value(row));
        if (cursor)
            diag_text(hdc, (editor.changing < 0 ? label_x : value_x) - 13, y, TA_LEFT | TA_TOP, DIAG_FONT_MEDIUM,
                      DIAG_WHITE, ">");
    }
    if (editor.changing < 0)
        prompts(hdc, rect.bottom * 88 / 100, {MOVE, SELECT, FINISHED});
    else
        prompts(hdc, rect.bottom * 88 / 100, {"Press VOLUME - / VOLUME + to Change", "Press ENTER when Finished"});
}

void paint_text(gui_hdc_t hdc, int cx, int cy)
{
    for (int i = 0; i < PRICING_TEXT_LINES; i++) {
        int y = cy - 150 + 50 * i;
        if (i == editor.line)
            diag_textf(hdc, cx, y, TA_CENTER | TA_BOTTOM, DIAG_FONT_MEDIUM, DIAG_CYAN, ">>  %s  <<", editor.lines[i]);
        else if (editor.lines[i][0])
            diag_text(hdc, cx, y, TA_CENTER | TA_BOTTOM, DIAG_FONT_MEDIUM, DARK_CYAN, editor.lines[i]);
        else
            diag_textf(hdc, cx, y, TA_CENTER | TA_BOTTOM, DIAG_FONT_MEDIUM, DARK_CYAN, "(line %d is blank)", i + 1);
    }
    if (editor.editing && at_limit())
        diag_text(hdc, cx, cy - 150 + 50 * editor.line + 25, TA_CENTER | TA_BOTTOM, DIAG_FONT_MEDIUM, DIAG_WHITE,
                  "Line at Maximum Length");
}

void custom_paint()
{
    static const char *const titles[] = {"Enter Pricing Table", "Enter Custom Pricing Title", "Enter Pricing Text",
                                         "Select File", "Select Currency"};
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    diag_control.hdc = hdc;
    gui_rect_t rect = diag_client();
    int cx = rect.right / 2, cy = rect.bottom / 2, title_y = rect.bottom * 5 / 100;
    diag_text(hdc, cx, title_y, TA_CENTER | TA_TOP, DIAG_FONT_LARGE, DIAG_GREEN, titles[editor.screen]);
    switch (editor.screen) {
    case SCREEN_VALUES: paint_values(hdc, rect, title_y); break;
    case SCREEN_TITLE:
        diag_textf(hdc, cx, cy - 40, TA_CENTER | TA_BOTTOM, DIAG_FONT_LARGE, DIAG_CYAN, ">>  %s  <<", editor.text);
        if (at_limit())
            diag_text(hdc, cx, cy - 15, TA_CENTER | TA_BOTTOM, DIAG_FONT_MEDIUM, DIAG_WHITE, "Title at Maximum Length");
        break;
    case SCREEN_TEXT: paint_text(hdc, cx, cy); break;
    // The list comes from diag_popup; the painter gives only the title and the prompts.
    case SCREEN_FILE:
    case SCREEN_CURRENCY: prompts(hdc, rect.bottom * 88 / 100, {MOVE, SELECT}); break;
    }
    if (editor.screen == SCREEN_TITLE || editor.screen == SCREEN_TEXT) {
        int y = rect.bottom * 75 / 100;
        if (editor.editing)
            prompts(hdc, y, {MOVE, BACKSPACE, SELECT, FINISHED});
        else
            prompts(hdc, y, {MOVE, SELECT, FINISHED});
    }
    if (editor.editing)
        paint_chooser(hdc, cx, cy);
    gui_end_paint(diag_control.hwnd, &ps);
}

void show_screen(screen_t screen)
{
    editor.screen = screen;
    diag_show_screen(custom_paint, true);
}

// ---- messages and names

void message(int color, const char *format, const char *name)
{
    char text[2 * DIAG_TEXT_SIZE];
    snprintf(text, sizeof text, format, name);
    diag_show_message(text, DIAG_FONT_MEDIUM, color);
    do_press_any_button();
}

// Switch messages are on for popups and questions and off while the editor polls the buttons
// itself.
void messages_on() { disable_switch_messages = 0; }
void messages_off() { disable_switch_messages = 1; }

// The file name a title is saved under: only the characters a name may hold; none, or dots
// only, is no name.
bool file_name_of(const char *title, char *name, int size)
{
    int n = 0;
    for (const char *c = title; *c && n < size - 1; c++)
        if (pricing_name_char(*c))
            name[n++] = *c;
    name[n] = 0;
    // The leading dots must be fewer than the characters kept: "..xB" has 2 of 4 and is a name,
    // while ".." has 2 of 2 and an empty name 0 of 0, so both fail.
    return strspn(name, ".") < (size_t)n;
}

void record_defaults()
{
    custom_pricing_record = {};
    for (int row = 0; row < PRICING_FIELDS; row++)
        value(row) = pricing_fields[row].default_value;
    snprintf(custom_pricing_record.coin_values, sizeof custom_pricing_record.coin_values, "-\t-\t-\t-\t-");
}

// ---- the steps of the editor

void edit_values()
{
    editor.row = 0;
    editor.changing = -1;
    show_screen(SCREEN_VALUES);
    for (;;) {
        button_t b = next_button();
        // CREDIT leaves only when no value is being changed; during a change it does nothing, and
        // ENTER must end the change first.
        if (b == BUTTON_NONE || (b == BUTTON_CREDIT && editor.changing < 0))
            return;
        if (editor.changing < 0) {
            if (b == BUTTON_DOWN)
                editor.row = (editor.row + 1) % PRICING_FIELDS;
            else if (b == BUTTON_UP)
                editor.row = (editor.row + PRICING_FIELDS - 1) % PRICING_FIELDS;
            else
                editor.changing = editor.row;
        } else {
            const diag_pricing_field_t &f = pricing_fields[editor.changing];
            int32_t &v = value(editor.changing);
            // BUTTON_DOWN, which moves on through the rows, raises a value, and BUTTON_UP lowers
            // it. The limits stop a step but do not correct a value: a maximum of 0 credits read
            // from a file stays 0 under BUTTON_UP, as 0 is not above the minimum of 1, and
            // BUTTON_DOWN takes it to 1.
            if (b == BUTTON_DOWN && v < f.maximum)
                v++;
            else if (b == BUTTON_UP && v > f.minimum)
                v--;
            else if (b == BUTTON_ENTER)
                editor.changing = -1;
        }
        redraw();
    }
}

void edit_text()
{
    char *text = custom_pricing_record.pricing_text;
    for (int i = 0; i < PRICING_TEXT_LINES; i++) {
        size_t n = strcspn(text, "\n");
        snprintf(editor.lines[i], sizeof editor.lines[i], "%.*s", (int)n, text);
        // A lone blank is how an empty line is stored; it is emptied here so that entry starts at
        // length 0 and the painter says the line is blank.
        if (!strcmp(editor.lines[i], " "))
            editor.lines[i][0] = 0;
        // At the end of the text the pointer stays on the terminator, so a text with fewer lines
        // gives empty ones for the rest.
        text += n + (text[n] ? 1 : 0);
    }
    editor.line = 0;
    editor.editing = false;
    show_screen(SCREEN_TEXT);
    // The CREDIT that ends a line's entry does not also leave this screen, because next_button
    // waits for its release first.
    for (button_t b; (b = next_button()) != BUTTON_CREDIT && b != BUTTON_NONE;) {
        if (b == BUTTON_DOWN)
            editor.line = (editor.line + 1) % PRICING_TEXT_LINES;
        else if (b == BUTTON_UP)
            editor.line = (editor.line + PRICING_TEXT_LINES - 1) % PRICING_TEXT_LINES;
        else
            enter_pricing_text(editor.lines[editor.line], text_character_set, PRICING_LINE_LENGTH);
        redraw();
    }
    std::string joined;
    // An empty line goes back as one blank: the lines "", "AAx" and "" become " \nAAx\n ", which
    // splits into the same lines again. The text is stored when the window closes as well as on
    // CREDIT.
    for (int i = 0; i < PRICING_TEXT_LINES; i++)
        joined += (i ? "\n" : "") + std::string(editor.lines[i][0] ? editor.lines[i] : " ");
    snprintf(custom_pricing_record.pricing_text, sizeof custom_pricing_record.pricing_text, "%s", joined.c_str());
}

// The chosen file's path, its name for the messages, and the record read from it.
bool load_chosen(char *path, int size, char *name)
{
    // False means that no file was chosen or that the failure has been shown already, so callers
    // need no message of their own.
    if (!choose_custom_pricing_file(path, size))
        return false;
    pricing_result_name_from(path, name, DIAG_TEXT_SIZE);
    if (read_pricing_file(path, &custom_pricing_record))
        return true;
    message(DIAG_RED, "Error Loading %s", name);
    return false;
}

bool custom_host_path(const char *name, char *host, int size)
{
    char path[OS_MAX_PATH];
    // No name gives the folder itself, which save_custom_pricing creates before it asks for the
    // file's path.
    snprintf(path, sizeof path, "%s%s%s", CUSTOM_TABLES, name ? "\\" : "", name ? name : "");
    return os_path_to_host(path, host, size);
}

}  // namespace

diag_menu_t *build_custom_pricing_menu()
{
    diag_menu_t *menu = create_menu("Custom Pricing");
    add_menu_item(menu, create_custom_pricing, "Create", nullptr, "Create a New Custom Price Table");
    add_menu_item(menu, edit_custom_pricing, "Edit", nullptr, "Edit an Existing Custom Price Table");
    add_menu_item(menu, delete_custom_pricing, "Delete", nullptr, "Delete an Existing Custom Price Table");
    add_menu_item(menu, select_custom_pricing, "Select", nullptr, "Select an Existing Custom Price Table");
    add_menu_item(menu, do_back, BACK, nullptr, RETURN);
    return menu;
}

// Edits the buffer in place, so there is no way back to the old text. The buffer must hold limit +
// 1 characters. Entry ends on CREDIT or when the window closes, and what was entered by then
// stays.
void enter_pricing_text(char *buffer, const char *set, int limit)
{
    int n = (int)strlen(set);
    editor.editing = true;
    editor.set = set;
    editor.character = 0;
    editor.text = buffer;
    editor.limit = limit;
    redraw();
    for (button_t b; (b = next_button()) != BUTTON_CREDIT && b != BUTTON_NONE;) {
        size_t length = strlen(buffer);
        char c = set[editor.character];
        // '<' on an empty buffer matches neither of the last two branches, so nothing happens. A
        // text at the limit refuses characters: with 16 of 16 in a title, ENTER on 'A' changes
        // nothing, but '<' still deletes.
        if (b == BUTTON_DOWN)
            editor.character = (editor.character + 1) % n;
        else if (b == BUTTON_UP)
            editor.character = (editor.character + n - 1) % n;
        else if (c == '<' && length)
            buffer[length - 1] = 0;
        else if (c != '<' && (int)length < limit) {
            buffer[length] = c == '_' ? ' ' : c;
            buffer[length + 1] = 0;
        }
        redraw();
    }
    editor.editing = false;
    editor.text = nullptr;
}

void select_currency()
{
    show_screen(SCREEN_CURRENCY);
    int32_t &currency = custom_pricing_record.currency;
    int chosen = diag_popup(currency_names, TV_CURRENCIES, currency >= 0 && currency < TV_CURRENCIES ? currency : 0,
                            diag_client().bottom / 4);
    // The popup counts from 1, so answer 3 stores currency 2; an answer outside the list leaves
    // the currency as it was.
    if (chosen >= 1 && chosen <= TV_CURRENCIES)
        currency = chosen - 1;
}

int save_custom_pricing()
{
    char name[DIAG_TEXT_SIZE], host[OS_MAX_PATH];
    // The file name comes from the filtered title, while the record keeps the full one: "../x/B"
    // is saved in the file "..xB". A title with no name left saves nothing.
    if (!file_name_of(custom_pricing_record.pricing_name, name, sizeof name) || !custom_host_path(nullptr, host, sizeof host))
        return 0;
    std::error_code ec;
    // The error is dropped because a folder that could not be made shows as a failed write below.
    std::filesystem::create_directories(host, ec);
    return custom_host_path(name, host, sizeof host) && write_pricing_host_file(host, &custom_pricing_record);
}

// Needs a filled record with its title. The values, currency and text are changed in the record
// before the question is asked, so an answer of no leaves only the file as it was.
void edit_pricing_record()
{
    messages_off();
    edit_values();
    messages_on();
    select_currency();
    messages_off();
    edit_text();
    messages_on();
    const char *title = custom_pricing_record.pricing_name;
    char question[DIAG_TEXT_SIZE + 32];
    snprintf(question, sizeof question, "Do You Want to Save %s?", title);
    if (!ask_confirmation(question))
        message(DIAG_YELLOW, "%s Not Saved", title);
    else if (save_custom_pricing())
        message(DIAG_GREEN, "%s Saved", title);
    else
        message(DIAG_RED, "%s Save Failed", title);
}

// Returns 0 when there is nothing to choose or nothing was chosen, and leaves the path unset then.
// On 1 the path is the backslash path under CUSTOM_TABLES, not a host path.
int choose_custom_pricing_file(char *path, int size)
{
    show_screen(SCREEN_FILE);
    std::vector<os_folder_entry_t> entries;
    os_list_folder(CUSTOM_TABLES, "*.*", &entries);
    // These point to names held by entries, so entries must stay unchanged until the path is
    // built.
    std::vector<const char *> names;
    for (const os_folder_entry_t &e : entries)
        if (!(e.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) && names.size() < MAX_FILES)
            names.push_back(e.name);
    if (names.empty()) {
        diag_show_message("No Custom Pricing Tables Found", DIAG_FONT_MEDIUM, DIAG_YELLOW);
        do_press_any_button();
        return 0;
    }
    int chosen = diag_popup(names.data(), (int)names.size(), 0, diag_client().bottom / 4);
    if (chosen < 1 || chosen > (int)names.size())
        return 0;
    snprintf(path, size, "%s\\%s", CUSTOM_TABLES, names[chosen - 1]);
    return 1;
}

int create_custom_pricing(void *)
{
    record_defaults();
    messages_off();
    // Set by hand rather than through show_screen: the title screen prints editor.text, which is
    // null until enter_pricing_text sets it and draws.
    editor.screen = SCREEN_TITLE;
    diag_control.paint = custom_paint;
    enter_pricing_text(custom_pricing_record.pricing_name, title_character_set, PRICING_TITLE_LENGTH);
    // An empty title could name no file, so it ends the creation without a question.
    if (custom_pricing_record.pricing_name[0])
        edit_pricing_record();
    messages_on();
    return 0;
}

int edit_custom_pricing(void *)
{
    char path[OS_MAX_PATH], name[DIAG_TEXT_SIZE];
    if (load_chosen(path, sizeof path, name))
        edit_pricing_record();
    messages_on();
    return 0;
}

int select_custom_pricing(void *)
{
    char path[OS_MAX_PATH], name[DIAG_TEXT_SIZE];
    if (!load_chosen(path, sizeof path, name))
        return 0;
    // The result message names the file, not the title inside it: a file MINE titled OTHER TITLE
    // is reported as MINE. The name must be set before the result is shown.
    set_pricing_result_name(path);
    show_pricing_result(set_pricing_table(&custom_pricing_record));
    return 0;
}

int delete_custom_pricing(void *)
{
    char path[OS_MAX_PATH], name[DIAG_TEXT_SIZE], question[DIAG_TEXT_SIZE + 32], host[OS_MAX_PATH];
    // The table is not read, so a file that does not load can be deleted too.
    if (!choose_custom_pricing_file(path, sizeof path))
        return 0;
    pricing_result_name_from(path, name, sizeof name);
    snprintf(question, sizeof question, "Do You Want to Delete %s?", name);
    if (!ask_confirmation(question))
        message(DIAG_YELLOW, "%s", "Delete Cancelled");
    else if (os_path_to_host(path, host, sizeof host) && remove(host) == 0)
        message(DIAG_GREEN, "%s Deleted", name);
    else
        message(DIAG_RED, "Error Deleting %s", name);
    return 0;
}
