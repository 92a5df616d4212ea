// The menu tree, built once at start from the games loaded, the files beside them and the game's
// plug-in: what the operator can reach on this cabinet (or, with -m, on another one).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag/diag.h"
#include "diag/diagaudit.h"
#include "diag/diaglogs.h"
#include "diag/diagmon.h"
#include "diag/diagprice.h"
#include "diag/diagswitch.h"
#include "diag/diagupdate.h"
#include "diag/diagverify.h"
#include "diag/diagvol.h"
#include "diag/diagwatch.h"
#include "os/osdll.h"
#include "os/ospath.h"

namespace {

// Builds the operator's menus from what is found at start. diag_build_menus loads the plug-in,
// then create_menus makes the empty menus and fill adds their items. A tree_t carries the menus
// between the steps, and a null pointer in it stands for a menu this cabinet does not offer. The
// plug-in must come first, because its volume settings and entry points decide which menus and
// items appear. Items keep pointers into diag_control and the list of reset records, so both must
// stay in place while the menus are in use.
constexpr int EXCEPTION_LOG_SLOTS = 16, EXCEPTION_LOG_NAME = 16;
constexpr const char *EXCEPTION_LOGS = "\\Tavren Games\\Exception Logs";
constexpr const char *PRICING_TABLES = "\\Tavren Games\\Diagnostics\\Pricing Tables";
constexpr const char *PLUGIN = "\\Tavren Games\\%s\\kelbrin.dll";
constexpr const char *BACK = "Back to Previous Menu";
constexpr const char *RETURN = "Return to Previous Menu";
constexpr const char *RETURN_THE = "Return to the Previous Menu";
constexpr int SOLID_SCREENS = 7;
// The last field is an index into diag_control.brushes, which fill_monitor turns into the brush
// itself. The items appear in the order given here.
const struct {
    const char *label, *help;
    int brush;
} SOLIDS[SOLID_SCREENS] = {
    {"Red Screen", "Display a Saturated Red Screen", 1},     {"Green Screen", "Display a Saturated Green Screen", 2},
    {"Blue Screen", "Display a Saturated Blue Screen", 3},   {"White Screen", "Display a Saturated White Screen", 7},
    {"50% Gray Screen", "Display a 50% Gray Screen", 8},      {"25% Gray Screen", "Display a 25% Gray Screen", 9},
    {"Black Screen", "Display a Black Screen", 0},
};

// The reset records offered by "View Resets": upper-cased names, ordered by their number.
struct log_name_t {
    char name[EXCEPTION_LOG_NAME];
};
// The names lie in static storage because the reset items carry pointers to them as arguments.
// Another call of list_exception_logs overwrites them, and with them what the items of an earlier
// tree point to.
log_name_t exception_logs[EXCEPTION_LOG_SLOTS];
int exception_log_count;

// Skips the three letters that the search pattern guarantees, so "EXC12" gives 12; a name with no
// digits after them gives 0.
int log_number(const log_name_t &log) { return atoi(log.name + 3); }

diag_menu_t *main_menu;
diag_plugin_t plugin;

// diag_build_menus zeroes it, so a menu that create_menus passes over stays null, and the fill
// functions test for that.
struct tree_t {
    diag_menu_t *main, *system, *audits, *adjustments, *diagnostics, *utilities, *volume, *tables, *default_game,
        *monitor;
};

// Returns `out` so that a title or help can be composed inside the call that uses it. Text that
// does not fit is cut by snprintf, and a format with one %s ignores `b`.
char *format(char *out, int size, const char *fmt, const char *a, const char *b = "")
{
    snprintf(out, size, fmt, a, b);
    return out;
}

// A menu item whose action opens `menu`.
int add_menu(diag_menu_t *parent, diag_menu_t *menu, const char *label, const char *help)
{
    return add_menu_item(parent, show_menu, label, menu, help);
}

// The plug-in from the default game's folder; its missing ordinals are left out.
void load_plugin()
{
    // Cleared first, so that every early return below leaves the entry points null, which the fill
    // functions read as no plug-in.
    plugin = {};
    diag_game_t *game = diag_default_game();
    if (!game)
        return;
    char path[OS_MAX_PATH], host[OS_MAX_PATH];
    snprintf(path, sizeof path, PLUGIN, game->name);
    os_dll_t *dll = os_path_to_host(path, host, sizeof host) ? os_load_library(host) : nullptr;
    if (!dll)
        return;  // never freed: its items live as long as the menus
    // The entry points are found by number, not by name. One that comes back null is no error
    // here, but it has to be tested for before it is called.
    plugin.main_menu_init = reinterpret_cast<kelbrin_menu_init_t>(os_get_ordinal(dll, 1));
    plugin.diag_menu_init = reinterpret_cast<kelbrin_menu_init_t>(os_get_ordinal(dll, 2));
    plugin.volume_info_init = reinterpret_cast<kelbrin_volume_info_init_t>(os_get_ordinal(dll, 3));
    plugin.diptest = reinterpret_cast<diag_action_t>(os_get_ordinal(dll, 5));
    plugin.switch_test = reinterpret_cast<diag_action_t>(os_get_ordinal(dll, 4));
    if (plugin.volume_info_init) {
        auto &v = diag_control.volume_info;
        // The plug-in writes straight into diag_control. With 3 and 2 for the two adjustments both
        // volume items appear; a value left at -1 hides its item.
        plugin.volume_info_init(&v.bank, &v.number, &v.game_volume_adjustment, &v.attract_volume_adjustment);
    }
}

// "exc*" of the machine's exception logs: 16 at most, in listing order, each of at most 15
// characters (a longer one is left out), then ordered by the number after "EXC".
bool list_exception_logs()
{
    // Reset before the listing, so a folder that cannot be listed leaves an empty list and not the
    // previous one.
    exception_log_count = 0;
    char folder[OS_MAX_PATH];
    diag_machine_path(folder, sizeof folder, EXCEPTION_LOGS);
    std::vector<os_folder_entry_t> entries;
    if (!os_list_folder(folder, "exc*", &entries))
        return false;
    bool any = false;
    for (const os_folder_entry_t &e : entries) {
        if (e.attributes & OS_FILE_ATTRIBUTE_DIRECTORY)
            continue;
        // Set before the name is checked, so a folder holding nothing but an overlong name still
        // returns true and gets its view and clear items.
        any = true;
        if (strlen(e.name) >= EXCEPTION_LOG_NAME) {
            fprintf(stderr, "diag: the reset record \"%s\" has a name too long to list; left out\n", e.name);
            continue;
        }
        // Tested after the length, so an overlong name takes no slot. The listing order decides
        // which 16 are kept, since the sort by number comes only afterwards.
        if (exception_log_count == EXCEPTION_LOG_SLOTS) {
            fprintf(stderr, "diag: more than %d reset records: \"%s\" and those after it are not listed\n",
                    EXCEPTION_LOG_SLOTS, e.name);
            break;
        }
        char *slot = exception_logs[exception_log_count++].name;
        // The length check above leaves room for the terminator, so the 16 characters copied
        // include it. The cast to unsigned char is needed because toupper is undefined for other
        // negative values than EOF.
        for (int i = 0; i < EXCEPTION_LOG_NAME; i++)
            slot[i] = (char)toupper((unsigned char)e.name[i]);
    }
    // Must be done before fill_system hands out pointers to the slots, since sorting moves the
    // names between them. Records with equal numbers, such as EXC1 and EXC01, stay in listing
    // order.
    std::stable_sort(exception_logs, exception_logs + exception_log_count,
                     [](const log_name_t &a, const log_name_t &b) { return log_number(a) < log_number(b); });
    return any;
}

// True as soon as one real subfolder is found. Plain files do not count, nor do the "." and ".."
// entries that a Windows-style listing can contain.
bool has_pricing_tables()
{
    char folder[OS_MAX_PATH];
    diag_machine_path(folder, sizeof folder, PRICING_TABLES);
    std::vector<os_folder_entry_t> entries;
    if (!os_list_folder(folder, "*.*", &entries))
        return false;
    for (const os_folder_entry_t &e : entries)
        if ((e.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) && strcmp(e.name, ".") && strcmp(e.name, ".."))
            return true;
    return false;
}

// Needs a sound bank and at least one adjustment number; 0 is a valid number, and -1 means none.
// Without a plug-in that fills these in, the volume menu is left out.
bool volume_shown()
{
    const auto &v = diag_control.volume_info;
    return v.bank && (v.game_volume_adjustment >= 0 || v.attract_volume_adjustment >= 0);
}

// Chooses between two layouts throughout: with one game its items go straight into the shared
// menu, with more they are split up by game.
bool several() { return diag_control.game_count > 1; }

diag_game_t *game(uint32_t i) { return &diag_control.games[i]; }

// Step 3: the menus the main menu leads to; false when one cannot be made.
bool create_menus(tree_t &t)
{
    // Another machine gets no diagnostics, utilities, volume or monitor menu. These stay null, and
    // their fill functions then do nothing.
    bool local = diag_local();
    char title[DIAG_TEXT_SIZE + 32];
    if (!(t.system = create_menu("System Information")) || !(t.audits = create_menu("Audits")) ||
        !(t.adjustments = create_menu("Adjustments")))
        return false;
    if (local && (!(t.diagnostics = create_menu("Diagnostics")) || !(t.utilities = create_menu("Utilities"))))
        return false;
    // volume_shown reads what load_plugin stored, so the plug-in must already be loaded here.
    if (local && volume_shown() && !(t.volume = create_menu("Volume Levels")))
        return false;
    if (several())
        snprintf(title, sizeof title, "Game Tables");
    else
        snprintf(title, sizeof title, "%s Game Tables", game(0)->name);
    if (!(t.tables = create_menu(title)))
        return false;
    if (several() && !(t.default_game = create_menu("Default Game")))
        return false;
    // For another machine this is true without making a menu; otherwise the result tells whether
    // the last menu was made.
    return !local || (t.monitor = create_menu("Monitor"));
}

// The order of these calls is the order in the menu. Other fill functions append further items
// later, such as pricing and Exit, so running this first keeps System Info at the top.
void fill_main(tree_t &t)
{
    add_menu(t.main, t.system, "System Info", "Display Information About the System");
    add_menu(t.main, t.audits, "Audits", "View and/or Clear Audits");
    add_menu(t.main, t.adjustments, "Adjustments", "Set and/or Reset Adjustments");
    if (t.diagnostics)
        add_menu(t.main, t.diagnostics, "Diagnostics", "Run Assorted Diagnostic Tests");
    if (t.utilities)
        add_menu(t.main, t.utilities, "Utilities", "Various Utilities");
    if (t.volume)
        add_menu(t.main, t.volume, "Volume Levels", "View/Set Volume Levels");
    if (t.default_game)
        add_menu(t.main, t.default_game, "Default Game", "View/Set the Default Game");
}

bool fill_system(tree_t &t)
{
    add_menu_item(t.system, show_software_versions, "Software Versions", nullptr,
                  "Display Version Numbers of Installed Software");
    // Without records both reset items are left out, and Software Versions is followed directly by
    // the way back.
    if (list_exception_logs()) {
        diag_menu_t *resets = create_menu("View Resets");
        if (!resets)
            return false;
        add_menu(t.system, resets, "View Reset Information", "View Information About Abnormal System Resets");
        // The argument is the menu that holds this item, not the list of records.
        add_menu_item(t.system, clear_reset_information, "Clear Reset Information", t.system,
                      "Clear Information About Abnormal System Resets");
        for (int i = 0; i < exception_log_count; i++) {
            char label[32], help[64];
            // The label is one less than the number in the file name: EXC1 becomes "Reset 0" and
            // EXC12 becomes "Reset 11".
            snprintf(label, sizeof label, "Reset %d", log_number(exception_logs[i]) - 1);
            add_menu_item(resets, view_reset_log, label, exception_logs[i].name,
                          format(help, sizeof help, "View Information About %s", label));
        }
        add_menu_item(resets, do_back, RETURN, nullptr, nullptr);
    }
    add_menu_item(t.system, do_back, BACK, nullptr, RETURN);
    return true;
}

void add_audit_items(diag_menu_t *menu, diag_game_t *g)
{
    for (uint32_t i = 0; i < g->audit_item_count; i++)
        add_menu_item(menu, view_audit_page, g->audit_items[i].name, &g->audit_items[i], g->audit_items[i].help);
}

// With one game the pages go straight into Audits; with more, each game that has pages gets a
// submenu, and the watchdog menu and the clear-all item follow them. False means that a menu could
// not be made, which stops the building.
bool fill_audits(tree_t &t)
{
    diag_menu_t *watchdogs = create_menu("WATCHDOG AUDITS");
    if (!watchdogs)
        return false;
    add_menu_item(watchdogs, view_watchdog_audits, "View Watchdog Audits", nullptr, "View Watchdog Audits");
    add_menu_item(watchdogs, clear_watchdog_audits, "Clear Watchdog Audits", nullptr, "Clear Watchdog Audits");
    add_menu_item(watchdogs, do_back, BACK, nullptr, RETURN_THE);
    char title[DIAG_TEXT_SIZE + 32], help[DIAG_TEXT_SIZE + 64];
    if (!several()) {
        if (game(0)->audit_item_count) {
            add_audit_items(t.audits, game(0));
            add_menu(t.audits, watchdogs, "WATCHDOG AUDITS", "View and/or Clear Watchdog Audits");
            add_menu_item(t.audits, clear_all_audits, "CLEAR ALL", game(0), "Clear ALL Audits");
        }
        add_menu_item(t.audits, do_back, BACK, nullptr, RETURN_THE);
        return true;
    }
    for (uint32_t i = 0; i < diag_control.game_count; i++) {
        diag_game_t *g = game(i);
        if (!g->audit_item_count)
            continue;
        diag_menu_t *menu = create_menu(format(title, sizeof title, "%s Audits", g->name));
        if (!menu)
            return false;
        add_menu(t.audits, menu, g->name, format(help, sizeof help, "View and/or Clear Audits for %s", g->name));
        add_audit_items(menu, g);
        add_menu_item(menu, clear_game_audits, "CLEAR ALL", g, format(help, sizeof help, "Clear ALL %s Audits", g->name));
        add_menu_item(menu, do_back, BACK, nullptr, RETURN_THE);
    }
    add_menu(t.audits, watchdogs, "WATCHDOG AUDITS", "View and/or Clear Watchdog Audits");
    // A null argument stands for every game, where the items in the submenus pass their own game.
    add_menu_item(t.audits, clear_all_audits, "Clear ALL", nullptr, "Clear ALL Audits for ALL Games");
    add_menu_item(t.audits, do_back, BACK, nullptr, RETURN_THE);
    return true;
}

// One item per named adjustment; hidden ones have no item.
void add_adjustment_items(diag_menu_t *menu, diag_game_t *g)
{
    char help[2 * DIAG_TEXT_SIZE + 32];
    for (uint32_t i = 0; i < g->adjustment_def_count; i++) {
        diag_adjustment_def_t *def = &g->adjustment_defs[i];
        if (!def->name)
            continue;
        if (several())
            snprintf(help, sizeof help, "Adjust %s for %s", def->name, g->name);
        else
            snprintf(help, sizeof help, "Adjust %s", def->name);
        add_menu_item(menu, edit_adjustment, def->name, def, help);
    }
}

bool fill_adjustments(tree_t &t)
{
    char title[DIAG_TEXT_SIZE + 32], help[DIAG_TEXT_SIZE + 64];
    if (!several()) {
        add_adjustment_items(t.adjustments, game(0));
        add_menu_item(t.adjustments, restore_adjustments, "Restore Factory Adjustments", game(0),
                      "Restore ALL Adjustments Factory Settings");
        add_menu_item(t.adjustments, do_back, BACK, nullptr, RETURN);
        return true;
    }
    for (uint32_t i = 0; i < diag_control.game_count; i++) {
        diag_game_t *g = game(i);
        // A game without adjustments gets no submenu, though the restore item for all games is
        // added regardless.
        if (!g->adjustment_def_count)
            continue;
        diag_menu_t *menu = create_menu(format(title, sizeof title, "%s Adjustments", g->name));
        if (!menu)
            return false;
        add_menu(t.adjustments, menu, g->name, format(help, sizeof help, "Set or Reset %s Adjustments", g->name));
        add_adjustment_items(menu, g);
        add_menu_item(menu, restore_adjustments, "Reset Adjustments", g,
                      format(help, sizeof help, "Restore ALL Adjustments for %s to Factory Settings", g->name));
        add_menu_item(menu, do_back, BACK, nullptr, RETURN);
    }
    add_menu_item(t.adjustments, restore_adjustments, "Factory Restore ALL", nullptr,
                  "Restore Adjustments for ALL Games to Factory Defaults");
    add_menu_item(t.adjustments, do_back, BACK, nullptr, RETURN);
    return true;
}

// The game's tables whose default file is there; the number offered.
int add_table_items(diag_menu_t *menu, diag_game_t *g)
{
    char help[2 * DIAG_TEXT_SIZE + 32];
    int offered = 0;
    for (uint32_t i = 0; i < g->table_file_count; i++) {
        diag_table_file_t *entry = &g->table_files[i];
        // Tested while the tree is built, so a default file that turns up later is not offered
        // until the next build.
        if (!diag_table_file_present(entry))
            continue;
        if (several())
            snprintf(help, sizeof help, "Reset %s for %s", entry->name, g->name);
        else
            snprintf(help, sizeof help, "Reset %s", entry->name);
        add_menu_item(menu, reset_game_table, entry->name, entry, help);
        offered++;
    }
    return offered;
}

// Links the tables menu in one of two places: under Utilities with one game, in the main menu with
// several. It runs before fill_utilities, so the table reset comes first in Utilities, ahead of
// Free Play.
bool fill_tables(tree_t &t)
{
    char help[DIAG_TEXT_SIZE + 64];
    if (!several()) {
        if (add_table_items(t.tables, game(0))) {
            add_menu_item(t.tables, reset_game_tables, "Reset ALL", game(0), "Reset ALL Tables");
            add_menu_item(t.tables, do_back, BACK, nullptr, RETURN);
            if (t.utilities)
                add_menu(t.utilities, t.tables, "Reset Game Tables", "Reset Game Tables To Factory Defaults");
        }
        return true;
    }
    bool any = false;
    for (uint32_t i = 0; i < diag_control.game_count; i++) {
        diag_game_t *g = game(i);
        diag_menu_t *menu = create_menu(g->name);
        if (!menu)
            return false;
        // The menu has to exist before items can be added and counted; when none are offered, it
        // is never linked to.
        if (!add_table_items(menu, g))
            continue;
        any = true;
        add_menu(t.tables, menu, g->name, format(help, sizeof help, "Reset High Score Tables for Game %s", g->name));
        add_menu_item(menu, reset_game_tables, "Reset ALL", g, format(help, sizeof help, "Reset ALL Tables for %s", g->name));
        add_menu_item(menu, do_back, BACK, nullptr, RETURN);
    }
    // Without a single table in any game the main menu gets no reset entry at all.
    if (!any)
        return true;
    add_menu_item(t.tables, reset_game_tables, "Reset ALL", nullptr, "Reset High Score Tables for ALL Games");
    add_menu_item(t.tables, do_back, BACK, nullptr, RETURN);
    add_menu(t.main, t.tables, "Reset High Scores", "Reset Game High Score Tables");
    return true;
}

void fill_diagnostics(tree_t &t)
{
    if (!t.diagnostics)
        return;
    // create_menus makes the monitor menu under the same condition as Diagnostics, and a failure
    // there stops the building, so it is not null here.
    add_menu(t.diagnostics, t.monitor, "Monitor", "Run Assorted Monitor Diagnostics Tests");
    // The plug-in's switch test replaces the built-in one, so exactly one of the two is offered.
    // The dip-switch test below has no such fallback and appears only when the plug-in brings it.
    add_menu_item(t.diagnostics, plugin.switch_test ? plugin.switch_test : run_switch_test, "Switch Test", nullptr,
                  "Display Player Inputs");
    if (plugin.diptest)
        add_menu_item(t.diagnostics, plugin.diptest, "Dip-Switch Test", nullptr, "View the Settings of the Dip Switches");
    // The plug-in adds its own items at this point, which places them between the switch tests and
    // Verify Software.
    if (plugin.diag_menu_init)
        plugin.diag_menu_init(t.diagnostics);
    add_menu_item(t.diagnostics, verify_software, "Verify Software", nullptr, "Verify Software Integrity");
    add_menu_item(t.diagnostics, do_back, BACK, nullptr, RETURN);
}

void fill_volume(tree_t &t)
{
    if (!t.volume)
        return;
    // The argument is a plain number in a pointer's place, 0 for game mode and 1 for attract mode,
    // so it must not be dereferenced. An adjustment below 0 drops its own item and leaves the
    // other.
    if (diag_control.volume_info.game_volume_adjustment >= 0)
        add_menu_item(t.volume, set_volume_level, "Game Mode Level", (void *)0, "View/Set the Volume Level for Game Mode");
    if (diag_control.volume_info.attract_volume_adjustment >= 0)
        add_menu_item(t.volume, set_volume_level, "Attract Mode Level", (void *)1,
                      "View/Set the Volume Level for Attract Mode");
    add_menu_item(t.volume, do_back, BACK, nullptr, RETURN);
}

void fill_default_game(tree_t &t)
{
    if (!t.default_game)
        return;
    char help[DIAG_TEXT_SIZE + 32];
    for (uint32_t i = 0; i < diag_control.game_count; i++)
        add_menu_item(t.default_game, nullptr, game(i)->name, nullptr,
                      format(help, sizeof help, "Set the Default Game to %s", game(i)->name));
    add_menu_item(t.default_game, do_back, BACK, nullptr, RETURN);
    add_menu_item(t.default_game, diag_exit_to_game, "Exit", nullptr, "Exit to the Default Game");
}

void fill_monitor(tree_t &t)
{
    if (!t.monitor)
        return;
    // The brush itself travels as the argument, so the brushes must be made before the menus. The
    // 50% gray entry, for example, passes brushes[8].
    for (const auto &solid : SOLIDS)
        add_menu_item(t.monitor, show_solid_screen, solid.label, (void *)(uintptr_t)diag_control.brushes[solid.brush],
                      solid.help);
    add_menu_item(t.monitor, show_color_bars, "Color Bars", nullptr, "Display Standard Color Bars");
    add_menu_item(t.monitor, show_cross_hatch, "Cross Hatch", nullptr, "Display a Cross Hatch Pattern");
    add_menu_item(t.monitor, do_back, BACK, nullptr, RETURN);
}

bool fill_pricing(tree_t &t)
{
    // Having no tables is not a failure: true lets the building go on, while false is kept for a
    // menu that could not be made.
    if (!has_pricing_tables())
        return true;
    diag_menu_t *pricing = create_menu("Pricing");
    if (!pricing)
        return false;
    add_menu(t.main, pricing, "Pricing", "View and/or Set Pricing");
    build_pricing_menus(pricing);
    return true;
}

bool fill_utilities(tree_t &t)
{
    if (!t.utilities)
        return true;
    char help[DIAG_TEXT_SIZE + 64];
    add_menu_item(t.utilities, set_free_play, "Free Play", nullptr, "Set Free Play");
    // One game is restored by a single item. With several, a submenu offers each game and then all
    // of them, the last with a null argument.
    if (!several()) {
        add_menu_item(t.utilities, factory_restore, "Full Factory Restore", game(0),
                      "Restore Audits, Adjustments, and High Scores to Factory Defaults");
    } else {
        diag_menu_t *restore = create_menu("Full Factory Restore");
        if (!restore)
            return false;
        add_menu(t.utilities, restore, "Full Factory Restore",
                 "Restore Audits, Adjustments, and High Scores for Selected Games to Factory Defaults");
        for (uint32_t i = 0; i < diag_control.game_count; i++)
            add_menu_item(restore, factory_restore, game(i)->name, game(i),
                          format(help, sizeof help, "Reset Audits, Adjustments, and High Scores for %s", game(i)->name));
        add_menu_item(restore, factory_restore, "Reset ALL", nullptr,
                      "Reset Audits, Adjustments, and High Scores for ALL Games");
        add_menu_item(restore, do_back, BACK, nullptr, RETURN);
    }
    diag_menu_t *update = create_menu("Software Update");
    if (!update)
        return false;
    add_menu(t.utilities, update, "Software Update", "Update or Revert Software");
    // Update and revert share one action, told apart by the number 0 or 1 carried as the argument.
    add_menu_item(update, update_software, "Update Software", (void *)0, "Update Software to a New Version");
    add_menu_item(update, update_software, "Revert Software", (void *)1, "Revert Software to the Previous Version");
    add_menu_item(update, do_back, BACK, nullptr, RETURN);
    add_menu_item(t.utilities, copy_cmos_to_floppy, "Copy CMOS to Floppy Disk", nullptr, "Copy CMOS to Floppy Disk");
    add_menu_item(t.utilities, schedule_check_disk, "Check Disk", nullptr, "Check Disk Integrity");
    add_menu_item(t.utilities, do_back, BACK, nullptr, RETURN_THE);
    return true;
}

// Step 4 after the menus are made; a menu that cannot be made ends the building there.
void fill(tree_t &t)
{
    // The order of the calls settles the order of the main menu: pricing and then the plug-in's
    // items come after the fixed entries, and Exit is added last.
    fill_main(t);
    if (!fill_system(t) || !fill_audits(t) || !fill_adjustments(t) || !fill_tables(t))
        return;
    fill_diagnostics(t);
    fill_volume(t);
    fill_default_game(t);
    fill_monitor(t);
    if (!fill_pricing(t) || !fill_utilities(t))
        return;
    if (plugin.main_menu_init)
        plugin.main_menu_init(t.main);
    add_menu_item(t.main, diag_exit_to_game, "Exit", nullptr, "Exit To The Default Game");
}

}  // namespace

diag_menu_t *diag_build_menus(const char *machine)
{
    // Set before the plug-in is loaded, so that without one the bank is null, both adjustments are
    // -1 and volume_shown is false.
    diag_control.volume_info = {nullptr, -1, -1, -1};
    load_plugin();
    char title[DIAG_TEXT_SIZE + 32];
    // Another machine's menu carries that machine's name. On this one a lone game gives its name,
    // and otherwise the title stays plain.
    if (!diag_local())
        snprintf(title, sizeof title, "%s Main Menu", machine);
    else if (diag_control.game_count == 1)
        snprintf(title, sizeof title, "%s Main Menu", game(0)->name);
    else
        snprintf(title, sizeof title, "Main Menu");
    tree_t t{};
    // Kept even if the filling stops early, so the caller gets null only when the main menu itself
    // could not be made.
    main_menu = t.main = create_menu(title);
    if (main_menu && create_menus(t))
        fill(t);
    return main_menu;
}

diag_menu_t *diag_main_menu() { return main_menu; }

// The pointer is never null; without a plug-in it is the entry points inside that are.
const diag_plugin_t *diag_plugin() { return &plugin; }
