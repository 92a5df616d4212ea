// The plug-in's menus over a recording stand-in of the diagnostics' menu functions, which can
// refuse to make a menu: what the plug-in then leaves out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag/diag.h"

extern "C" int osdll_ordinal_2(diag_menu_t *menu);

namespace {

std::string refused_title;  // create_menu gives NULL for this title
std::vector<diag_menu_t *> made;

std::vector<std::string> labels(const diag_menu_t *menu)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < menu->count; i++)
        out.push_back(menu->items[i].label);
    return out;
}

const diag_menu_t *submenu(const diag_menu_t *menu, const std::string &label)
{
    // The action is checked before the cast, so arg is read as a menu only on show_menu items.
    for (uint32_t i = 0; i < menu->count; i++)
        if (menu->items[i].label == label && menu->items[i].action == show_menu)
            return static_cast<const diag_menu_t *>(menu->items[i].arg);
    return nullptr;
}

void free_menus()
{
    for (diag_menu_t *m : made) {
        // made lists the submenus too, so no tree walk is needed and each menu is freed once. free
        // matches strdup and realloc, delete matches the new in create_menu.
        for (uint32_t i = 0; i < m->count; i++) {
            free(m->items[i].label);
            free(m->items[i].help);
        }
        free(m->items);
        free(m->title);
        delete m;
    }
    made.clear();
}

}  // namespace

// ---- the diagnostics' menu functions, recorded

extern "C" {
diag_menu_t *create_menu(const char *title)
{
    if (refused_title == title)
        return nullptr;
    diag_menu_t *menu = new diag_menu_t{};
    menu->title = strdup(title);
    made.push_back(menu);
    return menu;
}

int add_menu_item(diag_menu_t *menu, diag_action_t action, const char *label, void *arg, const char *help)
{
    if (!menu)
        return 0;
    // A new menu starts zeroed, so the first realloc gets null and acts as malloc.
    menu->items = static_cast<diag_menu_item_t *>(realloc(menu->items, (menu->count + 1) * sizeof(diag_menu_item_t)));
    menu->items[menu->count] = {DIAG_ITEM_FLAGS, menu->count, action, strdup(label), arg, help ? strdup(help) : nullptr};
    menu->count++;
    return 1;
}

int show_menu(void *) { return 0; }
int do_back(void *) { return 1; }
}

TEST(KelbrinMenus, ASubmenuThatCannotBeMadeIsLeftOut)
{
    const std::vector<std::string> systems = {"Controller Tests", "Seat Shaker Tests", "Blower Tests", "Lamp Tests",
                                              "Speaker Tests"};
    const std::vector<std::string> burnins = {"Steering Wheel", "Seat Shaker", "Blower", "Lamps", "Speakers"};
    struct Case {
        const char *refused;
        // An empty burnin means that the submenu must be absent. Refusing "Blower Tests" takes the
        // blower entry out of both menus and "All" out of the burn-ins, while "Return" stays.
        std::vector<std::string> top, burnin;
    } cases[] = {
        {"",
         {"Linking Test", systems[0], systems[1], systems[2], systems[3], systems[4], "Burn-in Tests"},
         {"Linking", burnins[0], burnins[1], burnins[2], burnins[3], burnins[4], "All", "Return"}},
        {"Blower Tests",
         {"Linking Test", systems[0], systems[1], systems[3], systems[4], "Burn-in Tests"},
         {"Linking", burnins[0], burnins[1], burnins[3], burnins[4], "Return"}},
        {"Controller Tests",
         {"Linking Test", systems[1], systems[2], systems[3], systems[4], "Burn-in Tests"},
         {"Linking", burnins[1], burnins[2], burnins[3], burnins[4], "Return"}},
        {"Burn-in Tests", {"Linking Test", systems[0], systems[1], systems[2], systems[3], systems[4]}, {}},
    };
    for (const Case &c : cases) {
        // Names the refused title in a failure, as the cases share the same checks.
        SCOPED_TRACE(c.refused);
        refused_title = c.refused;
        diag_menu_t *diagnostics = create_menu("Diagnostics");
        EXPECT_EQ(osdll_ordinal_2(diagnostics), 1);
        EXPECT_EQ(labels(diagnostics), c.top);
        const diag_menu_t *burnin = submenu(diagnostics, "Burn-in Tests");
        // A missing submenu becomes an empty list, which fails the comparison instead of
        // dereferencing null.
        if (c.burnin.empty())
            EXPECT_EQ(burnin, nullptr);
        else
            EXPECT_EQ(burnin ? labels(burnin) : std::vector<std::string>{}, c.burnin);
        free_menus();
    }
}
