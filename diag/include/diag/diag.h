// The diagnostics' records and exports: the I/O layer over `tolvar`'s shared blocks, the games'
// data (the list, their CMOS images, adjustments and audits) and the description-file parsers.
// Exports keep their own names with C linkage: the plug-in binds to them by name.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "gui/gui.h"
#include "services/tvclear.h"  // the images' CRC, cmos_crc32
#include "services/tvio.h"

// ---- Records --------------------------------------------------------------------------------

constexpr int DIAG_MAX_GAMES = 64;
constexpr int DIAG_MAX_TABLES = 16;
constexpr int DIAG_TEXT_SIZE = 256;
constexpr uint32_t DIAG_IMAGE_SIZE = TV_CMOS_IMAGE_SIZE;
constexpr uint32_t DIAG_IMAGE_RESERVED = 192;  // the game's own bytes between audits and adjustments
constexpr uint32_t DIAG_CRC_ERROR = 0x80000000u; // a value read from an area failing its CRC
constexpr int DIAG_SYSTEM_AUDITS = 19;           // tolvar's registry coin audits 0-18
constexpr const char *DIAG_GAMES_KEY = "Software\\Tavren Games\\Tolvar\\Games";

constexpr int DIAG_COLORS = 16;
constexpr int DIAG_BLACK = 0, DIAG_RED = 1, DIAG_GREEN = 2, DIAG_BLUE = 3, DIAG_CYAN = 4, DIAG_YELLOW = 6,
              DIAG_WHITE = 7, DIAG_GREY = 9;
// Fonts by index: diag_control's large, medium and small.
constexpr int DIAG_FONT_LARGE = 0, DIAG_FONT_MEDIUM = 1, DIAG_FONT_SMALL = 2;

// Adjustment editors.
constexpr int32_t DIAG_CONTROL_NUMBER = 0, DIAG_CONTROL_LIST = 1, DIAG_CONTROL_ENABLE = 2, DIAG_CONTROL_NONE = 3,
                  DIAG_CONTROL_YES_NO = 4;
// Audit line formats.
constexpr int32_t DIAG_FORMAT_DECIMAL = 0, DIAG_FORMAT_MONEY = 1, DIAG_FORMAT_DURATION = 2, DIAG_FORMAT_PERCENT = 3,
                  DIAG_FORMAT_RATIO = 4, DIAG_FORMAT_DOPERCENT = 6, DIAG_FORMAT_DOAVERAGE = 7,
                  DIAG_FORMAT_DORATIO = 8, DIAG_FORMAT_DODURATION = 9;
// Audit line flags.
constexpr uint32_t DIAG_LINE_HIDDEN = 1, DIAG_LINE_SYSTEM = 2, DIAG_LINE_DENOMINATOR = 4;  // 4: `denomaudit` given

struct diag_game_t;

struct diag_adjustment_def_t {
    char *name;  // upper case; NULL for a hidden adjustment (no menu item)
    char *list_title;
    int32_t number;
    int32_t default_value;
    int32_t min, max;
    int32_t control;
    int32_t list_count;
    char **list_items;
    diag_game_t *game;
};

struct diag_audit_line_t {
    char prompt[DIAG_TEXT_SIZE];
    int32_t font;     // 0 large, 1 medium, 2 small
    uint32_t pcolor;  // 0x00BBGGRR
    uint32_t acolor;
    int32_t format;
    int32_t audit;
    int32_t denominator;
    uint32_t line_flags;
};

struct diag_audit_item_t {
    char name[DIAG_TEXT_SIZE];
    char help[DIAG_TEXT_SIZE];
    uint32_t columns;
    uint32_t unused;
    uint32_t line_count;
    diag_audit_line_t *lines;
    diag_game_t *game;
};

struct diag_table_file_t {
    char name[DIAG_TEXT_SIZE];
    char file[DIAG_TEXT_SIZE];  // lower case as written; empty when the name was refused
    uint32_t table_index;
    diag_game_t *game;
};

struct diag_table_shape_t {
    uint32_t entry_size;
    uint32_t entry_count;
};

struct diag_game_t {
    char name[DIAG_TEXT_SIZE];  // registry subkey and folder name
    uint8_t *image;
    uint32_t image_size;
    uint32_t audit_count;
    uint32_t adjustment_count;
    uint32_t table_limit;
    diag_table_shape_t tables_shape[DIAG_MAX_TABLES];
    uint32_t audit_item_count;
    uint32_t adjustment_def_count;
    uint32_t table_file_count;
    diag_audit_item_t *audit_items;
    diag_adjustment_def_t *adjustment_defs;
    diag_table_file_t *table_files;
    uint32_t dirty;
};

