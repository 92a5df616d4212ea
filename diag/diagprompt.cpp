// The operator's prompts and the actions that change stored data: a question screen, a YES/NO
// popup, the change in the image in memory or in the registry, a result screen and a wait for
// any button. The adjustment editors by their control type; clearing audits and the exception
// logs; table resets from their default files; restoring factory settings.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "diag/diag.h"
#include "diag/diagwatch.h"
#include "os/ospath.h"
#include "services/tvclear.h"
#include "services/tvlog.h"
#include "services/tvreg.h"

namespace {

constexpr intptr_t KEY_LPARAM = 0x01500001;
constexpr int MESSAGE_SIZE = 2 * DIAG_TEXT_SIZE + 64;  // two names and the words around them
constexpr int NUMBER_VALUES = 256;  // a number editor offers at most this many values
constexpr int NUMBER_COLUMN = 16;
constexpr int PRESS_ANY_ABOVE_BOTTOM = 30, CHOOSER_ABOVE_BOTTOM = 10;
constexpr const char *EXCEPTION_LOGS = "\\Tavren Games\\Exception Logs";

// The screen a paint shows: one text, centred.
struct message_t {
    char text[MESSAGE_SIZE];
    int font, color;
};
message_t message;
int message_y;  // the text's bottom; 0: the middle of the client area

// The value texts of the number editor.
char number_texts[NUMBER_VALUES][32];

gui_rect_t client()
{
    gui_rect_t rect{};
    gui_get_client_rect(diag_control.hwnd, &rect);
    return rect;
}

gui_hobj_t font_of(int font)
{
    return font == DIAG_FONT_LARGE   ? diag_control.font_large
           : font == DIAG_FONT_SMALL ? diag_control.font_small
                                     : diag_control.font_medium;
}

// The text centred on the width with its bottom at `y`.
void draw_message_at(const char *text, int font, int color, int y)
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    diag_control.hdc = hdc;
    gui_set_text_color(hdc, diag_colors.colors[color >= 0 && color < DIAG_COLORS ? color : DIAG_WHITE]);
    gui_set_bk_color(hdc, diag_colors.colors[DIAG_BLACK]);
    gui_select_object(hdc, font_of(font));
    gui_set_text_align(hdc, TA_CENTER | TA_BOTTOM);
    gui_text_out(hdc, client().right / 2, y, text, (int)strlen(text));
    gui_end_paint(diag_control.hwnd, &ps);
}

void message_paint()
{
    if (message_y)
        draw_message_at(message.text, message.font, message.color, message_y);
    else
        draw_centred_message(message.text, message.font, message.color);
}

void show(int y, int font, int color, const char *format, va_list args)
{
    vsnprintf(message.text, sizeof message.text, format, args);
    message.font = font;
    message.color = color;
    message_y = y;
    diag_control.paint = message_paint;
    gui_redraw_window(diag_control.hwnd, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_UPDATENOW);
}

void say(int font, int color, const char *format, ...) __attribute__((format(printf, 3, 4)));
void say(int font, int color, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    show(0, font, color, format, args);
    va_end(args);
}

// The number editor's question stands a quarter down the screen.
void say_at(int y, int font, int color, const char *format, ...) __attribute__((format(printf, 4, 5)));
void say_at(int y, int font, int color, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    show(y, font, color, format, args);
    va_end(args);
}

struct popup_item_t {
    const char *label;
    uint32_t id;
};

// A popup of the items with `preselect` highlighted, centred on the width at `y` (the popup's
// bottom there when side by side, each item after the first in a column of its own, or a new
// column every `column` items); the question stays on screen. `none` when it cannot be made.
int run_popup(const popup_item_t *items, int count, int preselect, int y, bool side_by_side, int column, int none)
{
    gui_hmenu_t popup = gui_create_popup_menu();
    if (!popup)
        return none;
    for (int i = 0; i < count; i++) {
        bool new_column = i && (side_by_side || (column && i % column == 0));
        gui_insert_menu(popup, (uint32_t)-1, MF_BYPOSITION | MF_OWNERDRAW | (new_column ? MF_MENUBARBREAK : 0),
                        items[i].id, (uintptr_t)items[i].label);
    }
    diag_control.keep_screen = 1;
    for (int i = 0; i <= preselect; i++)
        gui_post_message(diag_control.hwnd, WM_KEYDOWN, VK_DOWN, KEY_LPARAM);
    uint32_t flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_CENTERALIGN | (side_by_side ? TPM_BOTTOMALIGN : 0);
    int chosen = gui_track_popup_menu(popup, flags, client().right / 2, y, diag_control.hwnd);
    gui_destroy_menu(popup);
    return chosen;
}

