// Pricing: the menus of the ready-made tables (continent, country, table), choosing one into
// the registry's pricing record, the pricing in force, and free play.
#include "diag/diagprice.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "diagscreen.h"
#include "os/ospath.h"

namespace {

// A machine path with backslashes. build_pricing_menus completes it with diag_machine_path, and
// the menu items keep that form, because select_price and the result name both split or open
// backslash paths.
constexpr const char *PRICING_TABLES = "\\Tavren Games\\Diagnostics\\Pricing Tables";
constexpr const char *BACK = "Back to Previous Menu", *RETURN = "Return to Previous Menu";
// The five fields are coins 1 to 4 and then the bill, the order in which table_help prints them.
// ROW_STEP is the distance from one row of the current pricing page to the next.
constexpr int COIN_FIELDS = 5, ROW_STEP = 20;
constexpr int FREE_PLAY_ADJUSTMENT = 0;

// A deque, because push_back at its end leaves the strings already in it where they are. Menu
// items hold c_str() pointers into these strings, and a vector that grew would move them and leave
// the items dangling.
std::deque<std::string> table_paths;  // the items' arguments, for the run
// Filled by set_pricing_result_name and read by show_pricing_result, so the name has to be set
// before the result is shown.
char result_name[DIAG_TEXT_SIZE];
// At file scope because the paint function takes no arguments and may run again whenever the
// window is redrawn.
pricing_table_t current;  // what show_current_pricing paints
// Why `current` is the default in force, when the stored record could not be used: none, or the
// line under the fields.
const char *current_loss;
constexpr const char *PRICING_DAMAGED = "STORED PRICING FAILED ITS CHECK: DEFAULT IN FORCE";
constexpr const char *PRICING_MISSING = "STORED PRICING MISSING: DEFAULT IN FORCE";

// The dollar sign is added to the name characters so that "$1.00" survives whole. A TAB and the
// closing NUL are not accepted, which is what ends a field.
bool coin_char(char c) { return pricing_name_char(c) || c == '$'; }

bool is_entry(const os_folder_entry_t &e) { return strcmp(e.name, ".") && strcmp(e.name, ".."); }
bool is_folder(const os_folder_entry_t &e) { return is_entry(e) && (e.attributes & OS_FILE_ATTRIBUTE_DIRECTORY); }

// The listing's own result is not looked at. Callers loop over the entries that came back, so a
// folder that yields none gives a menu with just its Back item.
std::vector<os_folder_entry_t> list(const std::string &folder)
{
    std::vector<os_folder_entry_t> entries;
    os_list_folder(folder.c_str(), "*.*", &entries);
    return entries;
}

// The five fields of coin_values: each field's run of allowed characters, up to its TAB.
void split_coin_values(const char *values, char fields[COIN_FIELDS][DIAG_TEXT_SIZE])
{
    // For "$1.00", ".25", ".10", ".05", "$1.00" with TABs between them, the fields come out in
    // that order. With fewer TABs, p becomes null after the last one and the remaining fields are
    // empty strings.
    const char *p = values;
    for (int f = 0; f < COIN_FIELDS; f++) {
        int n = 0;
        // A field stops at the first character not allowed or when its buffer is full. What is
        // left of it is skipped by the search for the next TAB, so an odd field does not shift
        // those after it.
        while (p && coin_char(*p) && n < DIAG_TEXT_SIZE - 1)
            fields[f][n++] = *p++;
        fields[f][n] = 0;
        p = p ? strchr(p, '\t') : nullptr;
        if (p)
            p++;
    }
}

// The space is part of the result because the format runs straight on with "to": 1 gives "1 Credit
// to Start" and 2 gives "2 Credits to Start". Zero takes the singular form too.
const char *plural(int32_t n) { return n < 2 ? " " : "s "; }

// The help of a table item, from what its file holds; a table that does not read says so.
std::string table_help(const char *name, const char *path)
{
    // Sized for the table's name, the pricing text (cut to 255 characters by the format), the five
    // coin fields and the words around them. snprintf cuts a longer help instead of overrunning.
    char help[4 * DIAG_TEXT_SIZE + 7 * DIAG_TEXT_SIZE];
    pricing_table_t record{};
    if (!read_pricing_file(path, &record)) {
        snprintf(help, sizeof help, "Select %s Pricing\nThis Pricing Table Cannot Be Read", name);
        return help;
    }
    char fields[COIN_FIELDS][DIAG_TEXT_SIZE];
    split_coin_values(record.coin_values, fields);
    snprintf(help, sizeof help,
             "Select %s Pricing\n%d Credit%sto Start / %d Credit%sto Continue\n%.255s\nCoin 1:  %s    Coin 2:  %s    "
             "Coin 3:  %s    Coin 4:  %s    Bill:  %s",
             name, (int)record.credits_to_start, plural(record.credits_to_start), (int)record.credits_to_continue,
             plural(record.credits_to_continue), record.pricing_text, fields[0], fields[1], fields[2], fields[3],
             fields[4]);
    return help;
}

void add_submenu(diag_menu_t *parent, diag_menu_t *menu, const char *label, const char *help)
{
    add_menu_item(parent, show_menu, label, menu, help);
}

// A menu "%s Pricing Tables" under `parent`, reached by the item `name`; NULL when it cannot be made.
diag_menu_t *tables_menu(diag_menu_t *parent, const char *name)
{
    // The 32 extra characters hold the fixed words, the longer being "Select Pricing Table from "
    // with 26 and its NUL.
    char title[DIAG_TEXT_SIZE + 32], help[DIAG_TEXT_SIZE + 32];
    snprintf(title, sizeof title, "%s Pricing Tables", name);
    snprintf(help, sizeof help, "Select Pricing Table from %s", name);
    diag_menu_t *menu = create_menu(title);
    if (menu)
        add_submenu(parent, menu, name, help);
    return menu;
}

// Each file is read here once for its help text and again by select_price when chosen. A file
// changed in between is therefore stored as it is then, though its help still tells the older
// content.
void fill_country(diag_menu_t *menu, const std::string &folder)
{
    for (const os_folder_entry_t &e : list(folder)) {
        if (!is_entry(e) || (e.attributes & OS_FILE_ATTRIBUTE_DIRECTORY))
            continue;
        // The path goes into table_paths first and the item's argument is taken from the stored
        // string, not from a temporary that would be gone when the operator selects the item.
        table_paths.push_back(folder + "\\" + e.name);
        const std::string &path = table_paths.back();
        add_menu_item(menu, select_price, e.name, (void *)path.c_str(), table_help(e.name, path.c_str()).c_str());
    }
}

// Walks two levels of folders, continent then country, and leaves the files to fill_country. Each
// menu is linked to its parent before it is filled, and its Back item is added after its children
// so that it stands last.
void fill_continents(diag_menu_t *continents, const std::string &root)
{
    for (const os_folder_entry_t &c : list(root)) {
        if (!is_folder(c))
            continue;
        diag_menu_t *continent = tables_menu(continents, c.name);
        if (!continent)
            return;
        std::string continent_folder = root + "\\" + c.name;
        for (const os_folder_entry_t &k : list(continent_folder)) {
            if (!is_folder(k))
                continue;
            diag_menu_t *country = tables_menu(continent, k.name);
            if (!country)
                return;
            fill_country(country, continent_folder + "\\" + k.name);
            add_menu_item(country, do_back, BACK, nullptr, RETURN);
        }
        add_menu_item(continent, do_back, BACK, nullptr, RETURN);
    }
}

void current_pricing_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    diag_control.hdc = hdc;
    gui_rect_t rect = diag_client();
    // The layout scales with the client height: at 480 rows the title stands at 24, and the fields
    // begin at 48 plus two thirds of the large font's height.
    int title_y = rect.bottom * 5 / 100;
    diag_text(hdc, rect.right / 2, title_y, TA_CENTER | TA_TOP, DIAG_FONT_LARGE, DIAG_GREEN, current.pricing_name);
    int y = 2 * title_y + diag_font_height(hdc, DIAG_FONT_LARGE) * 2 / 3;
    for (int i = 0; i < PRICING_FIELDS; i++, y += ROW_STEP) {
        // The values are read as one run of 32-bit integers starting at units_per_coin. The
        // record's members and the labels in pricing_fields must therefore keep the same order, or
        // a label stands beside another field's value.
        int32_t value = (&current.units_per_coin[0])[i];
        diag_text(hdc, rect.right / 4, y, TA_LEFT | TA_TOP, DIAG_FONT_MEDIUM, DIAG_CYAN, pricing_fields[i].label);
        if (i == PRICING_FRACTIONS_FIELD)
            diag_text(hdc, rect.right * 3 / 4, y, TA_LEFT | TA_TOP, DIAG_FONT_MEDIUM, DIAG_WHITE, value ? "YES" : "NO");
        else
            diag_textf(hdc, rect.right * 3 / 4, y, TA_LEFT | TA_TOP, DIAG_FONT_MEDIUM, DIAG_WHITE, "%d", (int)value);
    }
    if (current_loss)  // the row under the fields, clear of the button prompt
        diag_text(hdc, rect.right / 2, y, TA_CENTER | TA_TOP, DIAG_FONT_SMALL, DIAG_RED, current_loss);
    gui_end_paint(diag_control.hwnd, &ps);
}

}  // namespace