// A menu action: the item's argument in, non-zero to leave the menu it stands in.
typedef int (*diag_action_t)(void *arg);
typedef int (*diag_predicate_t)();

constexpr uint32_t DIAG_ITEM_FLAGS = 0x100;  // owner-drawn

struct diag_menu_item_t {
    uint32_t flags;
    uint32_t index;        // position, and the popup item's id
    diag_action_t action;  // NULL: inert, choosing it opens the menu again
    char *label;
    void *arg;
    char *help;  // NULL: none
};

struct diag_menu_t {
    char *title;
    int32_t top;  // the popup's top: below the title band, set by each paint
    uint32_t selected;
    uint32_t count;
    diag_menu_item_t *items;
};

// The user-interface state shared with the plug-in.
struct diag_control_t {
    gui_hwnd_t hwnd;
    gui_hdc_t hdc;
    uint32_t unused;
    gui_hobj_t *pens;
    gui_hobj_t *brushes;
    gui_hobj_t font_large, font_medium, font_small;
    diag_menu_t *current_menu;
    gui_hobj_t current_font;
    // Set by the window thread and by the plug-in's workers; read by the window thread.
    std::atomic<void (*)()> paint;
    uint32_t game_count;
    diag_game_t games[DIAG_MAX_GAMES];
    uint32_t keep_screen;
    char *font_face;
    struct {
        const char *bank;
        int32_t number;
        int32_t game_volume_adjustment;
        int32_t attract_volume_adjustment;
    } volume_info;
};

// The colours, then the four button tests on the current switch words (a slot may be NULL).
struct diag_colors_t {
    gui_colorref_t colors[DIAG_COLORS];
    diag_predicate_t get_up;     // VOLUME - or a player's first button
    diag_predicate_t get_down;   // VOLUME + or a player's second
    diag_predicate_t get_enter;  // TEST or a player's buttons 4-7
    diag_predicate_t get_credit;  // the service-credit button
};

extern "C" diag_control_t diag_control;
extern "C" diag_colors_t diag_colors;
// The ENTER test as a word of its own, for the plug-in (the same function as the third slot).
extern "C" diag_predicate_t get_enter;

// ---- I/O layer over tolvar's shared blocks ---------------------------------------------------

typedef void (*diag_switch_handler_t)(int state, int switch_number);  // state 1 closed, 0 open

extern "C" {
extern std::atomic<uint32_t> disable_switch_messages;  // the input thread posts no keys while set

void diag_io_scan();
diag_switch_handler_t set_psw_handler(int switch_number, diag_switch_handler_t handler);
diag_switch_handler_t set_dcsw_handler(int switch_number, diag_switch_handler_t handler);
uint32_t get_player_sw_current();  // 1 = closed
uint32_t get_dip_coin_current();
uint32_t diag_get_player_sw_current();  // raw: 0 = closed
uint32_t diag_get_dip_coin_current();
uint32_t get_player_sw_close();
uint32_t get_player_sw_open();
uint32_t get_dip_coin_close();
uint32_t get_dip_coin_open();
uint32_t get_player_49way_current();
int32_t get_a2d_current(uint32_t channel);
uint32_t read_player12_direct();
uint32_t read_player34_direct();
uint32_t read_coin_direct();
uint32_t read_dip_direct();
uint32_t set_a2d_mask(uint32_t mask, uint16_t *current, uint16_t *second, uint32_t count);
uint8_t io_write_wheel(uint8_t a, uint8_t b, uint8_t c);
uint8_t io_write_lamp(int lamp, uint8_t value);
void io_write_led(int led, uint8_t value);
void io_selenoid_enable(int solenoid, int on);
void io_selnoid_setup(int solenoid, uint8_t first, uint8_t second);
void io_shaker_duty(uint8_t duty);

// Coins and credits: tvclient's calls under their exported names.
const coin_credits_t *get_coin_credits();
const pricing_values_t *get_pricing();
int subtract_credits(uint16_t count);
int clear_all_units();
uint32_t get_clear_all_units();
int clear_bonus_units();
uint32_t get_clear_bonus_units();
int service_credit();
uint32_t get_service_credit();
void request_coin_lock();
int ack_coin_lock();
void coin_unlock();
int check_coin_unlock();
void adc_minmax_enable(uint16_t value);
}

