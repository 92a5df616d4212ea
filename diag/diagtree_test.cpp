// The menu tree as text (titles, labels, helps, actions by name with their arguments) for a
// table of cabinets, against the snapshots in golden/ (GUI_GOLDEN_UPDATE=1 rewrites them).
#include <dlfcn.h>

#include <fstream>
#include <set>
#include <sstream>

#include "diag/diagaudit.h"
#include "diag/diaglogs.h"
#include "diag/diagmon.h"
#include "diag/diagprice.h"
#include "diag/diagswitch.h"
#include "diag/diagupdate.h"
#include "diag/diagverify.h"
#include "diag/diagvol.h"
#include "diag/diagwatch.h"
#include "diagtest.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

// Compares the finished menu tree, written out as text, with stored snapshots for several kinds of
// cabinet, and checks the list of reset records separately. snapshot walks the tree through print,
// which puts each item into words with describe. describe needs to know the kind of argument an
// action takes, since an item holds only an untyped pointer. Folders and registered games are set
// up before the diagnostics start, because the tree is built at that moment.
enum arg_kind_t { NONE, MENU, GAME, DEFINITION, PAGE, TABLE, LOG, BRUSH, NUMBER };

// Ties each action to the name printed for it and to the way its argument is read. The kind must
// match what the menu builder passes, since describe casts the pointer by it. An action not listed
// here falls through to the symbol lookup.
const struct {
    diag_action_t action;
    const char *name;
    arg_kind_t kind;
} ACTIONS[] = {
    {show_menu, "show_menu", MENU},
    {do_back, "do_back", NONE},
    {diag_exit_to_game, "diag_exit_to_game", NONE},
    {edit_adjustment, "edit_adjustment", DEFINITION},
    {restore_adjustments, "restore_adjustments", GAME},
    {clear_audit_item, "clear_audit_item", PAGE},
    {clear_game_audits, "clear_game_audits", GAME},
    {clear_all_audits, "clear_all_audits", GAME},
    {clear_reset_information, "clear_reset_information", MENU},
    {reset_game_table, "reset_game_table", TABLE},
    {reset_game_tables, "reset_game_tables", GAME},
    {factory_restore, "factory_restore", GAME},
    {view_audit_page, "view_audit_page", PAGE},
    {view_watchdog_audits, "view_watchdog_audits", NONE},
    {clear_watchdog_audits, "clear_watchdog_audits", NONE},
    {view_reset_log, "view_reset_log", LOG},
    {show_software_versions, "show_software_versions", NONE},
    {run_switch_test, "run_switch_test", NONE},
    {verify_software, "verify_software", NONE},
    {update_software, "update_software", NUMBER},
    {copy_cmos_to_floppy, "copy_cmos_to_floppy", NONE},
    {schedule_check_disk, "schedule_check_disk", NONE},
    {set_free_play, "set_free_play", NONE},
    {show_solid_screen, "show_solid_screen", BRUSH},
    {show_color_bars, "show_color_bars", NONE},
    {show_cross_hatch, "show_cross_hatch", NONE},
    {set_volume_level, "set_volume_level", NUMBER},
    {show_current_pricing, "show_current_pricing", NONE},
    {select_price, "select_price", LOG},
    {create_custom_pricing, "create_custom_pricing", NONE},
    {edit_custom_pricing, "edit_custom_pricing", NONE},
    {delete_custom_pricing, "delete_custom_pricing", NONE},
    {select_custom_pricing, "select_custom_pricing", NONE},
};

std::string quoted(const char *text) { return std::string("\"") + (text ? text : "(null)") + "\""; }

// A brush is printed by its index because the handle itself can differ from run to run; -1 means
// that the argument is none of the brushes.
int brush_index(void *arg)
{
    for (int i = 0; i < DIAG_COLORS; i++)
        if ((uintptr_t)diag_control.brushes[i] == (uintptr_t)arg)
            return i;
    return -1;
}

