// The plug-in: bound by the diagnostics as it is on a cabinet, its switch tests on button
// scripts, and the feedback calibration and tests against the virtual board's modelled wheel.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "diagtest_buttons.h"
#include "iolib/vboard.h"
#include "kbfeed.h"
#include "os/osclock.h"
#include "os/osdebug.h"

extern "C" int osdll_ordinal_3(const char **bank, int32_t *number, int32_t *game_volume, int32_t *attract_volume);

namespace {

namespace fs = std::filesystem;

std::vector<std::string> debug_lines;
void record_debug(const char *text) { debug_lines.push_back(text); }

struct Kelbrin : DiagButtons {
    os_debug_sink_t previous_sink = nullptr;
    void SetUp() override
    {
        DiagButtons::SetUp();
        feedback_reset();
        vboard_set_wheel(nullptr);
        debug_lines.clear();
        previous_sink = os_set_debug_sink(record_debug);
    }
    void TearDown() override
    {
        feedback_reset();
        os_set_debug_sink(previous_sink);
        vboard_set_wheel(nullptr);
        DiagButtons::TearDown();
    }
    // The sample game "Snow" with the built plug-in in its folder.
    void cabinet()
    {
        add_game("Snow");
        fs::create_symlink(KELBRIN_MODULE, games / "Snow" / "kelbrin.so");
    }
    static size_t log_lines()
    {
        std::string log = gui_draw_log();
        return (size_t)std::count(log.begin(), log.end(), '\n');
    }
    static int64_t now()
    {
        int64_t ticks = 0;
        os_query_counter(&ticks);
        return ticks;
    }
    static uint32_t adjustment(uint32_t n) { return get_game_adjustment(n, &game()); }
    // The wheel's bytes (strength, setting, drive) of each output-log entry that changed them.
    static std::vector<std::array<int, 3>> wheel_log()
    {
        std::vector<std::array<int, 3>> out;
        for (int i = 0; i < vboard_log_count(); i++) {
            const uint8_t *b = vboard_log_entry(i)->bytes;
            std::array<int, 3> w = {b[4], b[1], b[0]};
            if (out.empty() || out.back() != w)
                out.push_back(w);
        }
        return out;
    }
};

const diag_menu_t *submenu(const diag_menu_t *menu, const std::string &label)
{
    for (uint32_t i = 0; i < menu->count; i++)
        if (menu->items[i].label == label)
            return static_cast<const diag_menu_t *>(menu->items[i].arg);
    return nullptr;
}

// The menus as text: label, argument and help of each item, submenus indented below theirs.
void describe(std::ostringstream &out, const diag_menu_t *menu, int depth, uint32_t first, uint32_t end)
{
    for (uint32_t i = first; i < end && i < menu->count; i++) {
        const diag_menu_item_t &item = menu->items[i];
        out << std::string(depth * 2, ' ') << '"' << item.label << "\" | " << (item.help ? item.help : "(none)");
        if (item.action == show_menu) {
            const diag_menu_t *sub = static_cast<const diag_menu_t *>(item.arg);
            out << " | menu \"" << sub->title << "\"\n";
            describe(out, sub, depth + 1, 0, sub->count);
        } else {
            out << " | " << (item.action == do_back ? "do_back " : "") << reinterpret_cast<intptr_t>(item.arg) << "\n";
        }
    }
}

void expect_text_golden(const std::string &actual, const std::string &name)
{
    fs::path golden = fs::path(DIAG_GOLDEN_DIR) / (name + ".txt");
    const char *update = getenv("GUI_GOLDEN_UPDATE");
    if (update && *update == '1') {
        std::ofstream(golden, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(golden, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    if (expected.str() != actual) {
        std::ofstream(name + ".actual.txt", std::ios::binary) << actual;
        ADD_FAILURE() << name << " differs from " << golden << " (actual: " << name << ".actual.txt)";
    }
}

// The diagnostics load the built plug-in from the game's folder and bind its five ordinals;
// its menus stand where the diagnostics put them.
TEST_F(Kelbrin, TheDiagnosticsBindThePlugin)
{
    cabinet();
    ASSERT_TRUE(start());
    const diag_plugin_t *p = diag_plugin();
    EXPECT_TRUE(p->main_menu_init && p->diag_menu_init && p->volume_info_init && p->switch_test && p->diptest);
    const auto &v = diag_control.volume_info;
    EXPECT_STREQ(v.bank, "ttest.bnk");
    EXPECT_EQ(v.number, 0);
    EXPECT_EQ(v.game_volume_adjustment, 3);
    EXPECT_EQ(v.attract_volume_adjustment, 2);

    const diag_menu_t *main_menu = diag_main_menu();
    ASSERT_GE(main_menu->count, 2u);
    const diag_menu_item_t &calibrate = main_menu->items[main_menu->count - 2];
    EXPECT_STREQ(calibrate.label, "Calibrate Feedback");
    EXPECT_STREQ(calibrate.help, "Calibrate Controller Feedback");
    EXPECT_STREQ(main_menu->items[main_menu->count - 1].label, "Exit");

    const diag_menu_t *diagnostics = submenu(main_menu, "Diagnostics");
    ASSERT_NE(diagnostics, nullptr);
    uint32_t first = 0, end = 0;
    for (uint32_t i = 0; i < diagnostics->count; i++) {
        if (std::string(diagnostics->items[i].label) == "Dip-Switch Test")
            first = i;
        if (std::string(diagnostics->items[i].label) == "Verify Software")
            end = i + 1;
    }
    ASSERT_GT(end, first);
    EXPECT_EQ(diagnostics->items[first].action, p->diptest);
    EXPECT_EQ(diagnostics->items[first - 1].action, p->switch_test);
    std::ostringstream tree;
    describe(tree, diagnostics, 0, first - 1, end);
    expect_text_golden(tree.str(), "diagnostics_menu");

    // One action for both sides, the side its argument; the calibration in both menus.
    const diag_menu_t *controller = submenu(diagnostics, "Controller Tests");
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->items[2].action, controller->items[3].action);
    EXPECT_EQ(controller->items[0].action, calibrate.action);
}

// The volume screen's bank and adjustments, asked any number of times.
TEST_F(Kelbrin, VolumeInfoAnswersAlways)
{
    const char *bank = nullptr;
    int32_t number = -1, game = -1, attract = -1;
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(osdll_ordinal_3(&bank, &number, &game, &attract), 1);
        EXPECT_STREQ(bank, "ttest.bnk");
        EXPECT_EQ(number, 0);
        EXPECT_EQ(game, 3);
        EXPECT_EQ(attract, 2);
    }
}

// One volume button stays; both leave, once both are let go. The coin-door names are drawn
// once, then again only when their switch changed.
TEST_F(Kelbrin, SwitchTestLeavesOnBothVolumeButtons)
{
    add_game("Snow");
    start_served();
    script("ms 100 press dc5\n"  // VOL- alone
           "ms 200 release dc5\n"
           "ms 300 press p7\n"  // attack
           "ms 350 analog 1 400\n"
           "ms 400 grab held\n"
           "ms 500 press dc5\n"
           "ms 600 press dc6\n"  // and VOL+: the test leaves
           "ms 700 release dc5\n"
           "ms 800 release dc6\n");
    size_t from = log_lines();
    int64_t began = now();
    EXPECT_EQ(act("", switch_test, nullptr), 0);
    EXPECT_GE(now() - began, os_ms_to_ticks(800));
    EXPECT_LT(now() - began, os_ms_to_ticks(820));
    EXPECT_EQ(disable_switch_messages.load(), 0u);
    std::vector<std::string> shown = screen(from);
    auto count = [&](const std::string &text) { return std::count(shown.begin(), shown.end(), "window: " + text); };
    EXPECT_EQ(count("VOL-"), 4);  // open, closed, open, closed at the end
    EXPECT_EQ(count("CREDIT"), 1);
    EXPECT_EQ(count("BILL"), 1);
    EXPECT_GE(count("100"), 1);  // the gas, 400 / 4
    diag_expect_golden(grabs / "held.png", "switch_test");
}

// ENTER still held from the menu does not leave; DIP switch 1 on reads "ON" and "Boot Test".
TEST_F(Kelbrin, DipTestShowsTheSwitchesUntilEnter)
{
    add_game("Snow");
    start_served();
    script("ms 0 press dc7\n"  // ENTER still held as the test starts
           "ms 100 release dc7\n"
           "ms 200 press dc16\n"  // DIP switch 1 on
           "ms 300 grab dip\n"
           "ms 400 press dc7\n"
           "ms 500 release dc7\n");
    size_t from = log_lines();
    int64_t began = now();
    EXPECT_EQ(act("", diptest, nullptr), 0);
    EXPECT_GE(now() - began, os_ms_to_ticks(500));
    EXPECT_LT(now() - began, os_ms_to_ticks(520));
    std::vector<std::string> shown = screen(from);
    auto count = [&](const std::string &text) { return std::count(shown.begin(), shown.end(), "window: " + text); };
    EXPECT_EQ(count("Boot Game"), 1);
    EXPECT_EQ(count("Boot Test"), 1);
    EXPECT_EQ(count("OFF"), 8 + 7);
    EXPECT_EQ(count("ON"), 1);
    EXPECT_EQ(disable_switch_messages.load(), 0u);
    diag_expect_golden(grabs / "dip.png", "dip_test");
}

// The calibration on the modelled wheel: the result prompt, adjustments 58-60, the setting byte
// and the reason on the debugger's output.
TEST_F(Kelbrin, CalibrationOnTheModelledWheel)
{
    struct Case {
        const char *name;
        vboard_wheel_t wheel;
        bool throttle;
        const char *result;
        uint32_t left, right, center;
        const char *reason;
    } cases[] = {
        {"normal", {true, 128, 8.0f, false, false}, true, "SUCCESSFUL", 62, 60, 129, nullptr},
        {"off centre", {true, 150, 8.0f, false, false}, true, "SUCCESSFUL", 62, 38, 151, nullptr},
        {"throttle not moved", {true, 128, 8.0f, false, false}, false, "FAILED", 62, 60, 129, nullptr},
        {"dead sensor", {true, 128, 8.0f, false, true}, true, "FAILED", 255, 0, 0,
         "feedback_calibrate(): Feedback or wheel pot is not functioning\n"},
        {"reversed", {true, 128, 8.0f, true, false}, true, "FAILED", 255, 0, 0,
         "feedback_calibrate(): Feedback or wheel pot polarity reversed\n"},
        {"centre below the search", {true, 40, 8.0f, false, false}, true, "FAILED", 255, 0, 0, nullptr},
    };
    add_game("Snow");
    start_served();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        feedback_reset();
        debug_lines.clear();
        vboard_set_analog(0, VBOARD_WHEEL_REST);
        vboard_set_analog(1, 0);
        vboard_set_wheel(&c.wheel);
        script(c.throttle ? "ms 100 analog 1 800\nms 400 analog 1 0\n" : "");
        EXPECT_EQ(feedback_setting(), 0);
        size_t from = log_lines();
        EXPECT_EQ(act("RETURN RETURN RETURN", feedback_calibration_screen, nullptr), 0);
        EXPECT_EQ(feedback_setting(), 6);
        std::vector<std::string> shown = screen(from);
        std::string prompt = std::string("popup: Feedback calibration ") + c.result + " - Press ANY button to Exit";
        EXPECT_NE(std::find(shown.begin(), shown.end(), prompt), shown.end());
        EXPECT_EQ(adjustment(58), c.left);
        EXPECT_EQ(adjustment(59), c.right);
        EXPECT_EQ(adjustment(60), c.center);
        if (c.reason)
            EXPECT_EQ(debug_lines, std::vector<std::string>{c.reason});
        else
            EXPECT_TRUE(debug_lines.empty());
        EXPECT_FALSE(feedback_calibrated());
        EXPECT_EQ(disable_switch_messages.load(), 0u);
    }
}

// With two games the calibration goes to the game whose folder the plug-in came from (the
// default game's), not to the first one.
TEST_F(Kelbrin, CalibrationGoesToThePluginsGame)
{
    add_game("Frost");
    cabinet();
    set_default_game("Snow");
    start_served();
    vboard_set_analog(0, VBOARD_WHEEL_REST);
    ASSERT_EQ(diag_control.game_count, 2u);
    ASSERT_STREQ(game(0).name, "Frost");
    const uint32_t frost[3] = {1, 2, 3};  // the first game's own meanings of 58-60
    for (uint32_t n = 58; n <= 60; n++)
        set_game_adjustment(n, frost[n - 58], &game(0));
    const diag_menu_t *main_menu = diag_main_menu();
    diag_action_t calibrate = main_menu->items[main_menu->count - 2].action;
    script("ms 100 analog 1 800\nms 400 analog 1 0\n");
    EXPECT_EQ(act("RETURN RETURN RETURN", calibrate, nullptr), 0);
    EXPECT_EQ(get_game_adjustment(58, &game(1)), 62u);
    EXPECT_EQ(get_game_adjustment(59, &game(1)), 60u);
    EXPECT_EQ(get_game_adjustment(60, &game(1)), 129u);
    for (uint32_t n = 58; n <= 60; n++)
        EXPECT_EQ(get_game_adjustment(n, &game(0)), frost[n - 58]) << n;
}

// The burn-in drives left and right at 0.4 (102) for 5 s each; when it returns the worker is
// gone and the motor is off. The drive's strength scale.
TEST_F(Kelbrin, BurninAlternatesAndEndsWithTheMotorOff)
{
    add_game("Snow");
    start_served();
    EXPECT_EQ(act("", controller_burnin, reinterpret_cast<void *>(12000)), 0);
    diag_io_scan();
    using W = std::array<int, 3>;
    EXPECT_EQ(wheel_log(), (std::vector<W>{{102, 0, 0}, {102, 0, 255}, {102, 0, 0}, {0, 0, 128}}));
    double first = vboard_log_entry(0)->ms;
    EXPECT_NEAR(vboard_log_entry(1)->ms - first, 5000.0, 10.0);
    int64_t at = now();
    kb_pause(20000);  // nothing drives it any more
    EXPECT_EQ(wheel_log().back(), (W{0, 0, 128}));
    EXPECT_EQ(now() - at, os_ms_to_ticks(20000));
}

// The motor tests drive the wheel and end with it off; before any calibration the setting
// byte is 0.
TEST_F(Kelbrin, MotorTestsDriveTheWheel)
{
    using W = std::array<int, 3>;
    struct Case {
        const char *name;
        diag_action_t test;
        intptr_t arg;
        W driven;
    } cases[] = {
        {"centre", controller_center_test, 0, {255, 0, 128}},
        {"left", controller_move_test, 0, {255, 0, 0}},
        {"right", controller_move_test, 1, {255, 0, 255}},
    };
    add_game("Snow");
    start_served();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vboard_reset();
        io_write_wheel(77, 3, 9);
        diag_io_scan();
        EXPECT_EQ(act("RETURN RETURN", c.test, reinterpret_cast<void *>(c.arg)), 0);
        diag_io_scan();
        EXPECT_EQ(wheel_log(), (std::vector<W>{{77, 3, 9}, c.driven, {0, 0, 128}}));
    }
}