// Attaches to a running `tolvar`, asks for the first read and starts the writer thread; false
// (detached, silently) when there is none. Then scans do nothing and the switch words read all
// open. The inputs in the blocks before the first read are the last client's, never read.
bool diag_io_attach();
bool diag_io_attached();
// The blocks in this process (tvclient_use_blocks done by the caller) with no writer thread:
// before each snapshot the output image is sent and `serve` runs on the caller's thread, as if
// the service had run since the last scan. Tests use it to serve the blocks in-process.
void diag_io_attach_in_process(void (*serve)());
// Reads the inputs into `buffer` when the last exchange is done, then asks for the next one.
bool diag_io_snapshot(io_input_t *buffer);
// The reads the scans since the attach found answered: how many, and the time (os_clock_now_ms)
// after which the snapshot's read surely was made, that of the scan (or the attach) which asked
// for it. A board that answers late leaves both where they were.
struct diag_io_reads_t {
    uint64_t count;
    double after_ms;
};
diag_io_reads_t diag_io_reads();
// The diagnostics' last outputs: the writer stopped, every output off, and passed to the board
// before it returns (it waits up to a second for `tolvar`; in-process, it serves once).
void diag_io_outputs_off();
// Every output off on the board (above), detached again, every word and handler as at start.
void diag_io_reset();

// ---- Game data ------------------------------------------------------------------------------

extern "C" {
// Adjustment n of the game (which becomes the current game); bit 31 set when the adjustment
// area fails its CRC ("cmos.log" then says so), bit 31 alone for n outside the area.
uint32_t get_game_adjustment(uint32_t n, diag_game_t *game);
// Stores the word and seals the area; gives the area's CRC. n outside the area changes nothing.
uint32_t set_game_adjustment(uint32_t n, uint32_t value, diag_game_t *game);
}
// The same on the current game.
uint32_t diag_get_adjustment(uint32_t n);
uint32_t diag_set_adjustment(uint32_t n, uint32_t value);
diag_game_t *diag_current_game();

// The installed games of `machine` ("." this one) into diag_control: the count loaded. A
// registry that cannot be reached gives 0 after its message.
int diag_load_games(const char *machine);
// The game of that name into the next free record (cleared first); 1 when it loaded, and the
// record is then counted in diag_control.game_count.
int diag_load_game(const char *name);
// Every record freed and cleared, no game loaded, this machine's folders again.
void diag_free_games();
void diag_game_clear(diag_game_t *game);

// Places in a loaded image; nullptr outside it.
uint8_t *diag_audit_record(diag_game_t *game, uint32_t n);  // value, then CRC
uint8_t *diag_adjustment_area(diag_game_t *game);  // the words, then their CRC
uint8_t *diag_table_entry(diag_game_t *game, uint32_t table, uint32_t entry);  // entry, then CRC
// Audit `audit` of a line: from the image (1 when its CRC holds) or, for a system line, from
// the registry's coin audits (1 when read and its check holds).
int diag_get_audit(diag_game_t *game, int32_t audit, uint32_t line_flags, uint32_t *value);
// Stores it likewise (the image's record sealed, `dirty` set). 1 on success.
int diag_set_audit(diag_game_t *game, int32_t audit, uint32_t line_flags, uint32_t value);
// A changed table entry is sealed with its CRC and the game marked dirty.
int diag_seal_table_entry(diag_game_t *game, uint32_t table, uint32_t entry);

// The machine the games were loaded from ("." this one), and whether it is this one.
bool diag_local();
// `path` ("\Tavren Games\...") on that machine, with "\\MACHINE" before it for another one.
void diag_machine_path(char *out, int size, const char *path);
// The host path of a file in the game's folder.
bool diag_game_host_path(const diag_game_t *game, const char *file, char *host, int size);
// The game "Default Game" names, else the first; NULL without games.
diag_game_t *diag_default_game();

// 1 when the entry names a file and the game's folder holds it (only those are offered).
int diag_table_file_present(const diag_table_file_t *entry);
// One line of the game's counts: the header's, then the description files'.
void diag_print_summary(FILE *out, const diag_game_t *game);

// The image as three copies "cmos1..3.dat", each written beside and renamed into place: a
// failure keeps the copy that was there and is reported. 1 when all three were written.
int diag_write_back(diag_game_t *game);
// Every changed game written back; 1 when all were.
int diag_write_back_games();