std::string describe(const diag_menu_item_t &item)
{
    if (!item.action)
        return "(inert)";
    for (const auto &a : ACTIONS) {
        if (a.action != item.action)
            continue;
        std::string text = a.name;
        // A null pointer means different things by kind: the number 0 for update_software, every
        // game for clear_all_audits, a missing argument for show_menu. It is handled before the
        // switch, where several cases would read through it.
        if (!item.arg)
            return text + (a.kind == NONE ? "" : a.kind == GAME ? " every game" : a.kind == NUMBER ? " 0" : " (no argument)");
        switch (a.kind) {
        case MENU: return text + " " + quoted(static_cast<diag_menu_t *>(item.arg)->title);
        case GAME: return text + " game " + quoted(static_cast<diag_game_t *>(item.arg)->name);
        case DEFINITION: {
            auto *def = static_cast<diag_adjustment_def_t *>(item.arg);
            return text + " adjustment " + std::to_string(def->number) + " of " + quoted(def->game->name);
        }
        case PAGE: {
            auto *page = static_cast<diag_audit_item_t *>(item.arg);
            return text + " page " + quoted(page->name) + " of " + quoted(page->game->name);
        }
        case TABLE: {
            auto *entry = static_cast<diag_table_file_t *>(item.arg);
            return text + " table " + quoted(entry->name) + " of " + quoted(entry->game->name);
        }
        case LOG: return text + " " + quoted(static_cast<const char *>(item.arg));
        case BRUSH: return text + " brush " + std::to_string(brush_index(item.arg));
        case NUMBER: return text + " " + std::to_string((uintptr_t)item.arg);
        case NONE: return text + " (unexpected argument)";
        }
    }
    // An action outside the table is looked up by its address, so a plug-in function prints under
    // its exported name, such as "plug-in kelbrin_calibrate".
    Dl_info info{};  // the plug-in's own
    if (dladdr(reinterpret_cast<void *>(item.action), &info) && info.dli_sname)
        return std::string("plug-in ") + info.dli_sname;
    return "(unknown action)";
}

// Lists the whole menu first and then goes down into its submenus in item order. The set keeps a
// menu that is reached twice from being printed twice, and would also end a loop of menus. A menu
// that nothing leads to does not appear.
void print(const diag_menu_t *menu, std::set<const diag_menu_t *> *printed, std::ostream &out)
{
    printed->insert(menu);
    out << "menu " << quoted(menu->title) << "\n";
    for (uint32_t i = 0; i < menu->count; i++) {
        const diag_menu_item_t &item = menu->items[i];
        EXPECT_EQ(item.index, i);
        EXPECT_EQ(item.flags, DIAG_ITEM_FLAGS);
        out << "  " << quoted(item.label) << " | " << (item.help ? quoted(item.help) : "(no help)") << " | "
            << describe(item) << "\n";
    }
    for (uint32_t i = 0; i < menu->count; i++) {
        const diag_menu_item_t &item = menu->items[i];
        if (item.action == show_menu && item.arg && !printed->count(static_cast<diag_menu_t *>(item.arg)))
            print(static_cast<diag_menu_t *>(item.arg), printed, out);
    }
}

std::string snapshot()
{
    std::ostringstream out;
    std::set<const diag_menu_t *> printed;
    print(diag_main_menu(), &printed, out);
    const auto &v = diag_control.volume_info;
    // The volume settings are printed too, since the tree shows whether they were given but not
    // their values.
    out << "volume_info " << (v.bank ? v.bank : "(none)") << " " << v.number << " " << v.game_volume_adjustment << " "
        << v.attract_volume_adjustment << "\n";
    return out.str();
}

void expect_snapshot(const std::string &actual, const std::string &name)
{
    fs::path golden = fs::path(test_golden_dir) / ("tree_" + name + ".txt");
    // In update mode the snapshot is written and nothing is compared, so the tree cannot fail this
    // check in such a run.
    const char *update = getenv("GUI_GOLDEN_UPDATE");
    if (update && *update == '1') {
        std::ofstream(golden, std::ios::binary) << actual;
        return;
    }
    std::string expected = CabinetTest::read(golden);
    if (expected != actual) {
        // The actual text goes into the working directory for comparison by hand. The failure is
        // not fatal, so the remaining cases still run.
        std::ofstream("tree_" + name + ".actual.txt", std::ios::binary) << actual;
        ADD_FAILURE() << name << ": the tree differs from " << golden << " (actual: tree_" << name << ".actual.txt)";
    }
}

// The libraries are expected next to the test program, whatever directory it is started from; on
// Linux this link gives the program's real path.
fs::path beside(const char *file) { return fs::read_symlink("/proc/self/exe").parent_path() / file; }

struct DiagTree : DiagWindow {
    // This cabinet is "CAB2" too, so that it can be reached as another machine.
    std::string machine_ini() override { return "[machine]\nname=CAB1\n[machines]\nCAB2=" + root.string() + "\n"; }

    void plugin(const std::string &game, const char *library)
    {
        // create_symlink throws if the name is taken, so an earlier link has to be removed first.
        // The fixed link name lets the whole and the partial library take the same place.
        fs::create_symlink(beside(library), games / game / "kelbrin.so");
    }
    void reset_records(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            write(games / "Exception Logs" / name, "record\n");
    }
};