int chooser(const char *const *labels, int count, int none)
{
    popup_item_t items[4];
    for (int i = 0; i < count; i++)
        items[i] = {labels[i], (uint32_t)i};
    return run_popup(items, count, 0, client().bottom - CHOOSER_ABOVE_BOTTOM, true, 0, none);
}

// The middle of the screen, where each action's YES/NO popup stands.
int question_y() { return client().bottom / 2 + 3; }

// Question, YES or NO; on YES the work; the result; a button.
bool ask(int font, int color, const char *question)
{
    say(font, color, "%s", question);
    return ask_yes_no(question_y());
}

void result(bool done, int font, int done_color, int not_color, const char *done_text, const char *not_text)
{
    if (done)
        say(font, done_color, "%s", done_text);
    else
        say(font, not_color, "%s", not_text);
    do_press_any_button();
}

// ---- the adjustment editors

void edit_yes_no(diag_adjustment_def_t *def)
{
    say(DIAG_FONT_MEDIUM, DIAG_GREEN, "Enable %s ?", def->name);
    bool yes = ask_yes_no(question_y());
    if (diag_quitting())
        return;  // a stop answers neither: the value stays
    set_game_adjustment((uint32_t)def->number, yes ? 1 : 0, def->game);
    if (yes)
        say(DIAG_FONT_MEDIUM, DIAG_GREEN, "%s State YES", def->name);
    else
        say(DIAG_FONT_MEDIUM, DIAG_YELLOW, "%s State No", def->name);
    do_press_any_button();
}

// Ids from 1: 0 is a dismissal, which changes nothing.
void edit_enable(diag_adjustment_def_t *def)
{
    uint32_t value = get_game_adjustment((uint32_t)def->number, def->game) & ~DIAG_CRC_ERROR;
    say(DIAG_FONT_MEDIUM, DIAG_GREEN, "%s", def->name);
    const popup_item_t items[] = {{"DISABLE", 1}, {"ENABLE", 2}, {"NO CHANGE", 3}};
    int chosen = run_popup(items, 3, value < 3 ? (int)value : 2, question_y(), false, 0, 0);
    if (chosen == 1 || chosen == 2) {
        set_game_adjustment((uint32_t)def->number, chosen == 2 ? 1 : 0, def->game);
        if (chosen == 2)
            say(DIAG_FONT_MEDIUM, DIAG_GREEN, "%s Enabled", def->name);
        else
            say(DIAG_FONT_MEDIUM, DIAG_YELLOW, "%s Disabled", def->name);
    } else {
        say(DIAG_FONT_MEDIUM, DIAG_WHITE, "%s NOT Changed", def->name);
    }
    do_press_any_button();
}

void edit_list(diag_adjustment_def_t *def)
{
    uint32_t value = get_game_adjustment((uint32_t)def->number, def->game);
    int n = def->list_count > 0 ? def->list_count : 0;
    say(DIAG_FONT_MEDIUM, DIAG_GREEN, "%s", def->name);
    std::vector<popup_item_t> items;
    for (int i = 0; i < n; i++)
        items.push_back({def->list_items[i], (uint32_t)i + 1});
    items.push_back({"No Change", (uint32_t)n + 1});
    int chosen = run_popup(items.data(), n + 1, value < (uint32_t)n ? (int)value : n, question_y(), false, 0, 0);
    if (chosen >= 1 && chosen <= n) {
        set_game_adjustment((uint32_t)def->number, (uint32_t)chosen - 1, def->game);
        say(DIAG_FONT_MEDIUM, DIAG_WHITE, "%s Set to %s", def->name, def->list_items[chosen - 1]);
    } else {
        say(DIAG_FONT_MEDIUM, DIAG_WHITE, "%s NOT Changed", def->name);
    }
    do_press_any_button();
}