// ---- Description-file parsers ----------------------------------------------------------------

struct diag_keyword_t {
    const char *keyword;
    int (*handler)();  // reads its operands from the tokenizer; 0 fails the file
};

constexpr int DIAG_ADJUST_KEYWORDS = 8, DIAG_AUDIT_KEYWORDS = 34, DIAG_TABLE_KEYWORDS = 5;
extern const diag_keyword_t diag_adjust_keywords[DIAG_ADJUST_KEYWORDS];
extern const diag_keyword_t diag_audit_keywords[DIAG_AUDIT_KEYWORDS];
extern const diag_keyword_t diag_table_keywords[DIAG_TABLE_KEYWORDS];
constexpr int DIAG_SYSTEM_AUDIT_LINES = 20;
extern const char *const diag_system_audit_lines[DIAG_SYSTEM_AUDIT_LINES];

// Parse into the record being loaded (diag_control.games[game_count]): 1 on success, 0 on
// failure (after a message naming the line), keeping what was built so far.
int diag_parse_file(FILE *file, const diag_keyword_t *table, int count);
int diag_parse_lines(const diag_keyword_t *table, int count, const char *const *lines, int line_count);
// The built-in coin, credit and system audit pages.
int diag_parse_system_audits();

// ---- Menus and the window --------------------------------------------------------------------

extern "C" {
// A menu titled `title` (copied), no items; NULL when memory runs out.
diag_menu_t *create_menu(const char *title);
// The next item (label and help copied); 1, or 0 for a NULL menu or when memory runs out.
int add_menu_item(diag_menu_t *menu, diag_action_t action, const char *label, void *arg, const char *help);
// Runs the menu (the argument) until an action gives non-zero; always 0.
int show_menu(void *menu);
// "Back to Previous Menu": leaves the menu it stands in.
int do_back(void *);
// The one-item prompt "Press ANY button to Continue" at the bottom; returns when it is chosen.
void do_press_any_button();
}

// True when the window was closed (WM_QUIT queued): every screen that waits leaves.
bool diag_quitting();
// True once a menu has been shown: from then on the buttons are taken (before, the start-up
// screen shows and they are lost). Any thread may ask.
bool diag_menus_shown();
// The help text the next help paint shows.
void set_help_text(const char *text);
// Paint callbacks: a menu screen (title and help), its help line alone, the start-up screen.
void menu_paint();
void menu_help_repaint();
void startup_paint();
intptr_t diag_wndproc(gui_hwnd_t hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam);
// "Exit": with DIP switch 1 off the changed images are written back and the process ends with 0;
// else a message until a button is pressed, and 0 (the menu stays).
int diag_exit_to_game(void *);

// The whole menu tree of `machine` ("." this one) from the loaded games: the main menu, or
// NULL when not even that could be made. Loads the plug-in.
diag_menu_t *diag_build_menus(const char *machine);
diag_menu_t *diag_main_menu();
// Every menu made so far freed (the program's end, and between tests).
void diag_free_menus();

// What the plug-in gives by its ordinals.
typedef int (*kelbrin_menu_init_t)(diag_menu_t *menu);
typedef int (*kelbrin_volume_info_init_t)(const char **bank, int32_t *number, int32_t *game_adjustment,
                                          int32_t *attract_adjustment);
struct diag_plugin_t {
    kelbrin_menu_init_t main_menu_init;    // 1
    kelbrin_menu_init_t diag_menu_init;    // 2
    kelbrin_volume_info_init_t volume_info_init;  // 3
    diag_action_t switch_test;             // 4
    diag_action_t diptest;                 // 5
};
const diag_plugin_t *diag_plugin();

// The start: pens, brushes, the window, fonts, the registry's store (while another program
// holds it, the window says so and the start waits), games, menus, the start-up screen, the
// switch test's layout, the I/O and the input thread. 1 when it is running; on failure
// everything made is undone and it gives 0, DIAG_NO_WINDOW when the window could not be made,
// or DIAG_ENDED when the program was asked to end while it waited for the store.
constexpr int DIAG_NO_WINDOW = -1, DIAG_ENDED = -2;
int init_diag(const char *machine);
// Undoes init_diag: the input thread stopped, the I/O detached, menus, games, fonts, the window,
// brushes and pens gone.
void end_diag();

