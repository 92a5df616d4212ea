// The prompts, the adjustment editors and the clearing actions, answered with keys: one table of
// answers and what they leave (the image's bytes, `dirty`, the registry, the screen's texts with
// their fonts and colours).
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "diag/diagwatch.h"
#include "diagtest.h"
#include "diagtest_buttons.h"
#include "iolib/vboard.h"
#include "os/osreg.h"
#include "services/tvclear.h"
#include "services/tvclient.h"
#include "services/tvcoin.h"
#include "services/tvreg.h"
#include "services/tvreg_seam.h"

namespace {

namespace fs = std::filesystem;

constexpr int LARGE = 28, MEDIUM = 19;  // the fonts' heights at 480 lines
// The digits run blue, green, red: yellow, which is red with green, is 00FFFF, and the red message
// of the exit test is 0000FF. A colour written here in the usual red-first order would match the
// wrong text.
constexpr const char *GREEN = "00FF00", *YELLOW = "00FFFF", *WHITE = "FFFFFF";

struct DiagPrompt : DiagWindow {
    std::vector<uint8_t> before;  // the image as the action found it

    // The base's SetUp runs first because add_game and the paths below build on the `games`
    // folder. The two records are what "clear reset information" deletes, and the loop over the
    // cases writes them again after each case.
    void SetUp() override
    {
        DiagWindow::SetUp();
        add_game("Snow");
        fs::create_directories(games / "Exception Logs");
        write(games / "Exception Logs" / "exc1", "record\n");
        write(games / "Exception Logs" / "exc2", "record\n");
    }
    void TearDown() override
    {
        end_diag();
        tvclient_detach();  // the service some cases run in this process
        tvio_reset();
        vboard_reset();
        DiagWindow::TearDown();
    }
    static uint32_t adjustment(int n) { return get_game_adjustment((uint32_t)n, &game()); }
    static void set_adjustment(int n, uint32_t value) { set_game_adjustment((uint32_t)n, value, &game()); }
    // A failed read is reported by the EXPECT and then returns whatever `value` holds, 0 at the
    // start. Many checks want exactly 0, so without the EXPECT an audit with a broken CRC could
    // pass for a cleared one.
    static uint32_t audit(int n)
    {
        uint32_t value = 0;
        EXPECT_TRUE(diag_get_audit(&game(), n, 0, &value)) << "audit " << n << " fails its CRC";
        return value;
    }
    static uint32_t coin_audit(int n)
    {
        uint32_t value = 0;
        get_audit_key(n, &value);
        return value;
    }
    // Tells whether the key exists and looks at none of its values: a nonzero result of the open
    // counts as gone. An opened key is closed again, so the check leaves no handle behind that
    // outlives the case.
    static bool watchdogs_kept()
    {
        os_hkey_t key;
        if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY, &key))
            return false;
        os_reg_close_key(key);
        return true;
    }
    // Creates the key that the clearing actions are to delete. The ASSERT leaves this helper
    // alone, not the test, so a failed create is reported while the calling setup runs on. The
    // value "total" just gives the key some content; the checks ask for the key itself.
    static void make_watchdogs()
    {
        os_hkey_t key;
        ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY, TOLVAR_CLASS, false, &key, nullptr), 0);
        uint32_t total = 3;
        os_reg_set_value(key, "total", OS_REG_BINARY, &total, sizeof total);
        os_reg_close_key(key);
    }
    bool image_unchanged() const
    {
        return std::equal(before.begin(), before.end(), game().image) && before.size() == game().image_size;
    }
    // Joins the entries of table `t` without what lies between them. In the image a CRC of 4 bytes
    // follows the 16 bytes of an entry, so the table is no single block; 10 entries give 160 bytes
    // here, which can be compared directly with the default file.
    static std::vector<uint8_t> table(uint32_t t)
    {
        const diag_table_shape_t &shape = game().tables_shape[t];
        std::vector<uint8_t> bytes;
        for (uint32_t e = 0; e < shape.entry_count; e++) {
            const uint8_t *at = diag_table_entry(&game(), t, e);
            bytes.insert(bytes.end(), at, at + shape.entry_size);
        }
        return bytes;
    }
    std::vector<uint8_t> default_table(uint32_t t) const
    {
        std::string bytes = read(games / "Snow" / game().table_files[t].file);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // Overwrites the entries' own bytes and leaves the CRC behind each one as it was, so data and
    // CRC no longer belong together. A reset must therefore bring back both.
    static void scramble_table(uint32_t t)
    {
        for (uint32_t e = 0; e < game().tables_shape[t].entry_count; e++)
            memset(diag_table_entry(&game(), t, e), 0xA5, game().tables_shape[t].entry_size);
    }
    // How often "sane.log" says the registry refused `what`.
    size_t refusals_logged(const std::string &what) const
    {
        // The log is not emptied between the cases, so a count covers all that ran before. The
        // item clear that expects 0 refusals stands ahead of the one that expects 1 for the same
        // text, and swapping them would break the first.
        std::string log = read(games / "Exception Logs" / "sane.log");
        std::string line = what + ": the registry refused the write at:  ";
        size_t count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            count++;
        return count;
    }
    // The hook answers for the registry's value writes and fails them whatever they hold. It stays
    // in force until it is set to nullptr, which the check of each case using it does before
    // anything else.
    static void refuse_writes()
    {
        tvreg_set_values_hook([](const os_reg_write_t *, int) { return OS_ERROR_REGISTRY_IO_FAILED; });
    }
    // The draw log's line of the last text on the window.
    static std::string last_window_line()
    {
        // Needs the draw log to be on while the text is drawn. The rfind with position 0 tests for
        // a prefix, so popup lines are passed over and the last match wins; with no match the
        // result is empty and the colour and font checks fail.
        std::istringstream log(gui_draw_log());
        std::string line, last;
        while (std::getline(log, line))
            if (line.rfind("text window", 0) == 0)
                last = line;
        return last;
    }
};