// The values from min, at most 256 of them (the texts' table); a value read with its CRC bit is
// negative here, outside the range, and becomes the default.
void edit_number(diag_adjustment_def_t *def)
{
    int32_t value = (int32_t)get_game_adjustment((uint32_t)def->number, def->game);
    if (value < def->min || value > def->max) {
        value = def->default_value;
        set_game_adjustment((uint32_t)def->number, (uint32_t)value, def->game);
    }
    int64_t span = (int64_t)def->max - def->min + 1;
    int count = span <= 0 ? 0 : span > NUMBER_VALUES ? NUMBER_VALUES : (int)span;
    std::vector<popup_item_t> items;
    for (int i = 0; i < count; i++) {
        snprintf(number_texts[i], sizeof number_texts[i], "%d", (int)(def->min + i));
        items.push_back({number_texts[i], (uint32_t)i + 1});
    }
    say_at(client().bottom / 4, DIAG_FONT_MEDIUM, DIAG_GREEN, "%s - %d", def->name, (int)value);
    int64_t at = (int64_t)value - def->min;
    int chosen = run_popup(items.data(), count, at >= 0 && at < count ? (int)at : 0, client().bottom / 4 + 3, false,
                           NUMBER_COLUMN, 0);
    if (chosen >= 1 && chosen <= count && def->min + chosen - 1 != value) {
        int32_t chosen_value = def->min + chosen - 1;
        set_game_adjustment((uint32_t)def->number, (uint32_t)chosen_value, def->game);
        say(DIAG_FONT_MEDIUM, DIAG_WHITE, "%s Set to %d", def->name, (int)chosen_value);
    } else {
        say(DIAG_FONT_MEDIUM, DIAG_WHITE, "%s NOT Changed", def->name);
    }
    do_press_any_button();
}

// ---- the work of the clearing actions

// The audits of the game's image; the registry's are the caller's.
void clear_game_image(diag_game_t *game)
{
    for (uint32_t n = 0; n < game->audit_count; n++)
        diag_set_audit(game, (int32_t)n, 0, 0);
    game->dirty = 1;
}