// The information screen: the live wheel and gas values until ENTER.
TEST_F(Kelbrin, ControllerInfoScreen)
{
    add_game("Snow");
    start_served();
    vboard_set_analog(0, 400);
    vboard_set_analog(1, 1020);
    script("ms 50 analog 0 800\n"
           "ms 100 grab info\n"
           "ms 200 press dc7\n"
           "ms 300 release dc7\n");
    size_t from = log_lines();
    EXPECT_EQ(act("", controller_info_test, nullptr), 0);
    std::vector<std::string> shown = screen(from);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "window: 100"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "window: 200"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "window: 255"), shown.end());
    diag_expect_golden(grabs / "info.png", "controller_info");
}

}  // namespace

namespace {

// The output bytes the tests change: lamps (3), blower (6, 8, bit 4 of 11), stop light (7, 9,
// bit 5 of 11), shaker duty (10); one line per change in the board's log.
std::vector<std::string> output_log(int from = 0)
{
    std::vector<std::string> out;
    for (int i = from; i < vboard_log_count(); i++) {
        const uint8_t *b = vboard_log_entry(i)->bytes;
        char line[64];
        snprintf(line, sizeof line, "lamp %d blower %d %d %d stop %d %d %d duty %d", b[3], b[6], b[8], (b[11] >> 4) & 1,
                 b[7], b[9], (b[11] >> 5) & 1, b[10]);
        if (out.empty() || out.back() != line)
            out.push_back(line);
    }
    return out;
}

// Each one-shot test's outputs on the board, step by step, ending off.
TEST_F(Kelbrin, OneShotOutputTests)
{
    struct Case {
        const char *name;
        diag_action_t test;
        intptr_t arg;
        const char *keys;
        std::vector<std::string> log;
    } cases[] = {
        {"blower on", blower_on_test, 1, "RETURN RETURN",
         {"lamp 0 blower 255 0 1 stop 0 0 0 duty 0", "lamp 0 blower 0 0 0 stop 0 0 0 duty 0"}},
        {"shaker on", shaker_on_test, 1, "RETURN RETURN",
         {"lamp 0 blower 0 0 0 stop 0 0 0 duty 137", "lamp 0 blower 0 0 0 stop 0 0 0 duty 0"}},
        {"lamp cycle", lamp_cycle_test, 0, "RETURN RETURN RETURN RETURN RETURN RETURN RETURN",
         {"lamp 0 blower 0 0 0 stop 0 255 0 duty 0", "lamp 8 blower 0 0 0 stop 0 255 0 duty 0",
          "lamp 0 blower 0 0 0 stop 0 255 0 duty 0", "lamp 4 blower 0 0 0 stop 0 255 0 duty 0",
          "lamp 0 blower 0 0 0 stop 0 255 0 duty 0", "lamp 0 blower 0 0 0 stop 255 0 1 duty 0",
          "lamp 0 blower 0 0 0 stop 0 255 0 duty 0"}},
        {"all lamps on", lamp_all_on_test, 1, "RETURN RETURN",
         {"lamp 12 blower 0 0 0 stop 255 0 1 duty 0", "lamp 0 blower 0 0 0 stop 0 255 0 duty 0"}},
    };
    add_game("Snow");
    start_served();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        diag_io_scan();
        int from = vboard_log_count();
        EXPECT_EQ(act(c.keys, c.test, reinterpret_cast<void *>(c.arg)), 0);
        diag_io_scan();
        EXPECT_EQ(output_log(from), c.log);
    }
}