// The sample cabinet's kind: one game with its plug-in, reset records, a pricing folder.
TEST_F(DiagTree, MenuTreesOfATableOfCabinets)
{
    // Every later case differs from the first in one setting besides its name, so a snapshot that
    // changes alone points to that setting.
    struct Case {
        const char *name;
        const char *machine;
        bool second_game, records, pricing;
        const char *library;  // the plug-in, or none
    } cases[] = {
        {"one_game", ".", false, true, true, "diag_test_kelbrin.so"},
        {"two_games", ".", true, true, true, "diag_test_kelbrin.so"},
        {"remote", "CAB2", false, true, true, "diag_test_kelbrin.so"},
        {"no_reset_records", ".", false, false, true, "diag_test_kelbrin.so"},
        {"no_pricing_folder", ".", false, true, false, "diag_test_kelbrin.so"},
        {"no_plugin", ".", false, true, true, nullptr},
        {"plugin_without_diptest", ".", false, true, true, "diag_test_kelbrin_partial.so"},
    };
    add_game("Snow");
    add_game("Frost");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind, since the cases share one cabinet.
        fs::remove(games / "Snow" / "kelbrin.so");
        fs::remove_all(games / "Exception Logs");
        fs::remove_all(games / "Diagnostics" / "Pricing Tables");
        fs::create_directories(games / "Exception Logs");
        // Registered again each time, because an earlier case may have deleted the key; a cabinet
        // with one game then loses it again.
        DiagCabinet::register_game("Frost");
        if (!c.second_game)
            os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, (std::string(DIAG_GAMES_KEY) + "\\Frost").c_str());
        // The default game's folder holds the plug-in, not the first game's.
        set_default_game("Snow");
        if (c.library)
            plugin("Snow", c.library);
        // These give EXC1, EXC3 and EXC12, labelled Reset 0, 2 and 11. The last name is longer
        // than 15 characters and is left out.
        if (c.records)
            reset_records({"exc12", "EXC3", "exc1", "exc_name_too_long_for_the_list"});
        if (c.pricing)
            fs::create_directories(games / "Diagnostics" / "Pricing Tables" / "North America");
        ASSERT_TRUE(start(c.machine));
        expect_snapshot(snapshot(), c.name);
        // Ends this run before the folders change for the next case.
        end_diag();
    }
}

// At most 16 reset records, each of at most 15 characters, ordered by their number.
TEST_F(DiagTree, ResetRecordsFillSixteenSlots)
{
    add_game("Snow");
    // Written from 20 down to 1, so the order of creation cannot pass for the order by number.
    // That is four records more than there are slots.
    for (int n = 20; n > 0; n--)
        write(games / "Exception Logs" / ("exc" + std::to_string(n)), "record\n");
    write(games / "Exception Logs" / "exc0_name_too_long", "record\n");
    fs::create_directories(games / "Exception Logs" / "exc2_folder");  // not a record
    testing::internal::CaptureStderr();
    ASSERT_TRUE(start());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"exc0_name_too_long\" has a name too long"), std::string::npos) << err;
    // In name order exc1, exc10 to exc19, exc2, exc20 and exc3 to exc5 make 1 + 10 + 1 + 1 + 3 =
    // 16, so exc6 is the first without a slot.
    EXPECT_NE(err.find("more than 16 reset records: \"exc6\""), std::string::npos) << err;
    const diag_menu_t *system = static_cast<diag_menu_t *>(diag_main_menu()->items[0].arg);
    ASSERT_EQ(std::string(system->items[1].label), "View Reset Information");
    const diag_menu_t *resets = static_cast<diag_menu_t *>(system->items[1].arg);
    // Sixteen records and the item that leads back.
    ASSERT_EQ(resets->count, 17u);
    // The first 16 in name order ("exc1", "exc10" ... "exc19", "exc2", "exc20", "exc3" ... "exc5"),
    // then by number.
    std::vector<std::string> labels;
    for (uint32_t i = 0; i < 16; i++)
        labels.push_back(resets->items[i].label);
    // Records 1 to 5 and 10 to 20 were kept, and each label is one less than its record's number.
    EXPECT_EQ(labels, (std::vector<std::string>{"Reset 0", "Reset 1", "Reset 2", "Reset 3", "Reset 4", "Reset 9",
                                                "Reset 10", "Reset 11", "Reset 12", "Reset 13", "Reset 14", "Reset 15",
                                                "Reset 16", "Reset 17", "Reset 18", "Reset 19"}));
    // The argument is the upper-cased name, though the file was written as "exc1".
    EXPECT_STREQ(static_cast<const char *>(resets->items[0].arg), "EXC1");
    EXPECT_STREQ(resets->items[16].label, "Return to Previous Menu");
}

}  // namespace