// A change the registry refused: the screen says NOT, and "sane.log" keeps why.
void say_refused(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say_refused(const char *format, ...)
{
    char what[MESSAGE_SIZE], said[MESSAGE_SIZE + 48];
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    snprintf(said, sizeof said, "%s: the registry refused the write", what);
    fprintf(stderr, "diag: %s\n", said);
    log_said(said);
}

// The registry audits that the items' system lines show, each once; their count.
int system_audits(const diag_audit_item_t *items, uint32_t count, int *system)
{
    bool listed[DIAG_SYSTEM_AUDITS] = {};
    int n = 0;
    for (uint32_t i = 0; i < count; i++)
        for (uint32_t l = 0; l < items[i].line_count; l++) {
            const diag_audit_line_t &line = items[i].lines[l];
            if ((line.line_flags & DIAG_LINE_SYSTEM) && line.audit >= 0 && line.audit < DIAG_SYSTEM_AUDITS &&
                !listed[line.audit]) {
                listed[line.audit] = true;
                system[n++] = line.audit;
            }
        }
    return n;
}

// The items' registry audits cleared in one step, before the image: a kill clears all of them
// or none, and a refused clear leaves the image's audits as they were too.
bool clear_registry_part(const diag_audit_item_t *items, uint32_t count)
{
    int system[DIAG_SYSTEM_AUDITS];
    int n = system_audits(items, count, system);
    return n == 0 || clear_audit_keys(system, n) == 0;
}

bool clear_game(diag_game_t *game)
{
    if (!clear_registry_part(game->audit_items, game->audit_item_count)) {
        say_refused("ALL %s Audits NOT Cleared", game->name);
        return false;
    }
    clear_game_image(game);
    return true;
}

void restore_game_adjustments(diag_game_t *game)
{
    for (uint32_t i = 0; i < game->adjustment_def_count; i++) {
        const diag_adjustment_def_t &def = game->adjustment_defs[i];
        set_game_adjustment((uint32_t)def.number, (uint32_t)def.default_value, game);
    }
}

// Every table of the game from its default file; false when one could not be.
bool reset_tables(diag_game_t *game, uint32_t count)
{
    bool all = true;
    for (uint32_t t = 0; t < count; t++)
        all = diag_reset_table(game, t) && all;
    return all;
}

// The exception logs of the machine; false when one stays.
bool delete_exception_logs()
{
    char folder[OS_MAX_PATH], host[OS_MAX_PATH];
    diag_machine_path(folder, sizeof folder, EXCEPTION_LOGS);
    std::vector<os_folder_entry_t> entries;
    if (!os_list_folder(folder, "exc*", &entries))
        return false;
    bool all = true;
    for (const os_folder_entry_t &e : entries) {
        if (e.attributes & OS_FILE_ATTRIBUTE_DIRECTORY)
            continue;
        char path[OS_MAX_PATH + sizeof e.name];
        snprintf(path, sizeof path, "%s\\%s", folder, e.name);
        if (!os_path_to_host(path, host, sizeof host) || remove(host) != 0) {
            fprintf(stderr, "diag: the reset record %s cannot be deleted\n", e.name);
            all = false;
        }
    }
    return all;
}

// The menu keeps its first item and its last (Back), which becomes the highlighted second.
void cut_to_two(diag_menu_t *menu)
{
    if (!menu || menu->count < 3)
        return;
    for (uint32_t i = 1; i + 1 < menu->count; i++) {
        free(menu->items[i].label);
        free(menu->items[i].help);
    }
    menu->items[1] = menu->items[menu->count - 1];
    menu->items[1].index = 1;
    menu->count = 2;
    menu->selected = 1;
}

diag_game_t *game_of(void *arg) { return static_cast<diag_game_t *>(arg); }

// The texts of an action on one game (each takes the game's name) or on every game.
struct game_action_texts {
    const char *question, *done, *not_done;
    const char *all_question, *all_done, *all_not_done;
};

// Asks, applies to the one game or to every game on yes, and shows the outcome.
void confirm_game_action(void *arg, const game_action_texts &texts, void (*apply)(diag_game_t *))
{
    diag_game_t *game = game_of(arg);
    const char *name = game ? game->name : "";
    char question[MESSAGE_SIZE], done[MESSAGE_SIZE], not_done[MESSAGE_SIZE];
    snprintf(question, sizeof question, game ? texts.question : texts.all_question, name);
    snprintf(done, sizeof done, game ? texts.done : texts.all_done, name);
    snprintf(not_done, sizeof not_done, game ? texts.not_done : texts.all_not_done, name);
    bool yes = ask(DIAG_FONT_MEDIUM, DIAG_GREEN, question);
    for (uint32_t i = 0; yes && i < diag_control.game_count; i++)
        if (!game || game == &diag_control.games[i])
            apply(&diag_control.games[i]);
    result(yes, DIAG_FONT_MEDIUM, DIAG_GREEN, DIAG_YELLOW, done, not_done);
}

}  // namespace

void draw_centred_message(const char *text, int font, int color)
{
    draw_message_at(text, font, color, client().bottom / 2);
}

void diag_show_message(const char *text, int font, int color) { say(font, color, "%s", text); }

void do_press_any_button()
{
    const popup_item_t item = {"Press ANY button to Continue", 0};
    run_popup(&item, 1, 0, client().bottom - PRESS_ANY_ABOVE_BOTTOM, false, 0, 0);
}

int ask_yes_no(int y)
{
    const popup_item_t items[] = {{"YES", 1}, {"NO", 0}};
    return run_popup(items, 2, 1, y, false, 0, 0) == 1;
}

int ask_confirmation(const char *question)
{
    say(DIAG_FONT_MEDIUM, DIAG_GREEN, "%s", question);
    const popup_item_t items[] = {{"YES", 1}, {"NO", 0}};
    return run_popup(items, 2, 0, question_y(), false, 0, 0) == 1;
}

int diag_popup(const char *const *labels, int count, int preselect, int y)
{
    std::vector<popup_item_t> items;
    for (int i = 0; i < count; i++)
        items.push_back({labels[i], (uint32_t)i + 1});
    return run_popup(items.data(), count, preselect, y, false, 0, 0);
}