void build_pricing_menus(diag_menu_t *pricing)
{
    // This frees the strings that items of an earlier build point to, so menus from such a build
    // must not be used once this runs.
    table_paths.clear();
    std::string root(OS_MAX_PATH, 0);
    diag_machine_path(root.data(), (int)root.size(), PRICING_TABLES);
    // Cuts the string at its first NUL. Without this the padding up to OS_MAX_PATH would stay
    // inside it, and a folder name appended later would stand behind the NULs, unseen by c_str().
    root.resize(strlen(root.c_str()));
    add_menu_item(pricing, show_current_pricing, "Show Current Pricing", nullptr, "Show Current Pricing Mode");
    diag_menu_t *continents = create_menu("Continental Pricing Tables");
    diag_menu_t *custom = build_custom_pricing_menu();
    if (!continents || !custom)
        return;
    add_submenu(pricing, continents, "Select a Price", "View/Select a Price From Existing Prices");
    add_submenu(pricing, custom, "Custom Pricing", "Create, Edit, or Delete a Custom Pricing Table");
    add_menu_item(pricing, do_back, BACK, nullptr, "Return to the Previous Menu");
    fill_continents(continents, root);
    add_menu_item(continents, do_back, BACK, nullptr, RETURN);
}

bool pricing_name_char(char c)
{
    // The cast is needed because isalnum is undefined for negative values, which a plain char
    // above 127 can be. NUL is refused, so loops that run on this test stop at the end of a
    // string.
    return isalnum((unsigned char)c) || c == ' ' || c == '-' || c == ',' || c == '.';
}