// An audit page of one game line and one system line.
diag_audit_line_t mixed_lines[2];
// Both objects are at namespace scope because the action receives a pointer to the item, and the
// item points to the lines, after the setup that filled them has returned.
diag_audit_item_t mixed_item;

// The mixed page over the game's audits 3 (7) and 4 (8) and SERVICE_CREDITS_AUD (9).
void make_mixed_item(diag_game_t &game)
{
    // Both structures are emptied first because two cases build the page again in the same
    // storage. Audit 4 is set but is on no line of the page, so it shows whether a clear reaches
    // beyond the lines listed.
    mixed_lines[0] = {};
    mixed_lines[0].audit = 3;
    mixed_lines[1] = {};
    mixed_lines[1].audit = SERVICE_CREDITS_AUD;
    mixed_lines[1].line_flags = DIAG_LINE_SYSTEM;
    mixed_item = {};
    snprintf(mixed_item.name, sizeof mixed_item.name, "MIXED");
    mixed_item.line_count = 2;
    mixed_item.lines = mixed_lines;
    mixed_item.game = &game;
    diag_set_audit(&game, 3, 0, 7);
    diag_set_audit(&game, 4, 0, 8);
    set_audit_key(SERVICE_CREDITS_AUD, 9);
    // Drops the mark left by preparing the audits, so that a `dirty` of 1 after the action comes
    // from the clear itself, and a 0 proves that the action stored nothing.
    game.dirty = 0;
}