int choose_return_clear()
{
    const char *const labels[] = {"Return", " Clear "};
    return chooser(labels, 2, 0) == 1;
}

int choose_next_return_clear()
{
    const char *const labels[] = {"Next", "Return", " Clear "};
    return chooser(labels, 3, 1);
}

int choose_back_return_clear()
{
    const char *const labels[] = {"Back", "Return", " Clear "};
    return chooser(labels, 3, 1);
}

int choose_back_next_return_clear()
{
    const char *const labels[] = {"Back", "Next", "Return", " Clear "};
    return chooser(labels, 4, 2);
}

int edit_adjustment(void *definition)
{
    diag_adjustment_def_t *def = static_cast<diag_adjustment_def_t *>(definition);
    get_game_adjustment((uint32_t)def->number, def->game);  // its game becomes the current one
    switch (def->control) {
    case DIAG_CONTROL_NUMBER: edit_number(def); break;
    case DIAG_CONTROL_LIST: edit_list(def); break;
    case DIAG_CONTROL_ENABLE: edit_enable(def); break;
    case DIAG_CONTROL_YES_NO: edit_yes_no(def); break;
    default: break;  // no editor: nothing to do
    }
    return 0;
}

int restore_adjustments(void *arg)
{
    static const game_action_texts texts = {
        "Restore Adjustments for %s ?", "Adjustments for %s Restored", "Adjustments for %s NOT Restored",
        "Restore Adjustments for ALL Games ?", "Adjustments Restored for ALL Games",
        "Adjustments NOT Restored for ALL Games"};
    confirm_game_action(arg, texts, restore_game_adjustments);
    return 0;
}

int diag_clear_audit_item(diag_audit_item_t *item)
{
    if (!clear_registry_part(item, 1)) {
        say_refused("%s %s NOT Cleared", item->game->name, item->name);
        return 0;
    }
    for (uint32_t i = 0; i < item->line_count; i++) {
        const diag_audit_line_t &line = item->lines[i];
        if (line.audit >= 0 && !(line.line_flags & DIAG_LINE_SYSTEM))
            diag_set_audit(item->game, line.audit, line.line_flags, 0);
    }
    return 1;
}

int clear_audit_item(void *arg)
{
    diag_audit_item_t *item = static_cast<diag_audit_item_t *>(arg);
    char question[MESSAGE_SIZE];
    snprintf(question, sizeof question, "Clear %s %s ?", item->game->name, item->name);
    bool cleared = ask(DIAG_FONT_MEDIUM, DIAG_GREEN, question) && diag_clear_audit_item(item);
    result(cleared, DIAG_FONT_LARGE, DIAG_WHITE, DIAG_WHITE, "Audits Cleared", "Audits NOT Cleared");
    return 0;
}

int clear_game_audits(void *arg)
{
    diag_game_t *game = game_of(arg);
    char question[MESSAGE_SIZE];
    snprintf(question, sizeof question, "Clear ALL %s Audits ?", game->name);
    bool cleared = ask(DIAG_FONT_MEDIUM, DIAG_GREEN, question) && clear_game(game);
    result(cleared, DIAG_FONT_LARGE, DIAG_WHITE, DIAG_WHITE, "Audits Cleared", "Audits NOT Cleared");
    return 0;
}

// The registry's part and the mark of the games' part in one transaction, then the images: a
// cut between them, or images that cannot be written, are finished by whoever opens them first.
static_assert(DIAG_MAX_GAMES <= TV_MAX_CLEARED_GAMES);

namespace {

// The games an action covers (`only`, or every game), with their folders for the marks; their count.
int marked_games(const diag_game_t *only, char (*folders)[OS_MAX_PATH], tv_cleared_game_t *games)
{
    int count = 0;
    for (uint32_t i = 0; i < diag_control.game_count; i++) {
        const diag_game_t &game = diag_control.games[i];
        if (only && only != &game)
            continue;
        char folder[OS_MAX_PATH];
        snprintf(folder, sizeof folder, "\\Tavren Games\\%s", game.name);
        diag_machine_path(folders[count], sizeof folders[count], folder);
        games[count] = {folders[count], game.audit_count};
        count++;
    }
    return count;
}

// The covered games' images changed by `apply` and written: each game's mark goes with its write.
int apply_and_write(diag_game_t *only, void (*apply)(diag_game_t *))
{
    bool written = true;
    for (uint32_t i = 0; i < diag_control.game_count; i++) {
        diag_game_t *game = &diag_control.games[i];
        if (only && only != game)
            continue;
        apply(game);
        written = diag_write_back(game) && written;
    }
    return written ? DIAG_DONE : DIAG_IMAGES_WAIT;
}

// A game's image as the factory made it: audits, adjustments, tables.
void restore_game_image(diag_game_t *game)
{
    clear_game_image(game);
    restore_game_adjustments(game);
    reset_tables(game, game->table_file_count);
}

}  // namespace