// Keeps the leading run of name characters after the last backslash, so the name ends at the first
// other character. `size` must be at least 1, because the closing NUL is written even for an empty
// name.
void pricing_result_name_from(const char *path, char *name, int size)
{
    const char *last = strrchr(path, '\\');
    last = last ? last + 1 : path;
    int n = 0;
    while (pricing_name_char(last[n]) && n < size - 1) {
        name[n] = last[n];
        n++;
    }
    name[n] = 0;
}

void set_pricing_result_name(const char *path) { pricing_result_name_from(path, result_name, sizeof result_name); }

void show_pricing_result(int ok)
{
    char text[DIAG_TEXT_SIZE + 32];
    snprintf(text, sizeof text, ok ? "%s Pricing Set" : "%s Pricing Failed", result_name);
    diag_show_message(text, DIAG_FONT_LARGE, ok ? DIAG_GREEN : DIAG_RED);
    do_press_any_button();
}

int select_price(void *arg)
{
    const char *path = static_cast<const char *>(arg);
    pricing_table_t record{};
    // The registry is written only after the file has been read in full. A table that fails to
    // read leaves the pricing in force as it was, and `ok` is 1 only when both steps succeed.
    int ok = read_pricing_file(path, &record) && set_pricing_table(&record);
    // The name comes from the path and not from the record, so a failed table can be named as
    // well.
    set_pricing_result_name(path);
    show_pricing_result(ok);
    return ok;
}

int show_current_pricing(void *)
{
    // Both are reset on each visit, so a warning from an earlier one does not stay after a pricing
    // has been stored.
    current = {};
    current_loss = nullptr;
    // A result of 2 means that the default is in force in place of the stored record.
    // pricing_table_missing then tells a lost record from one that failed its check.
    if (get_pricing_table(&current) == 2)
        current_loss = pricing_table_missing() ? PRICING_MISSING : PRICING_DAMAGED;
    diag_show_screen(current_pricing_paint, true);
    do_press_any_button();
    return 0;
}

// Ids from 1: a dismissal (0) changes nothing.
int set_free_play(void *)
{
    diag_show_message("Free Play", DIAG_FONT_MEDIUM, DIAG_GREEN);
    diag_game_t *game = &diag_control.games[0];
    // The error flag is masked off so that the rest of the value still decides which item is
    // highlighted.
    uint32_t value = get_game_adjustment(FREE_PLAY_ADJUSTMENT, game) & ~DIAG_CRC_ERROR;
    const char *const labels[] = {"DISABLE", "ENABLE", "NO CHANGE"};
    // Values 0 and 1 highlight DISABLE and ENABLE, and anything larger highlights NO CHANGE. The
    // ids that come back are one higher than the positions, so id 2, ENABLE, stores 1.
    int chosen = diag_popup(labels, 3, value < 3 ? (int)value : 2, diag_client().bottom / 2 + 3);
    if (chosen == 1 || chosen == 2) {
        set_game_adjustment(FREE_PLAY_ADJUSTMENT, chosen == 2 ? 1 : 0, game);
        if (chosen == 2)
            diag_show_message("Free Play Enabled", DIAG_FONT_MEDIUM, DIAG_GREEN);
        else
            diag_show_message("Free Play Disabled", DIAG_FONT_MEDIUM, DIAG_YELLOW);
    } else {
        // Reached by NO CHANGE, which is id 3, and by a dismissal, which is 0. Neither writes the
        // adjustment.
        diag_show_message("Free Play NOT Changed", DIAG_FONT_MEDIUM, DIAG_WHITE);
    }
    do_press_any_button();
    return 0;
}