// Blower and shaker: 10 s on, 10 s off, cycles counted; stopped in an "on" phase the output is
// off at once and the worker gone; the status screen.
TEST_F(Kelbrin, BlowerAndShakerBurnins)
{
    add_game("Snow");
    start_served();
    script("ms 45000 grab blower\n");
    EXPECT_EQ(act("", blower_burnin, reinterpret_cast<void *>(45000)), 0);
    diag_io_scan();
    std::vector<std::string> log = output_log();
    std::vector<double> at;
    for (int i = 0; i < vboard_log_count(); i++)
        at.push_back(vboard_log_entry(i)->ms);
    EXPECT_EQ(std::count(log.begin(), log.end(), "lamp 0 blower 255 0 1 stop 0 0 0 duty 0"), 3);
    EXPECT_EQ(log.back(), "lamp 0 blower 0 0 0 stop 0 0 0 duty 0");
    ASSERT_GE(at.size(), 3u);
    EXPECT_NEAR(at[2] - at[1], 10000.0, 20.0);
    diag_expect_golden(grabs / "blower.png", "blower_burnin");
    std::vector<std::string> shown = screen();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "window: Blower Cycles: 2"), shown.end());
    // Restarted at once: one worker, the duty off when it returns.
    script("");
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(act("", shaker_burnin, reinterpret_cast<void *>(5000)), 0);
    diag_io_scan();
    log = output_log();
    EXPECT_EQ(log.back(), "lamp 0 blower 0 0 0 stop 0 0 0 duty 0");
    int64_t at_end = now();
    kb_pause(30000);
    EXPECT_EQ(output_log().back(), "lamp 0 blower 0 0 0 stop 0 0 0 duty 0");
    EXPECT_EQ(now() - at_end, os_ms_to_ticks(30000));
}

}  // namespace