// The input thread: cabinet buttons into keys for the window's thread. One step scans once and
// posts what is due; it gives the milliseconds to wait before the next step.
void diag_input_thread(uint32_t window_thread);
int diag_input_step(uint32_t window_thread);
void diag_input_reset();  // as at start: nothing held
bool diag_input_start(uint32_t window_thread);
void diag_input_stop();

// How the process ends (exit code), every output off first; tests replace the end. nullptr:
// the default, which ends it.
typedef void (*diag_exit_hook_t)(int code);
diag_exit_hook_t diag_set_exit_hook(diag_exit_hook_t hook);
void diag_exit(int code);

// The start-up screen's version and build date, for tests (nullptr: the program's own).
void diag_set_startup_texts(const char *version, const char *date, const char *time);

// ---- Prompts, editors and clearing -----------------------------------------------------------

// The screen painter every message uses: `text` centred in font `font`, colour `color`.
void draw_centred_message(const char *text, int font, int color);
// The paint callback becomes a centred message; the window is redrawn (erased) at once.
void diag_show_message(const char *text, int font, int color);
// YES/NO popup at `y`, NO preselected: 1 only for YES.
int ask_yes_no(int y);
// The question centred (medium, green), then YES/NO with YES preselected: 1 only for YES.
int ask_confirmation(const char *question);
// A popup of the labels with ids from 1 (0: dismissed), `preselect` highlighted, centred on
// the width from `y` down; the screen stays.
int diag_popup(const char *const *labels, int count, int preselect, int y);
// The audit viewer's side-by-side choosers: the chosen identifier.
int choose_return_clear();
int choose_next_return_clear();
int choose_back_return_clear();
int choose_back_next_return_clear();

// Menu actions (each gives 0: the menu stays). A NULL game means every game.
int edit_adjustment(void *definition);
int restore_adjustments(void *game);
int clear_audit_item(void *item);
int clear_game_audits(void *game);
int clear_all_audits(void *);
int clear_reset_information(void *system_information_menu);
int reset_game_table(void *table_file);
int reset_game_tables(void *game);
int factory_restore(void *game);
// The work without questions: 1 on success.
int diag_reset_table(diag_game_t *game, uint32_t t);
// What an action on the registry and the games' images did: nothing, all of it, or the
// registry's part with the images owed (they could not be written), which whoever opens them
// first finishes (diag_pay_owed here); the screen's words for that last outcome.
enum { DIAG_NOT_DONE = 0, DIAG_DONE = 1, DIAG_IMAGES_WAIT = 2 };
constexpr const char *DIAG_COINS_CLEARED_IMAGES_WAIT = "Coin Audits Cleared - Game Audits Wait";
constexpr const char *DIAG_RESTORED_IMAGES_WAIT = "Coin Audits and Pricing Reset - Games Wait";
// The game's (nullptr: every game's) audits, adjustments and tables to their defaults, the coin
// audits, pricing and the watchdog audits too: the registry's part and the mark of the images'
// in one transaction, then the images written.
int diag_factory_restore_game(diag_game_t *game);
// What a cut Clear ALL or Full Factory Restore still owes the games' images (a kill, or images
// that could not be written), done to the images read and written back, said once; shown so even
// while they cannot be written. At start, before any page shows them.
void diag_pay_owed();
// The page's audits to 0, the registry's first in one step: 1 when cleared; 0 when the registry
// refused (said on stderr and in "sane.log"), with nothing changed.
int diag_clear_audit_item(diag_audit_item_t *item);
// Clear ALL: the coin audits, the watchdog resets and the mark of the games' part in one registry
// transaction, then every game's audits in its image and the image written (its three copies), so
// that what is said done survives a power cut. DIAG_DONE when all of it is done; nothing is
// changed when the registry fails.
int diag_clear_all_audits();

// ---- Start -----------------------------------------------------------------------------------

// Splits the command line in place at every '-': "m" sets the machine (upper-cased, default
// "."), "f" the font face (pointing into the line); other tokens are ignored.
void diag_parse_command_line(char *command_line, char *machine, int size);
// The program: 0 at once when a copy runs already or the start fails, DIAG_ABNORMAL_EXIT when
// its window could not be made; else the message loop until the window is closed, and the quit
// code.
constexpr int DIAG_ABNORMAL_EXIT = 3;  // tolvar logs an abnormal end, never an update (1)
int diag_main(char *command_line);