TEST_F(DiagPrompt, AnswersAndWhatTheyLeave)
{
    struct Case {
        const char *what;
        // Runs after the session has started and `dirty` was set to 0, but before the image is
        // remembered. What it stores is thus part of the state that "unchanged" compares with.
        std::function<void(DiagPrompt &)> setup;
        diag_action_t action;
        // A function rather than a pointer, since the table of cases is built before the first
        // start(). The address of a definition or a table file is taken just before the action
        // runs, from the game then loaded.
        std::function<void *()> arg;
        // Arrows move from the preselected item and the first RETURN answers, or ESCAPE dismisses
        // the question; the last RETURN leaves the page with the result. "UP RETURN RETURN" on a
        // yes/no question is thus: go to YES, choose it, close the answer.
        const char *keys;
        const char *question;
        const char *result;
        const char *color;
        int font;
        // Called while the session is still open, so it can read the image in memory as well as
        // the files and the registry.
        std::function<void(DiagPrompt &)> check;
    };
    auto none = [](DiagPrompt &) {};
    // The number is captured by value because the returned function is called long after def() has
    // ended. The definition is looked up at that later call.
    auto def = [](int n) { return [n]() -> void * { return definition(game(), n); }; };
    auto the_game = []() -> void * { return &game(); };
    // Two tests are needed: storing the same value again would leave the bytes equal but could
    // still mark the image, and a changed byte might go unmarked.
    auto unchanged = [](DiagPrompt &t) {
        EXPECT_TRUE(t.image_unchanged());
        EXPECT_EQ(game().dirty, 0u);
    };
    const Case cases[] = {
        // Yes/no: NO preselected; the answer is stored either way.
        {"yes/no: YES", none, edit_adjustment, def(47), "UP RETURN RETURN", "Enable RESET HIGH SCORES ?",
         "RESET HIGH SCORES State YES", GREEN, MEDIUM,
         [](DiagPrompt &) {
             // From the preselected NO, UP reaches YES, stored as 1. The editor changes the image
             // in memory and leaves it marked; writing the copies is a separate step.
             EXPECT_EQ(adjustment(47), 1u);
             EXPECT_EQ(game().dirty, 1u);
         }},
        {"yes/no: NO", [](DiagPrompt &) { set_adjustment(47, 1); }, edit_adjustment, def(47), "RETURN RETURN",
         "Enable RESET HIGH SCORES ?", "RESET HIGH SCORES State No", YELLOW, MEDIUM,
         [](DiagPrompt &) { EXPECT_EQ(adjustment(47), 0u); }},
        // Enable/disable, preselected at the value (0: DISABLE).
        {"enable/disable: ENABLE", none, edit_adjustment, def(0), "DOWN RETURN RETURN", "FREE PLAY", "FREE PLAY Enabled",
         GREEN, MEDIUM, [](DiagPrompt &) { EXPECT_EQ(adjustment(0), 1u); }},
        {"enable/disable: DISABLE", [](DiagPrompt &) { set_adjustment(0, 1); }, edit_adjustment, def(0),
         "UP RETURN RETURN", "FREE PLAY", "FREE PLAY Disabled", YELLOW, MEDIUM,
         [](DiagPrompt &) { EXPECT_EQ(adjustment(0), 0u); }},
        {"enable/disable: NO CHANGE", none, edit_adjustment, def(0), "UP RETURN RETURN", "FREE PLAY",
         "FREE PLAY NOT Changed", WHITE, MEDIUM, unchanged},
        {"enable/disable dismissed (F26)", none, edit_adjustment, def(0), "ESCAPE RETURN", "FREE PLAY",
         "FREE PLAY NOT Changed", WHITE, MEDIUM, unchanged},
        // A list, preselected at the value (2: NORMAL).
        {"list: HARD", none, edit_adjustment, def(48), "DOWN RETURN RETURN", "GAME DIFFICULTY",
         "GAME DIFFICULTY Set to HARD", WHITE, MEDIUM, [](DiagPrompt &) { EXPECT_EQ(adjustment(48), 3u); }},
        {"list: No Change", none, edit_adjustment, def(48), "DOWN DOWN DOWN RETURN RETURN", "GAME DIFFICULTY",
         "GAME DIFFICULTY NOT Changed", WHITE, MEDIUM, unchanged},
        {"list dismissed (F26)", none, edit_adjustment, def(48), "ESCAPE RETURN", "GAME DIFFICULTY",
         "GAME DIFFICULTY NOT Changed", WHITE, MEDIUM, unchanged},
        // A number: 0 to 255 in 16 columns of 16, the value (50) preselected.
        {"number: one more", none, edit_adjustment, def(2), "DOWN RETURN RETURN", "ATTRACT VOLUME - 50",
         "ATTRACT VOLUME Set to 51", WHITE, MEDIUM,
         [](DiagPrompt &) {
             EXPECT_EQ(adjustment(2), 51u);
             // The draw log shows what the list really offered: popup texts made of digits alone
             // are its values. Titles such as "ATTRACT VOLUME - 50" contain other characters and
             // drop out.
             std::istringstream log(gui_draw_log());
             std::string line;
             std::set<std::string> values, columns;
             while (std::getline(log, line)) {
                 size_t quote = line.find('"');
                 // Takes the text between the first quote and the closing one at the end of the
                 // line: start one past the quote, length without both quotes. A line without a
                 // quote yields no digits-only popup text and is ignored.
                 std::string text = line.substr(quote + 1, line.size() - quote - 2);
                 if (line.rfind("text popup", 0) == 0 && text.find_first_not_of("0123456789") == std::string::npos) {
                     values.insert(text);
                     // "text popup " has 11 characters, so the x position starts at index 11 and
                     // runs to the comma. Equal x means the same column, and 256 values in 16
                     // columns leave 16 rows.
                     columns.insert(line.substr(11, line.find(',') - 11));
                 }
             }
             // Sets count a value once even when it is drawn again, as may happen when the
             // selection moves from 50 to 51. The numbers 0 to 255 make 256.
             EXPECT_EQ(values.size(), 256u);
             EXPECT_EQ(columns.size(), 16u);
         }},
        {"number: the same value", none, edit_adjustment, def(2), "RETURN RETURN", "ATTRACT VOLUME - 50",
         "ATTRACT VOLUME NOT Changed", WHITE, MEDIUM, unchanged},
        {"number dismissed (F26: not the minimum)", none, edit_adjustment, def(2), "ESCAPE RETURN",
         "ATTRACT VOLUME - 50", "ATTRACT VOLUME NOT Changed", WHITE, MEDIUM, unchanged},
        {"number out of range: the default stored first", [](DiagPrompt &) { set_adjustment(2, 300); },
         edit_adjustment, def(2), "ESCAPE RETURN", "ATTRACT VOLUME - 50", "ATTRACT VOLUME NOT Changed", WHITE, MEDIUM,
         [](DiagPrompt &) {
             // 300 is above the limit of 255, so opening the editor puts the default 50 in its
             // place before asking. ESCAPE then changes nothing further: the screen says "NOT
             // Changed" although the stored value went from 300 to 50.
             EXPECT_EQ(adjustment(2), 50u);
             EXPECT_EQ(game().dirty, 1u);
         }},
        {"number read with its CRC bit: negative, the default stored",
         [](DiagPrompt &t) {
             // Adjustments take 4 bytes, so number 2 begins at byte 8. Flipping the lowest bit
             // there turns 40 into 41 behind the CRC's back; set_adjustment could not make this
             // state, as it stores a valid value.
             set_adjustment(2, 40);
             diag_adjustment_area(&game())[4 * 2] ^= 1;  // 41, no longer matching the CRC
             t.before.assign(game().image, game().image + game().image_size);
         },
         edit_adjustment, def(2), "RETURN RETURN", "ATTRACT VOLUME - 50", "ATTRACT VOLUME NOT Changed", WHITE, MEDIUM,
         [](DiagPrompt &) { EXPECT_EQ(adjustment(2), 50u); }},
        // The actions' YES/NO: NO preselected, and NO changes nothing.
        {"restore adjustments: NO", [](DiagPrompt &) { set_audit_key(LEFT_COIN_AUDIT_NUM, 4); }, restore_adjustments,
         the_game, "RETURN RETURN", "Restore Adjustments for Snow ?", "Adjustments for Snow NOT Restored", YELLOW,
         MEDIUM,
         [](DiagPrompt &t) {
             // NO must leave both stores alone: the image byte for byte, and the coin audit in the
             // registry, which still reads the 4 from the setup.
             EXPECT_TRUE(t.image_unchanged());
             EXPECT_EQ(game().dirty, 0u);
             EXPECT_EQ(coin_audit(LEFT_COIN_AUDIT_NUM), 4u);
         }},
        {"restore adjustments: YES, the hidden ones too",
         [](DiagPrompt &) {
             // Both values start away from their defaults, 4 against 2 and 64 against 255.
             // Otherwise a restore that skipped one of them would look the same as one that
             // worked.
             set_adjustment(48, 4);
             set_adjustment(58, 64);
         },
         restore_adjustments, the_game, "UP RETURN RETURN", "Restore Adjustments for Snow ?",
         "Adjustments for Snow Restored", GREEN, MEDIUM,
         [](DiagPrompt &) {
             EXPECT_EQ(adjustment(48), 2u);
             EXPECT_EQ(adjustment(58), 255u);
         }},
        {"clear an item of game and system lines", [](DiagPrompt &) { make_mixed_item(game()); }, clear_audit_item,
         []() -> void * { return &mixed_item; }, "UP RETURN RETURN", "Clear Snow MIXED ?", "Audits Cleared", WHITE,
         LARGE,
         [](DiagPrompt &t) {
             // One answer clears lines kept in two places: audit 3 in the image and the service
             // credits in the registry. Audit 4, on no line of the page, keeps its 8.
             EXPECT_EQ(audit(3), 0u);
             EXPECT_EQ(audit(4), 8u);
             EXPECT_EQ(coin_audit(SERVICE_CREDITS_AUD), 0u);
             EXPECT_EQ(game().dirty, 1u);
             EXPECT_EQ(t.refusals_logged("Snow MIXED NOT Cleared"), 0u);
         }},
        // A store that refuses the clear (a full disk): the page says so, the log keeps it, and
        // neither the registry's audits nor the image's change.
        {"clear an item: a store that refuses the clear leaves it as it was",
         [](DiagPrompt &) {
             // The audits are set while the registry still takes writes. With the refusal switched
             // on first, the 9 that the check expects to survive might never have been stored.
             make_mixed_item(game());
             refuse_writes();
         },
         clear_audit_item, []() -> void * { return &mixed_item; }, "UP RETURN RETURN", "Clear Snow MIXED ?",
         "Audits NOT Cleared", WHITE, LARGE,
         [unchanged](DiagPrompt &t) {
             // The hook goes first, since it belongs to the process and not to the case: left in
             // place, it would also refuse the setups of the cases that follow.
             tvreg_set_values_hook(nullptr);
             // The image is compared too because the page has a line in it: audit 3 must still be
             // 7. A refused registry part may not leave the game's part cleared, or the page would
             // be half done.
             unchanged(t);
             EXPECT_EQ(coin_audit(SERVICE_CREDITS_AUD), 9u);
             EXPECT_EQ(t.refusals_logged("Snow MIXED NOT Cleared"), 1u);
         }},
        {"clear a game's audits: its image's and its pages' registry audits",
         [](DiagPrompt &) {
             // The values differ by number, so audit n holds 100 + n and a mix-up of two audits
             // shows. The image's first and last audits are set as well, to catch a clear that
             // stops one short at either end.
             for (int n = 0; n < TV_AUDIT_COUNT; n++)
                 set_audit_key(n, 100 + n);
             diag_set_audit(&game(), 0, 0, 5);
             diag_set_audit(&game(), (int32_t)game().audit_count - 1, 0, 6);
             game().dirty = 0;
         },
         clear_game_audits, the_game, "UP RETURN RETURN", "Clear ALL Snow Audits ?", "Audits Cleared", WHITE, LARGE,
         [](DiagPrompt &) {
             for (uint32_t n = 0; n < game().audit_count; n++)
                 EXPECT_EQ(audit((int)n), 0u) << n;
             EXPECT_EQ(game().dirty, 1u);
             reset_audit_keys();  // read back from the registry itself
             // These audits appear on the game's pages and are cleared with it. The power-on count
             // below keeps its value of 100 plus its number, which shows that this action is
             // narrower than clearing all.
             for (int n : {LEFT_COIN_AUDIT_NUM, SERVICE_CREDITS_AUD, TOTAL_MONEY_AUDIT_NUM, CREDITS_AUD, GAME_STARTUPS})
                 EXPECT_EQ(coin_audit(n), 0u) << tv_audit_names[n];
             EXPECT_EQ(coin_audit(NUM_MACHINE_POWER_ON_AUD), 100u + NUM_MACHINE_POWER_ON_AUD);  // on no page
         }},
        {"clear a game's audits: a store that refuses the clear leaves them as they were",
         [](DiagPrompt &) {
             set_audit_key(CREDITS_AUD, 6);
             diag_set_audit(&game(), 0, 0, 5);
             game().dirty = 0;
             refuse_writes();
         },
         clear_game_audits, the_game, "UP RETURN RETURN", "Clear ALL Snow Audits ?", "Audits NOT Cleared", WHITE,
         LARGE,
         [unchanged](DiagPrompt &t) {
             tvreg_set_values_hook(nullptr);
             unchanged(t);
             EXPECT_EQ(coin_audit(CREDITS_AUD), 6u);
             EXPECT_EQ(t.refusals_logged("ALL Snow Audits NOT Cleared"), 1u);
         }},
        {"clear all: NO",
         [](DiagPrompt &) {
             // Something is put in each place the action could clear, so that the check can tell
             // NO from a clear that had nothing to do.
             set_audit_key(CREDITS_AUD, 6);
             make_watchdogs();
         },
         clear_all_audits, the_game, "RETURN RETURN", "Clear ALL System AND Game Audits ?", "Audits NOT Cleared", WHITE,
         LARGE,
         [](DiagPrompt &t) {
             EXPECT_TRUE(t.image_unchanged());
             EXPECT_EQ(coin_audit(CREDITS_AUD), 6u);
             EXPECT_TRUE(watchdogs_kept());
         }},
        {"clear all: the image's audits, the coin audits and the watchdogs",
         [](DiagPrompt &) {
             // Unlike the clear of one game, this one takes in all the coin audits, so the check
             // goes through the whole range up to TV_AUDIT_COUNT instead of a chosen list.
             for (int n = 0; n < TV_AUDIT_COUNT; n++)
                 set_audit_key(n, 100 + n);
             diag_set_audit(&game(), 0, 0, 5);
             diag_set_audit(&game(), (int32_t)game().audit_count - 1, 0, 6);
             game().dirty = 0;
             make_watchdogs();
         },
         clear_all_audits, the_game, "UP RETURN RETURN", "Clear ALL System AND Game Audits ?", "Audits Cleared", WHITE,
         LARGE,
         [](DiagPrompt &t) {
             for (uint32_t n = 0; n < game().audit_count; n++)
                 EXPECT_EQ(audit((int)n), 0u) << n;
             reset_audit_keys();  // read back from the registry itself
             for (int n = 0; n < TV_AUDIT_COUNT; n++)
                 EXPECT_EQ(coin_audit(n), 0u) << tv_audit_names[n];
             EXPECT_FALSE(watchdogs_kept());
             // The image written, its three copies, before the screen says so.
             EXPECT_EQ(game().dirty, 0u);
             // Built with an explicit length because the image may hold zero bytes, at which a
             // plain C string would end. The copies must equal the image in memory from the first
             // byte to the last.
             std::string image(reinterpret_cast<const char *>(game().image), game().image_size);
             for (const char *copy : {"cmos1.dat", "cmos2.dat", "cmos3.dat"})
                 EXPECT_EQ(read(t.games / "Snow" / copy), image) << copy;
         }},
        // The game's images cannot be written (each copy's new file's name taken): the coin audits
        // are cleared, and the screen says so and that the game's audits wait, owed to the images.
        {"clear all on images that cannot be written",
         [](DiagPrompt &t) {
             // The audit of 5 is written to the files before their new names are blocked. The
             // files then hold a count that the clear in memory cannot yet reach, which is the
             // state in which a clear must be owed.
             set_audit_key(CREDITS_AUD, 6);
             diag_set_audit(&game(), 0, 0, 5);
             ASSERT_EQ(diag_write_back(&game()), 1);
             for (const char *copy : {"cmos1.dat.new", "cmos2.dat.new", "cmos3.dat.new"})
                 fs::create_directories(t.games / "Snow" / copy);
         },
         clear_all_audits, the_game, "UP RETURN RETURN", "Clear ALL System AND Game Audits ?",
         DIAG_COINS_CLEARED_IMAGES_WAIT, YELLOW, MEDIUM,
         [](DiagPrompt &t) {
             EXPECT_EQ(coin_audit(CREDITS_AUD), 0u);
             EXPECT_EQ(audit(0), 0u);  // shown cleared
             // The debt is kept under the game's folder, with the number of audits to clear. It
             // records that the files still hold old counts while memory already shows 0.
             uint32_t owed_audits = 0;
             EXPECT_TRUE(tv_owed(TV_OWED_CLEAR, (t.games / "Snow").c_str(), &owed_audits));
             EXPECT_EQ(owed_audits, game().audit_count);
             // The blocking directories are empty, so fs::remove can delete them. The next
             // successful write brings the files up to date and ends the debt; the last line
             // checks that it is gone.
             for (const char *copy : {"cmos1.dat.new", "cmos2.dat.new", "cmos3.dat.new"})
                 fs::remove(t.games / "Snow" / copy);
             ASSERT_EQ(diag_write_back(&game()), 1);  // written at last: the game's part done
             EXPECT_FALSE(tv_owed(TV_OWED_CLEAR, (t.games / "Snow").c_str(), &owed_audits));
         }},
        {"clear all: a store that fails the clear leaves everything as it was",
         [](DiagPrompt &) {
             // The coin audit, the image and the watchdogs all get content before the refusal
             // starts, so the check can see that none of the three was cleared ahead of the
             // failure.
             set_audit_key(CREDITS_AUD, 6);
             diag_set_audit(&game(), 0, 0, 5);
             game().dirty = 0;
             make_watchdogs();
             refuse_writes();
         },
         clear_all_audits, the_game, "UP RETURN RETURN", "Clear ALL System AND Game Audits ?", "Audits NOT Cleared",
         WHITE, LARGE,
         [unchanged](DiagPrompt &t) {
             tvreg_set_values_hook(nullptr);
             unchanged(t);
             EXPECT_EQ(coin_audit(CREDITS_AUD), 6u);
             EXPECT_TRUE(watchdogs_kept());
             EXPECT_EQ(t.refusals_logged("ALL System AND Game Audits NOT Cleared"), 1u);
         }},
        {"clear reset information: two items stay", none, clear_reset_information,
         []() -> void * { return diag_main_menu()->items[0].arg; }, "UP RETURN RETURN", "Clear ALL Reset Records ?",
         "Reset Records Cleared", WHITE, LARGE,
         [](DiagPrompt &t) {
             // The entries for the reset records leave the menu with the records. "Back to
             // Previous Menu" moves up to place 1, so its index must be renumbered and the
             // selection must point to an item that still exists.
             const diag_menu_t *system = static_cast<diag_menu_t *>(diag_main_menu()->items[0].arg);
             // An ASSERT, since the lines below read items[0] and items[1]; it ends this check
             // early and not the test.
             ASSERT_EQ(system->count, 2u);
             EXPECT_STREQ(system->items[0].label, "Software Versions");
             EXPECT_STREQ(system->items[1].label, "Back to Previous Menu");
             EXPECT_EQ(system->items[1].index, 1u);
             EXPECT_EQ(system->items[1].action, do_back);
             EXPECT_EQ(system->selected, 1u);
             EXPECT_FALSE(fs::exists(t.games / "Exception Logs" / "exc1"));
             EXPECT_FALSE(fs::exists(t.games / "Exception Logs" / "exc2"));
         }},
        // Tables: 10 entries of 16 bytes; the default file is checked before anything changes (F27).
        {"reset a table from its 160 bytes", [](DiagPrompt &) { scramble_table(0); }, reset_game_table,
         []() -> void * { return &game().table_files[0]; }, "UP RETURN RETURN", "Reset TRACK 1 for Snow ?",
         "TRACK 1 Reset", GREEN, MEDIUM,
         [](DiagPrompt &t) {
             // Compares the data alone; the loop below then takes the CRC stored behind each entry
             // and works it out again from the 16 bytes. Right data with an old CRC would
             // otherwise pass.
             EXPECT_EQ(table(0), t.default_table(0));
             EXPECT_EQ(game().dirty, 1u);
             for (uint32_t e = 0; e < game().tables_shape[0].entry_count; e++) {
                 const uint8_t *at = diag_table_entry(&game(), 0, e);
                 uint32_t crc;
                 // Copied with memcpy because the entry is a run of bytes, with no promise that a
                 // 32-bit value may be read in place.
                 memcpy(&crc, at + 16, 4);
                 EXPECT_EQ(crc, cmos_crc32(at, 16)) << e;
             }
         }},
        {"a default file of 100 bytes leaves the table as it was",
         [](DiagPrompt &t) {
             // The good file is put aside and 100 bytes take its place. The table needs 10 times
             // 16, that is 160, so the file is refused before the first entry is touched.
             fs::path file = t.games / "Snow" / game().table_files[0].file;
             fs::copy_file(file, t.root / "kept.dat");
             write(file, std::string(100, 'x'));
         },
         reset_game_table, []() -> void * { return &game().table_files[0]; }, "UP RETURN RETURN",
         "Reset TRACK 1 for Snow ?", "TRACK 1 NOT Reset", YELLOW, MEDIUM,
         [unchanged](DiagPrompt &t) {
             unchanged(t);
             // The rename puts the good file back over the short one. Later cases share this
             // folder, and the factory restore needs the default files.
             fs::rename(t.root / "kept.dat", t.games / "Snow" / game().table_files[0].file);
         }},
        {"a table beyond the listed ones is not reset",
         [](DiagPrompt &) {
             // Indexes count from 0, so 8 is the ninth table, while the list entry used is number
             // 7 and the question still reads "TRACK 8". The refusal therefore depends on the
             // table index and not on the name shown.
             game().table_files[7].table_index = 8;  // the ninth table has no default file
         },
         reset_game_table, []() -> void * { return &game().table_files[7]; }, "UP RETURN RETURN",
         "Reset TRACK 8 for Snow ?", "TRACK 8 NOT Reset", YELLOW, MEDIUM, unchanged},
        {"factory restore",
         [](DiagPrompt &) {
             // A factory restore spans several stores, so each gets something to lose: the pricing
             // record, the coin audits, the watchdogs, and in the image an audit, an adjustment
             // and a table.
             pricing_table_t record;
             get_pricing_table(&record);
             record.credits_to_start = 2;
             snprintf(record.pricing_name, sizeof record.pricing_name, "OPERATOR'S OWN");
             ASSERT_EQ(set_pricing_table(&record), 1);
             for (int n = 0; n < TV_AUDIT_COUNT; n++)
                 set_audit_key(n, 7);
             make_watchdogs();
             diag_set_audit(&game(), 10, 0, 12);
             set_adjustment(48, 4);
             scramble_table(3);
             game().dirty = 0;
         },
         factory_restore, the_game, "UP RETURN RETURN", "Reset Snow to Factory Defaults ?", "Snow Reset", GREEN,
         MEDIUM,
         [](DiagPrompt &t) {
             pricing_table_t record;
             // Read again through the same call the setup used, so the operator's name and credits
             // must have been replaced in the stored record.
             get_pricing_table(&record);
             EXPECT_STREQ(record.pricing_name, "USA 13");
             EXPECT_EQ(record.credits_to_start, default_pricing.credits_to_start);
             reset_audit_keys();
             for (int n = 0; n < TV_AUDIT_COUNT; n++)
                 EXPECT_EQ(coin_audit(n), 0u) << tv_audit_names[n];
             EXPECT_FALSE(watchdogs_kept());
             EXPECT_EQ(audit(10), 0u);
             EXPECT_EQ(adjustment(48), 2u);
             // 58-60 unnamed: their defaults, uncalibrated (F24).
             EXPECT_EQ(adjustment(58), 255u);
             EXPECT_EQ(adjustment(59), 255u);
             EXPECT_EQ(adjustment(60), 0u);
             EXPECT_EQ(table(3), t.default_table(3));
             // Written at once, each copy: a kill after the answer cannot leave the old settings.
             EXPECT_EQ(game().dirty, 0u);
             std::string image(reinterpret_cast<const char *>(game().image), game().image_size);
             for (const char *copy : {"cmos1.dat", "cmos2.dat", "cmos3.dat"})
                 EXPECT_EQ(read(t.games / "Snow" / copy), image) << copy;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a session of its own, closed at the end of the loop body. The folder and
        // the registry are shared, so a case that damages a file or sets the hook must undo it in
        // its check.
        ASSERT_TRUE(start());
        game().dirty = 0;
        c.setup(*this);
        // Taken after the setup, so that its changes count as the starting state. A setup may fill
        // `before` itself, and then it is left alone.
        if (before.empty())
            before.assign(game().image, game().image + game().image_size);
        gui_draw_log_enable(true);
        EXPECT_EQ(act(c.keys, c.action, c.arg()), 0);
        // The question is looked for among all texts shown, since the result is drawn after it.
        // The result must be the last text on the window.
        std::vector<std::string> shown = screen();
        EXPECT_NE(std::find(shown.begin(), shown.end(), std::string("window: ") + c.question), shown.end());
        EXPECT_EQ(last_window_text(), c.result);
        std::string line = last_window_line();
        EXPECT_NE(line.find(std::string("fg=") + c.color + " bk=000000"), std::string::npos) << line;
        EXPECT_NE(line.find("font=" + std::to_string(c.font) + "/900"), std::string::npos) << line;
        EXPECT_NE(line.find("center|bottom"), std::string::npos) << line;
        c.check(*this);
        // Must be emptied, because an image kept from this case would stop the next one from
        // remembering its own and would be compared in its place.
        before.clear();
        end_diag();
        write(games / "Exception Logs" / "exc1", "record\n");
        write(games / "Exception Logs" / "exc2", "record\n");
    }
}

// A copy of the image that cannot be written (its new file's name taken) is said once, however
// often it is tried (Clear ALL, then Exit), until it is written; then again at its next failure.
TEST_F(DiagPrompt, ACopyThatCannotBeWrittenIsSaidOnceUntilItIsWritten)
{
    ASSERT_TRUE(start());
    // A directory under the new file's name keeps that file from being created. Both calls return
    // bool, which lets one conditional expression choose between them.
    auto block = [&](bool on) {
        for (const char *copy : {"cmos1.dat.new", "cmos2.dat.new", "cmos3.dat.new"})
            on ? fs::create_directories(games / "Snow" / copy) : fs::remove(games / "Snow" / copy);
    };
    // The first round shows that repeated failures are reported once; the second shows that the
    // successful write between them makes the report possible again.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        block(true);
        testing::internal::CaptureStderr();
        for (int write = 0; write < 3; write++)
            EXPECT_EQ(diag_write_back(&game()), 0);
        std::string said = testing::internal::GetCapturedStderr();
        for (const char *copy : {"cmos1.dat", "cmos2.dat", "cmos3.dat"}) {
            std::string line = std::string("diag: Snow: ") + copy + " cannot be written; the copy there is kept\n";
            // The first search must find the line, and a second one starting a character later
            // must not: together that is exactly once in three attempts. Each copy has a line of
            // its own.
            size_t first = said.find(line);
            EXPECT_NE(first, std::string::npos) << said;
            EXPECT_EQ(said.find(line, first + 1), std::string::npos) << said;
        }
        block(false);
        EXPECT_EQ(diag_write_back(&game()), 1);
    }
}

// Asked to stop on an editor's question (the window closed: WM_QUIT, as a stop of the program
// posts it), the operator answered nothing: the value stays, the image unchanged.
TEST_F(DiagPrompt, AStopOnAnEditorsQuestionChangesNothing)
{
    ASSERT_TRUE(start());
    for (int n : {47, 0, 48, 2}) {  // yes/no, enable/disable, list, number
        SCOPED_TRACE(n);
        // 1 is valid for all four editors and differs from the preselected NO of the yes/no one.
        // If a stop were taken as choosing that item, adjustment 47 would fall to 0 and the image
        // would differ.
        set_adjustment(n, 1);
        game().dirty = 0;
        before.assign(game().image, game().image + game().image_size);
        EXPECT_EQ(act("", edit_adjustment, definition(game(), n)), 0);
        EXPECT_TRUE(image_unchanged());
        EXPECT_EQ(game().dirty, 0u);
    }
}

// ask_confirmation has YES preselected; the choosers give the id chosen, the first preselected.
TEST_F(DiagPrompt, ConfirmationAndChoosers)
{
    ASSERT_TRUE(start());
    auto confirm = [](void *) { return ask_confirmation("Do It?"); };
    // act() passes on what the action returns: 1 for YES and 0 for NO. ESCAPE gives 0 as well, so
    // dismissing the question never counts as consent.
    EXPECT_EQ(act("RETURN", confirm, nullptr), 1);
    EXPECT_EQ(last_window_text(), "Do It?");
    EXPECT_EQ(act("DOWN RETURN", confirm, nullptr), 0);
    EXPECT_EQ(act("ESCAPE", confirm, nullptr), 0);
    // The ids count from 0 in the order shown, so one DOWN gives 1. UP from the first item of the
    // three goes round to the last, giving 2, and two DOWNs in the list of four give 2 as well.
    EXPECT_EQ(act("DOWN RETURN", [](void *) { return choose_return_clear(); }, nullptr), 1);
    EXPECT_EQ(act("RETURN", [](void *) { return choose_next_return_clear(); }, nullptr), 0);
    EXPECT_EQ(act("UP RETURN", [](void *) { return choose_back_return_clear(); }, nullptr), 2);
    EXPECT_EQ(act("DOWN DOWN RETURN", [](void *) { return choose_back_next_return_clear(); }, nullptr), 2);
    // Side by side: one row at the bottom, each item in its own column.
    std::istringstream log(gui_draw_log());
    // The y position stands between the comma and the next space. Collecting it for "Back" and
    // "Clear" in a set leaves a single entry when the buttons share one row.
    std::string line;
    std::set<std::string> rows;
    while (std::getline(log, line))
        if (line.find("\" Clear \"") != std::string::npos || line.find("\"Back\"") != std::string::npos)
            rows.insert(line.substr(line.find(',') + 1, line.find(' ', line.find(',')) - line.find(',') - 1));
    EXPECT_EQ(rows.size(), 1u);
}

// "Exit" with DIP switch 1 on (closed): the red message until a button, and the menu stays;
// with it off: the changed image as three copies and the process's end with 0.
TEST_F(DiagPrompt, ExitReturnsToTheGameOnlyWithDipSwitchOneOff)
{
    ASSERT_TRUE(start());
    serve_in_process();
    // This 48 is an input of the board. The 48 passed to set_adjustment below is the game's
    // difficulty; the two numbers are unrelated.
    const int DIP_SWITCH_1 = 48;

    vboard_press(DIP_SWITCH_1);
    // Gives the exit something to write. While the switch is on, the RETURN just closes the
    // message, and `dirty` staying at 1 shows that the refused exit wrote nothing.
    set_adjustment(48, 4);
    EXPECT_EQ(act("RETURN", diag_exit_to_game, nullptr), 0);
    EXPECT_EQ(last_window_text(), "Turn Off Switch 1 on Dip Switch S2 to Return to Game Mode");
    EXPECT_NE(last_window_line().find("fg=0000FF bk=000000 font=19/900"), std::string::npos) << last_window_line();
    EXPECT_EQ(game().dirty, 1u);

    vboard_release(DIP_SWITCH_1);
    // The real exit does not come back from act(): here it arrives as a DiagExited exception
    // carrying the code. Starting at -1 tells an exit with 0 from no exit at all.
    int exit_code = -1;
    try {
        act("", diag_exit_to_game, nullptr);
    } catch (const DiagExited &exited) {
        exit_code = exited.code;
    }
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(game().dirty, 0u);
    std::string first = read(games / "Snow" / "cmos1.dat");
    EXPECT_EQ(first, read(games / "Snow" / "cmos2.dat"));
    EXPECT_EQ(first, read(games / "Snow" / "cmos3.dat"));
    // Read from the game's folder and not from memory, so the 4 set before the refused exit is
    // seen to have reached the files by the second one.
    int32_t difficulty = 0;
    EXPECT_TRUE(game_read_adjustment(games / "Snow", 48, &difficulty));
    EXPECT_EQ(difficulty, 4);
}

}  // namespace
