// A cabinet of a test's own for the diagnostics: tolvar's game registry and game folders whose
// description files and CMOS image the game's own writers made through vemko.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "diagtest_game.h"
#include "ostest.h"

struct DiagCabinet : CabinetTest {
    std::filesystem::path games;  // "\Tavren Games"

    void SetUp() override;
    void TearDown() override;
    // A game's folder, written by the game's writers, listed in the registry.
    std::filesystem::path add_game(const std::string &name);
    static void register_game(const std::string &name);
    // Runs the parser over `text` into the record being loaded.
    static int parse(const std::string &text, const diag_keyword_t *table, int count);
    static diag_game_t &loading() { return diag_control.games[diag_control.game_count]; }
};

// A screen shot against the golden `name`.png, compared exactly; a mismatch writes
// NAME.actual.png beside the test program, and GUI_GOLDEN_UPDATE=1 rewrites the golden.
void diag_expect_golden(const std::filesystem::path &shot, const std::string &name);

// What "Exit" does in tests instead of ending the process.
struct DiagExited {
    int code;
};

// The diagnostics on a headless window over the test's cabinet, on the virtual counter, every
// drawing logged. The test's thread is the window's thread.
struct DiagWindow : DiagCabinet {
    void SetUp() override;
    void TearDown() override;
    // init_diag on `machine`; false when it failed.
    bool start(const char *machine = ".");
    // The message loop with `keys` fed, until they are used up and the window closes.
    void run(const char *keys);
    // An action called with `keys` fed to its popups; what it leaves queued is dropped.
    static int act(const char *keys, diag_action_t action, void *arg);
    // The draw log as screens show it: "window: TEXT" for every text on the window, "popup: TEXT"
    // for a highlighted popup item; from entry `from` on.
    static std::vector<std::string> screen(size_t from = 0);
    static std::string last_window_text();  // the last text drawn on the window
    static diag_game_t &game(int i = 0) { return diag_control.games[i]; }
    static diag_adjustment_def_t *definition(diag_game_t &g, int number);
    static void set_default_game(const std::string &name);
};