int diag_clear_all_audits()
{
    char folders[DIAG_MAX_GAMES][OS_MAX_PATH];
    tv_cleared_game_t games[DIAG_MAX_GAMES];
    if (clear_all_marked(games, marked_games(nullptr, folders, games))) {
        say_refused("ALL System AND Game Audits NOT Cleared");
        return DIAG_NOT_DONE;  // nothing cleared: the games' images stay as they are
    }
    return apply_and_write(nullptr, clear_game_image);
}

int diag_factory_restore_game(diag_game_t *game)
{
    char folders[DIAG_MAX_GAMES][OS_MAX_PATH];
    tv_cleared_game_t games[DIAG_MAX_GAMES];
    if (factory_restore_marked(games, marked_games(game, folders, games))) {
        say_refused("%s NOT Reset to Factory Defaults", game ? game->name : "ALL Games");
        return DIAG_NOT_DONE;
    }
    return apply_and_write(game, restore_game_image);
}

namespace {

void pay_owed(diag_game_t *game)
{
    char host[OS_MAX_PATH], said[MESSAGE_SIZE];
    uint32_t audits;
    if (!diag_game_host_path(game, nullptr, host, sizeof host))
        return;
    if (tv_owed(TV_OWED_FACTORY, host, &audits)) {
        restore_game_image(game);
        snprintf(said, sizeof said, "Full Factory Restore was cut short: %s is restored now", game->name);
    } else if (tv_owed(TV_OWED_CLEAR, host, &audits)) {
        for (uint32_t n = 0; n < audits && n < game->audit_count; n++)
            diag_set_audit(game, (int32_t)n, 0, 0);
        snprintf(said, sizeof said, "Clear ALL was cut short: the audits of %s are cleared now", game->name);
    } else {
        return;
    }
    if (!diag_write_back(game))
        return;  // shown cleared; its images stay owed until they can be written
    fprintf(stderr, "%s\n", said);
    log_said(said);
}

}  // namespace

void diag_pay_owed()
{
    for (uint32_t i = 0; i < diag_control.game_count; i++)
        pay_owed(&diag_control.games[i]);
}

namespace {

// What happened, as it happened: the registry's part may be done with the images waiting.
void outcome(int done, int font, int done_color, int not_color, const char *done_text, const char *waiting_text,
             const char *not_text)
{
    if (done != DIAG_IMAGES_WAIT) {
        result(done == DIAG_DONE, font, done_color, not_color, done_text, not_text);
        return;
    }
    say(DIAG_FONT_MEDIUM, DIAG_YELLOW, "%s", waiting_text);
    do_press_any_button();
}

}  // namespace

int clear_all_audits(void *)
{
    int done = ask(DIAG_FONT_LARGE, DIAG_CYAN, "Clear ALL System AND Game Audits ?") ? diag_clear_all_audits()
                                                                                    : DIAG_NOT_DONE;
    outcome(done, DIAG_FONT_LARGE, DIAG_WHITE, DIAG_WHITE, "Audits Cleared", DIAG_COINS_CLEARED_IMAGES_WAIT,
            "Audits NOT Cleared");
    return 0;
}

int clear_reset_information(void *menu)
{
    bool cleared = ask(DIAG_FONT_LARGE, DIAG_CYAN, "Clear ALL Reset Records ?") && delete_exception_logs();
    if (cleared)
        cut_to_two(static_cast<diag_menu_t *>(menu));
    result(cleared, DIAG_FONT_LARGE, DIAG_WHITE, DIAG_WHITE, "Reset Records Cleared", "Reset Records NOT Cleared");
    return 0;
}

