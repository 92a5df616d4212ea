/*
 * Gives each test a cabinet of its own and, for screens, a headless window on the virtual clock. A
 * test adds games to the folder and registry, starts the diagnostics, feeds keys and then reads
 * the result from the draw log or from a screen shot. The diagnostics keep their state in globals,
 * so set-up and tear-down both clear it. Each fixture sets up its base first and tears it down
 * last.
 */
#include "diagtest.h"

#include <cstdio>
#include <sstream>

#include "os/ospng.h"
#include "os/osreg.h"
#include "tolvar/tvreg.h"
#include "test_paths.h"

void DiagCabinet::SetUp()
{
    CabinetTest::SetUp();
    reset_audit_keys();  // tolvar's audit keys of the last cabinet
    diag_free_games();
    diag_io_reset();
    games = root / "Tavren Games";
    std::filesystem::create_directories(games / "Diagnostics");
    std::filesystem::current_path(games / "Diagnostics");  // "cmos.log" lands here
}

// The games and I/O layer go before the base fixture ends the cabinet they were loaded from.
void DiagCabinet::TearDown()
{
    diag_free_games();
    diag_io_reset();
    reset_audit_keys();
    CabinetTest::TearDown();
}

// Only puts the game on disk and in the registry; diag_load_games or a start must follow before it
// appears in diag_control.
std::filesystem::path DiagCabinet::add_game(const std::string &name)
{
    std::filesystem::path folder = games / name;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(game_write_data(folder));
    register_game(name);
    return folder;
}

void DiagCabinet::register_game(const std::string &name)
{
    os_hkey_t key;
    std::string path = std::string(DIAG_GAMES_KEY) + "\\" + name;
    // ASSERT macros return from the function, so they need a void one; helpers that return a value
    // use EXPECT.
    ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, path.c_str(), "TavrenQELClass", false, &key, nullptr), 0);
    os_reg_close_key(key);
}

int DiagCabinet::parse(const std::string &text, const diag_keyword_t *table, int count)
{
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    // The text was written through the same stream, so the parser would otherwise begin at its
    // end.
    rewind(f);
    int result = diag_parse_file(f, table, count);
    fclose(f);
    return result;
}

namespace {

char arial[] = "Arial";

// Unwinds out of diag_exit into the test, after the outputs were turned off, instead of ending the
// test program.
void throw_exit(int code) { throw DiagExited{code}; }

}  // namespace

void DiagWindow::SetUp()
{
    DiagCabinet::SetUp();
    os_clock_use_virtual();
    gui_set_headless(true);
    gui_draw_log_enable(true);
    diag_set_exit_hook(throw_exit);
    // Fixed texts keep the start-up screen the same on every run, as an exact golden needs.
    diag_set_startup_texts("1.0.0.1", "Jan  1 2001", "00:00:00");
    // diag_main sets a face itself, but start() calls init_diag directly, which builds its fonts
    // from whatever is set here.
    diag_control.font_face = arial;
}

void DiagWindow::TearDown()
{
    // Undoes only what the start made, so it also suits tests that never started or already ended.
    end_diag();
    gui_set_shots(nullptr);
    gui_draw_log_enable(false);
    diag_set_exit_hook(nullptr);
    diag_set_startup_texts(nullptr, nullptr, nullptr);
    DiagCabinet::TearDown();
}

// init_diag has other results for a missing window and an early end, so only 1 counts as started.
bool DiagWindow::start(const char *machine) { return init_diag(machine) == 1; }

void DiagWindow::run(const char *keys)
{
    ASSERT_TRUE(gui_feed_keys(keys));
    gui_msg_t msg;
    while (gui_get_message(&msg))
        gui_dispatch_message(&msg);
}

int DiagWindow::act(const char *keys, diag_action_t action, void *arg)
{
    EXPECT_TRUE(gui_feed_keys(keys));
    int result = action(arg);
    // Drops what the action left queued, a quit message included, so that it cannot end the next
    // loop.
    gui_msg_t msg;
    while (gui_peek_message(&msg, 0, 0, true))
        ;
    diag_control.keep_screen = 0;
    return result;
}

std::vector<std::string> DiagWindow::screen(size_t from)
{
    std::vector<std::string> shown;
    std::istringstream log(gui_draw_log());
    std::string line;
    for (size_t n = 0; std::getline(log, line); n++) {
        size_t quote = line.find('"');
        // n counts every log line, skipped ones too, so from is a position in the raw log and not
        // in the returned list.
        if (n < from || line.rfind("text ", 0) != 0 || quote == std::string::npos)
            continue;
        // Drops both quotes, taking the closing one as the line's last character: text window "AB"
        // is 16 long with its quote at 12, which leaves 2 characters.
        std::string text = line.substr(quote + 1, line.size() - quote - 2);
        if (line.rfind("text window", 0) == 0)
            shown.push_back("window: " + text);
        else if (line.find("fg=00FFFF bk=FF0000") != std::string::npos)
            shown.push_back("popup: " + text);
    }
    return shown;
}

// Empty when the window has shown no text; 8 is the length of the "window: " prefix.
std::string DiagWindow::last_window_text()
{
    std::string last;
    for (const std::string &s : screen())
        if (s.rfind("window: ", 0) == 0)
            last = s.substr(8);
    return last;
}

// Points into the game's own array, so a test can change the definition in place; null when no
// number matches.
diag_adjustment_def_t *DiagWindow::definition(diag_game_t &g, int number)
{
    for (uint32_t i = 0; i < g.adjustment_def_count; i++)
        if (g.adjustment_defs[i].number == number)
            return &g.adjustment_defs[i];
    return nullptr;
}

void DiagWindow::set_default_game(const std::string &name)
{
    os_hkey_t key;
    ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, (std::string(DIAG_GAMES_KEY) + "\\Default Game").c_str(),
                                "TavrenQELClass", false, &key, nullptr),
              0);
    // The null name sets the key's default value, and the size counts the closing zero.
    ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_SZ, name.c_str(), (uint32_t)name.size() + 1), 0);
    os_reg_close_key(key);
}

// Compared exactly; a mismatch writes NAME.actual.png beside the test program, and
// GUI_GOLDEN_UPDATE=1 rewrites the golden.
void diag_expect_golden(const std::filesystem::path &shot, const std::string &name)
{
    std::vector<uint8_t> actual, expected;
    int w = 0, h = 0, ew = 0, eh = 0;
    ASSERT_TRUE(os_png_read(shot.string(), &actual, &w, &h)) << shot;
    std::string golden = std::string(test_golden_dir) + "/" + name + ".png";
    const char *update = getenv("GUI_GOLDEN_UPDATE");
    if (update && *update == '1') {
        ASSERT_TRUE(os_png_write(golden, actual.data(), w, h));
        return;
    }
    // A golden that is missing or unreadable fails as well, and still leaves the actual picture
    // behind.
    if (!os_png_read(golden, &expected, &ew, &eh) || ew != w || eh != h || expected != actual) {
        os_png_write(name + ".actual.png", actual.data(), w, h);
        ADD_FAILURE() << name << ": the screen differs from " << golden << " (actual: " << name << ".actual.png)";
    }
}