// Checked before anything changes: a listed table, a default file of whole entries that fits it.
int diag_reset_table(diag_game_t *game, uint32_t t)
{
    if (t >= game->table_limit || t >= game->table_file_count) {
        fprintf(stderr, "diag: %s: no table %u to reset\n", game->name, t);
        return 0;
    }
    const diag_table_file_t &entry = game->table_files[t];
    const diag_table_shape_t &shape = game->tables_shape[t];
    char host[OS_MAX_PATH];
    struct stat st;
    if (!entry.file[0] || !diag_game_host_path(game, entry.file, host, sizeof host) || stat(host, &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        fprintf(stderr, "diag: %s: table %u has no default file\n", game->name, t);
        return 0;
    }
    uint64_t size = (uint64_t)st.st_size;
    if (!shape.entry_size || size % shape.entry_size || size / shape.entry_size > shape.entry_count) {
        fprintf(stderr, "diag: %s: %s holds %llu bytes, not whole entries of %u for a table of %u\n", game->name,
                entry.file, (unsigned long long)size, shape.entry_size, shape.entry_count);
        return 0;
    }
    std::vector<uint8_t> bytes(size);
    FILE *f = fopen(host, "rb");
    bool read = f && fread(bytes.data(), 1, size, f) == size;
    if (f)
        fclose(f);
    if (!read) {
        fprintf(stderr, "diag: %s: %s cannot be read\n", game->name, entry.file);
        return 0;
    }
    uint32_t entries = (uint32_t)(size / shape.entry_size);
    for (uint32_t e = 0; e < shape.entry_count; e++) {
        uint8_t *at = diag_table_entry(game, t, e);
        if (!at)
            return 0;
        if (e < entries)
            memcpy(at, &bytes[(size_t)e * shape.entry_size], shape.entry_size);
        else
            memset(at, 0, shape.entry_size);
        diag_seal_table_entry(game, t, e);
    }
    return 1;
}

int reset_game_table(void *arg)
{
    diag_table_file_t *entry = static_cast<diag_table_file_t *>(arg);
    char question[MESSAGE_SIZE], done[MESSAGE_SIZE], not_done[MESSAGE_SIZE];
    snprintf(question, sizeof question, "Reset %s for %s ?", entry->name, entry->game->name);
    snprintf(done, sizeof done, "%s Reset", entry->name);
    snprintf(not_done, sizeof not_done, "%s NOT Reset", entry->name);
    bool reset = ask(DIAG_FONT_MEDIUM, DIAG_GREEN, question) && diag_reset_table(entry->game, entry->table_index);
    result(reset, DIAG_FONT_MEDIUM, DIAG_GREEN, DIAG_YELLOW, done, not_done);
    return 0;
}

int reset_game_tables(void *arg)
{
    static const game_action_texts texts = {
        "Reset ALL tables for %s ?", "All Tables Reset for %s", "All Tables NOT Reset for %s",
        "Reset ALL tables for ALL Games ?", "All Tables for All Games Reset",
        "All Tables for All Games NOT Reset"};
    confirm_game_action(arg, texts, [](diag_game_t *g) { reset_tables(g, g->table_limit); });
    return 0;
}

int factory_restore(void *arg)
{
    diag_game_t *game = game_of(arg);
    const char *name = game ? game->name : "";
    char question[MESSAGE_SIZE], done[MESSAGE_SIZE], not_done[MESSAGE_SIZE];
    snprintf(question, sizeof question, game ? "Reset %s to Factory Defaults ?" : "Reset ALL Games to Factory Defaults ?",
             name);
    snprintf(done, sizeof done, game ? "%s Reset" : "All Games Reset", name);
    snprintf(not_done, sizeof not_done, game ? "%s NOT Reset" : "No Games Reset", name);
    int result = ask(DIAG_FONT_MEDIUM, DIAG_GREEN, question) ? diag_factory_restore_game(game) : DIAG_NOT_DONE;
    outcome(result, DIAG_FONT_MEDIUM, DIAG_GREEN, DIAG_YELLOW, done, DIAG_RESTORED_IMAGES_WAIT, not_done);
    return 0;
}
