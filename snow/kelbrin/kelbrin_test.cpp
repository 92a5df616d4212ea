// The plug-in: bound by the diagnostics as it is on a cabinet, its switch tests on button
// scripts, and the feedback calibration and tests against the virtual board's modelled wheel.
#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <semaphore.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "audio_dsound.h"
#include "audio_thunk.h"
#include "audio_winzem2.h"
#include "diagtest_buttons.h"
#include "iolib/vboard.h"
#include "kbfeed.h"
#include "mkbank.h"
#include "netns.h"
#include "netcheck.h"
#include "os/osclock.h"
#include "os/osdebug.h"
#include "os/osmachine.h"
#include "os/osrand.h"
#include "sound/sound.h"
#include "test_paths.h"
#include "testlib.h"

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
        fs::create_symlink(test_kelbrin_module, games / "Snow" / "kelbrin.so");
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
    fs::path golden = fs::path(test_golden_dir) / (name + ".txt");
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

// Software Versions shows the plug-in's version as it shows the programs'.
TEST_F(Kelbrin, ThePluginCarriesItsVersion)
{
    char version[64] = "";
    EXPECT_TRUE(os_file_version(test_kelbrin_module, "FileVersion", version, sizeof version));
    EXPECT_STREQ(version, "1, 0, 0, 1");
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

// The log entries from `from` on that drive the wheel or light or run an output: the motor's
// strength, the lamps, the blower, the stop light, the shaker's duty.
int entries_driving(int from)
{
    int driving = 0;
    for (int i = from; i < vboard_log_count(); i++) {
        const uint8_t *b = vboard_log_entry(i)->bytes;
        driving += b[4] || b[3] || b[6] || (b[11] & 0x30) || b[10];
    }
    return driving;
}

// Asked to stop on a prompt (the window closed: WM_QUIT, as SIGTERM and tolvar's stop post it),
// a test leaves at once: nothing more driven or lit than the answers asked for, everything off,
// the calibration as stored.
TEST_F(Kelbrin, AStopOnAPromptLeavesAtOnceDrivingNothing)
{
    struct Case {
        const char *name;
        diag_action_t test;
        intptr_t arg;
        const char *answers;  // the prompts answered before the stop
        int driving;          // the entries the answers drive or light
    } cases[] = {
        {"calibration's first page", feedback_calibration_screen, 0, "", 0},
        {"calibration's throttle page", feedback_calibration_screen, 0, "RETURN", 0},
        {"centre", controller_center_test, 0, "", 0},
        {"left", controller_move_test, 0, "", 0},
        {"right", controller_move_test, 1, "", 0},
        {"wheel burn-in", controller_burnin, 0, "", 0},
        {"blower on", blower_on_test, 1, "", 0},
        {"shaker on", shaker_on_test, 1, "", 0},
        {"lamp cycle's second step", lamp_cycle_test, 0, "RETURN", 1},
        {"all lamps on", lamp_all_on_test, 1, "", 0},
        {"blower burn-in", blower_burnin, 0, "", 0},
        {"shaker burn-in", shaker_burnin, 0, "", 0},
        {"lamp burn-in", lamp_burnin, 0, "", 0},
        {"all burn-ins", all_burnin, 0, "", 0},
        {"link", link_test, 0, "", 0},
    };
    add_game("Snow");
    start_served();
    vboard_set_analog(0, VBOARD_WHEEL_REST);
    for (uint32_t n = 58; n <= 60; n++)
        set_game_adjustment(n, n, &game());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        diag_io_scan();
        int from = vboard_log_count();
        int64_t began = now();
        EXPECT_EQ(act(c.answers, c.test, reinterpret_cast<void *>(c.arg)), 0);
        EXPECT_LT(now() - began, os_ms_to_ticks(1000));
        diag_io_scan();
        EXPECT_EQ(entries_driving(from), c.driving);
        if (vboard_log_count() > from) {
            EXPECT_EQ(entries_driving(vboard_log_count() - 1), 0) << "left on";
        }
        for (uint32_t n = 58; n <= 60; n++)
            EXPECT_EQ(adjustment(n), n);
        EXPECT_EQ(disable_switch_messages.load(), 0u);
    }
}

// Asked to stop while the wheel calibration drives the motor (the window closed, SIGTERM): the
// move or search step under way is the last, the motor goes off within the step of the pause
// that sees the stop and the worker's wait, and nothing is stored.
TEST_F(Kelbrin, AStopDuringTheWheelsMovesDrivesNoFurtherMove)
{
    struct Case {
        const char *during;
        int stop_ms;   // after the first move began (moves of 2500 ms; on the modelled wheel the
                       // centre search steps from 15000 ms, the right offset's from 17666 ms),
                       // inside a step of the pause: whatever is driven after it is later
        int strength;  // the motor's then: 127 a move, 255 a step of a search
    } cases[] = {
        {"the first move", 1005, 127},
        {"the fourth move", 8705, 127},
        {"the centre search", 15045, 255},
        {"the right offset's search", 20005, 255},
    };
    static const vboard_wheel_t wheel = {true, 128, 8.0f, false, false};
    add_game("Snow");
    start_served();
    for (uint32_t n = 58; n <= 60; n++)
        set_game_adjustment(n, n, &game());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.during);
        feedback_reset();
        vboard_set_analog(0, VBOARD_WHEEL_REST);
        vboard_set_wheel(&wheel);
        script("ms 100 analog 1 800\nms 400 analog 1 0\n");
        diag_io_scan();
        int from = vboard_log_count();
        double stop_ms = os_clock_now_ms() + c.stop_ms;
        os_clock_at(now() + os_ms_to_ticks(c.stop_ms), [](void *) { gui_post_quit_message(0); }, nullptr);
        EXPECT_EQ(act("RETURN RETURN", feedback_calibration_screen, nullptr), 0);
        EXPECT_LT(os_clock_now_ms() - stop_ms, 200.0) << "left long after the stop";
        diag_io_scan();
        int at_stop = -1;
        for (int i = from; i < vboard_log_count(); i++) {
            const vboard_log_entry_t *e = vboard_log_entry(i);
            if (e->ms <= stop_ms)
                at_stop = i;
            else
                EXPECT_EQ(e->bytes[4], 0) << "driven " << e->ms - stop_ms << " ms after the stop";
        }
        ASSERT_GE(at_stop, from);
        EXPECT_EQ(vboard_log_entry(at_stop)->bytes[4], c.strength) << "not stopped where the case says";
        EXPECT_EQ(wheel_log().back(), (std::array<int, 3>{0, 6, 128}));
        for (uint32_t n = 58; n <= 60; n++)
            EXPECT_EQ(adjustment(n), n);
        EXPECT_EQ(disable_switch_messages.load(), 0u);
    }
}

// The window closed as an output test's exit prompt opens (its keys end there): the stop reaches
// every loop around it, the plug-in's prompt, the three menus and the program's own, which ends;
// the output that the answer turned on is off.
TEST_F(Kelbrin, AStopAsTheExitPromptOpensEndsEveryLoop)
{
    const struct {
        const char *menu, *label;
        const char *on, *off;  // the outputs as the board's log shows them
    } cases[] = {
        {"Seat Shaker Tests", "Shaker ON", "lamp 0 blower 0 0 0 stop 0 0 0 duty 137",
         "lamp 0 blower 0 0 0 stop 0 0 0 duty 0"},
        {"Blower Tests", "Blower ON", "lamp 0 blower 255 0 1 stop 0 0 0 duty 0", "lamp 0 blower 0 0 0 stop 0 0 0 duty 0"},
        {"Lamp Tests", "All ON", "lamp 12 blower 0 0 0 stop 255 0 1 duty 0", "lamp 0 blower 0 0 0 stop 0 255 0 duty 0"},
    };
    cabinet();
    start_served();
    const diag_menu_t *main_menu = diag_main_menu();
    const diag_menu_t *diagnostics = submenu(main_menu, "Diagnostics");
    ASSERT_NE(diagnostics, nullptr);
    // Each menu opens with its first item highlighted: DOWN steps from there.
    auto way_to = [](const diag_menu_t *menu, const std::string &label) {
        std::string keys;
        for (uint32_t i = 0; i < menu->count && menu->items[i].label != label; i++)
            keys += "DOWN ";
        return keys + "RETURN ";
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const diag_menu_t *tests = submenu(diagnostics, c.menu);
        ASSERT_NE(tests, nullptr);
        std::string keys = way_to(main_menu, "Diagnostics") + way_to(diagnostics, c.menu) + way_to(tests, c.label) +
                           "RETURN";  // the prompt's answer: on
        diag_control.paint = startup_paint;  // the main menu comes as at the start
        gui_redraw_window(diag_control.hwnd, RDW_INVALIDATE);
        int from = vboard_log_count();
        run(keys.c_str());
        diag_io_scan();
        std::vector<std::string> log = output_log(from);
        EXPECT_NE(std::find(log.begin(), log.end(), c.on), log.end()) << "the answer turned nothing on";
        EXPECT_EQ(log.back(), c.off);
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

// ---- speakers

// A bank of looping calls, each a constant sample, in the game's folder.
void write_bank(const fs::path &file, std::initializer_list<uint32_t> calls)
{
    mkbank_t bank;
    mkbank_pcm pcm;
    pcm.samples.assign(4000, 8000);
    int sample = mkbank_add_sample(&bank, pcm);
    for (uint32_t call : calls)
        mkbank_looping(&bank, call, sample);
    ASSERT_TRUE(mkbank_write_file(file.string(), mkbank_build(bank)));
}

// The sound of the next frames (after the library's ticks have started the calls): the summed
// loudness of the left and of the right channel.
std::array<long, 2> heard()
{
    for (int i = 0; i < 8; i++) {
        os_clock_advance_ms(WZ_TICK_MS);
        winzem2_tick();
    }
    std::vector<int16_t> frames(2 * 512);
    snd_render(frames.data(), 512);
    std::array<long, 2> sides{};
    for (size_t i = 0; i < frames.size(); i++)
        sides[i % 2] += std::abs(frames[i]);
    return sides;
}

struct Speakers : Kelbrin {
    void SetUp() override
    {
        Kelbrin::SetUp();
        snd_choose_output("null");
        winzem2_use_manual_ticks(true);
        add_game("Snow");
        start_served();
    }
    void TearDown() override
    {
        kb_sound_stop();
        winzem2_use_manual_ticks(false);
        snd_choose_output(nullptr);
        Kelbrin::TearDown();
    }
};

// The test bank's calls: each side on its own side only, the tones and the tune in both.
TEST_F(Speakers, EachTestSoundsWhereItsLabelSays)
{
    write_bank(games / "Snow" / "TTESTW.BNK", {0, 2, 3, 6, 8});
    const struct {
        kb_speaker_t test;
        bool left, right;
    } cases[] = {{KB_SPEAKER_RIGHT, false, true}, {KB_SPEAKER_LEFT, true, false}, {KB_SPEAKER_100HZ, true, true},
                 {KB_SPEAKER_1KHZ, true, true},   {KB_SPEAKER_TUNE, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.test);
        kb_sound_start();
        kb_sound_play(c.test);
        std::array<long, 2> sides = heard();
        EXPECT_EQ(sides[0] > 0, c.left) << sides[0];
        EXPECT_EQ(sides[1] > 0, c.right) << sides[1];
        kb_sound_stop();
    }
}

// Without "ttestw" the tune comes from one of the seven tune banks, chosen by os_rand; the
// test bank's calls are silent.
TEST_F(Speakers, WithoutTheTestBankATuneBankPlays)
{
    const char *tunes[] = {"attractw", "himtunew", "switunew", "dctunew", "chetunew", "alatunew", "Hautunew"};
    for (uint32_t seed : {1u, 7u, 12345u}) {
        SCOPED_TRACE(seed);
        os_srand(seed);
        int chosen = os_rand() % 7;
        fs::remove_all(games / "Snow");
        fs::create_directories(games / "Snow");
        write_bank(games / "Snow" / (std::string(tunes[chosen]) + ".bnk"), {0});
        os_srand(seed);
        kb_sound_start();
        kb_sound_play(KB_SPEAKER_RIGHT);
        std::array<long, 2> sides = heard();
        EXPECT_EQ(sides[0] + sides[1], 0);
        kb_sound_play(KB_SPEAKER_TUNE);
        sides = heard();
        EXPECT_GT(sides[0], 0);
        EXPECT_GT(sides[1], 0);
        kb_sound_stop();
    }
}

// The master volume is the game's adjustment 3; a value with bit 31 set counts as 0.
TEST_F(Speakers, MasterVolumeFromTheGamesVolumeAdjustment)
{
    write_bank(games / "Snow" / "ttestw.bnk", {8});
    for (auto [stored, master] : {std::pair<uint32_t, int>{200, 200}, {0, 0}, {0x80000010u, 0}}) {
        SCOPED_TRACE(stored);
        set_game_adjustment(3, stored, &game());
        kb_sound_start();
        EXPECT_EQ(dsound_get_master_volume(), master);
        kb_sound_stop();
    }
}

// The menu items: the title and prompts, and the library shut down when each returns (its
// commands refused); "Return" stops the sound and goes back.
TEST_F(Speakers, MenuItemsShowTheirPromptsAndStopTheSound)
{
    write_bank(games / "Snow" / "ttestw.bnk", {0, 2, 3, 6, 8});
    const struct {
        diag_action_t action;
        const char *prompt;
    } cases[] = {{speaker_right_test, "Press ANY Button to Test Speaker"},
                 {speaker_left_test, "Press ANY Button to Test Speaker"},
                 {speaker_100hz_test, "Press ANY Button to Play 100Hz Tone"},
                 {speaker_1khz_test, "Press ANY Button to Play 1kHz Tone"},
                 {speaker_tune_test, "Press ANY Button to Play a Tune"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prompt);
        size_t from = log_lines();
        EXPECT_EQ(act("RETURN RETURN", c.action, nullptr), 0);
        std::vector<std::string> shown = screen(from);
        for (const char *text : {"window: SPEAKER TEST", c.prompt, "Press ANY Button to Exit"})
            EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                                   [&](const std::string &line) { return line.find(text) != std::string::npos; }),
                      shown.end())
                << text;
        EXPECT_EQ(audio_thunk_LoadBank("ttestw"), 1);
    }
    kb_sound_start();
    EXPECT_EQ(speaker_return(nullptr), 1);
    EXPECT_EQ(audio_thunk_LoadBank("ttestw"), 1);
    EXPECT_EQ(act("", speaker_burnin, reinterpret_cast<void *>(2000)), 0);
    EXPECT_EQ(audio_thunk_LoadBank("ttestw"), 1);
}

// ---- link

// The link network in this process: the plug-in is link 1; the other cabinets are heartbeats
// that come every 10 ms from `from` until `until` (virtual ms since the test's start), plus
// any datagrams a test queues.
struct peer_t {
    int index;
    double from, until;
    double next;
};
std::vector<peer_t> peers;
std::deque<std::vector<uint8_t>> queued;
std::vector<std::vector<uint8_t>> sent_datagrams;
double medium_start;

std::vector<uint8_t> heartbeat(int index)
{
    std::vector<uint8_t> d(NET_HEADER_SIZE);
    NetHeader h{0, 0, (uint16_t)index, 0xFFFF, 0, 0xA9FE0001u + (uint32_t)index};
    net_datagram_build(d.data(), h, nullptr, 0);
    return d;
}

int medium_open(uint32_t *address)
{
    *address = 0xA9FE0001;
    return 1;
}
int medium_send(const uint8_t *bytes, int length)
{
    sent_datagrams.emplace_back(bytes, bytes + length);
    return NET_SENT;
}
int medium_receive(uint8_t *buffer, int size, int *truncated)
{
    double now = os_clock_now_ms() - medium_start;
    for (peer_t &p : peers)
        if (now >= p.next && now >= p.from && now < p.until) {
            queued.push_back(heartbeat(p.index));
            p.next = now + 10;
        }
    if (queued.empty())
        return NET_NOTHING;
    std::vector<uint8_t> d = std::move(queued.front());
    queued.pop_front();
    int n = std::min(size, (int)d.size());
    memcpy(buffer, d.data(), (size_t)n);
    *truncated = (int)d.size() > size;
    return n;
}
void medium_wait(int) {}
void medium_close() {}
const net_transport_t MEDIUM = {medium_open, medium_send, medium_receive, medium_wait, medium_close};

struct Link : Kelbrin {
    void SetUp() override
    {
        Kelbrin::SetUp();
        peers.clear();
        queued.clear();
        sent_datagrams.clear();
        kb_link_set_transport(&MEDIUM);
        add_game("Snow");
        start_served();
        medium_start = os_clock_now_ms();
    }
    void TearDown() override
    {
        kb_link_set_transport(nullptr);
        Kelbrin::TearDown();
    }
    static bool shows(const std::vector<std::string> &shown, const std::string &text)
    {
        return std::any_of(shown.begin(), shown.end(),
                           [&](const std::string &line) { return line.find(text) != std::string::npos; });
    }
};

// Link 2 heard all along is alive; link 3 that stops turns lost 125 ticks (1 s) after its last
// heartbeat; link 4 never heard stays so. The screen as the operator sees it.
TEST_F(Link, StatesOfTheOtherCabinets)
{
    set_game_adjustment(62, 1, &game());
    const struct {
        int ms;
        int third;
    } cases[] = {{1400, KB_LINK_ALIVE}, {1600, KB_LINK_LOST}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ms);
        medium_start = os_clock_now_ms();
        peers = {{1, 0, 1e9, 0}, {2, 0, 500, 0}};
        EXPECT_EQ(act("", link_burnin, reinterpret_cast<void *>(c.ms)), 0);
        EXPECT_EQ(kb_link_state(0), KB_LINK_THIS_GAME);
        EXPECT_EQ(kb_link_state(1), KB_LINK_ALIVE);
        EXPECT_NEAR(kb_link_count(1), c.ms / 10, 2);
        EXPECT_EQ(kb_link_state(2), c.third);
        EXPECT_EQ(kb_link_count(2), 50);
        EXPECT_EQ(kb_link_state(3), KB_LINK_NEVER);
        EXPECT_EQ(kb_link_count(3), 0);
    }
    // Its own heartbeats: about one each 8 ms, an empty packet of kind -1 from index 0.
    kb_link_counters_t counts = kb_link_counts();
    EXPECT_NEAR(counts.ticks, 1600 / 8, 2);
    EXPECT_EQ(counts.send_errors, 0);
    ASSERT_FALSE(sent_datagrams.empty());
    EXPECT_EQ(sent_datagrams.back(), heartbeat(0));
}

// Two links alive and one lost, as the screen shows them.
TEST_F(Link, ScreenOfAliveAndLostLinks)
{
    set_game_adjustment(62, 2, &game());
    peers = {{0, 0, 1e9, 0}, {2, 0, 1e9, 0}, {3, 0, 300, 0}};
    script("ms 2500 grab link\n");
    EXPECT_EQ(act("", link_burnin, reinterpret_cast<void *>(3000)), 0);
    diag_expect_golden(grabs / "link.png", "link_alive_lost");
    std::vector<std::string> shown = screen();
    EXPECT_TRUE(shows(shown, "Linking System Burn-in Test"));
    EXPECT_TRUE(shows(shown, "* LINK 2:"));
    EXPECT_TRUE(shows(shown, "THIS GAME"));
    EXPECT_TRUE(shows(shown, "      30 PACKETS"));  // link 4's 30 heartbeats before it stopped
}

// Link numbers outside 1-7 leave the network down and the screen says so.
TEST_F(Link, LinkNumberNotSetShowsTheNetworkDown)
{
    for (uint32_t number : {0u, 8u}) {
        SCOPED_TRACE(number);
        set_game_adjustment(62, number, &game());
        size_t from = log_lines();
        EXPECT_EQ(act("", link_burnin, reinterpret_cast<void *>(100)), 0);
        std::vector<std::string> shown = screen(from);
        EXPECT_TRUE(shows(shown, "NETWORK NOT INITIALIZED"));
        EXPECT_TRUE(shows(shown, "MAKE SURE LINK NUMBER IS SET"));
        EXPECT_TRUE(sent_datagrams.empty());
    }
}

// Datagrams that are too short or too long, fail their check value, lie about their length or
// name a link index above 7 are counted as errors and change no link.
TEST_F(Link, BadDatagramsAreCountedErrors)
{
    set_game_adjustment(62, 1, &game());
    std::vector<uint8_t> good = heartbeat(1), bad_check = good, long_one(512), lying(NET_HEADER_SIZE + 4);
    bad_check[0] ^= 1;
    NetHeader h{0, 0, 1, 0xFFFF, 0, 0};
    net_datagram_build(long_one.data(), h, std::vector<uint8_t>(498).data(), 498);
    net_datagram_build(lying.data(), h, "abcd", 4);
    lying[8] = 2;  // says 2 payload bytes
    uint16_t sum = (uint16_t)misc_checksum(lying.data() + 2, (int)lying.size() - 2);
    memcpy(lying.data(), &sum, 2);
    std::vector<uint8_t> index8(NET_HEADER_SIZE);
    net_datagram_build(index8.data(), NetHeader{0, 0, 8, 0xFFFF, 0, 0}, nullptr, 0);
    queued = {std::vector<uint8_t>(good.begin(), good.end() - 1), long_one, bad_check, lying, index8, good};
    EXPECT_EQ(act("", link_burnin, reinterpret_cast<void *>(100)), 0);
    kb_link_counters_t counts = kb_link_counts();
    EXPECT_EQ(counts.receives, 6);
    EXPECT_EQ(counts.receive_errors, 5);
    EXPECT_EQ(kb_link_count(1), 1);
    for (int i = 2; i < 8; i++)
        EXPECT_EQ(kb_link_count(i), 0);
}

// ---- the all-systems burn-in

// Each stage runs from the burn-in's worker for its time; Abort stops that worker.
struct AllBurnin : Link {
    void SetUp() override
    {
        Link::SetUp();
        snd_choose_output("null");
        winzem2_use_manual_ticks(true);
        set_game_adjustment(62, 1, &game());
    }
    void TearDown() override
    {
        kb_sound_stop();
        winzem2_use_manual_ticks(false);
        snd_choose_output(nullptr);
        Link::TearDown();
    }
};

diag_action_t stage_burnin;
intptr_t stage_ms;
int64_t stage_ended;
std::atomic<bool> stage_begun;
int stage_pass()
{
    stage_begun = true;
    stage_burnin(reinterpret_cast<void *>(stage_ms));
    os_query_counter(&stage_ended);
    return -1;
}
kb_worker_t all_worker{stage_pass, {}, {}, false, 0, false};
void press_abort(void *) { all_worker.stop = true; }

// Abort pressed 1.5 s into any stage: the stage's pause ends at once, and the menu is back
// well within a second.
TEST_F(AllBurnin, AbortEndsTheStageWithinASecond)
{
    const struct {
        const char *stage;
        diag_action_t burnin;
        intptr_t ms;
    } stages[] = {{"Linking", link_burnin, 20000}, {"Steering Wheel", controller_burnin, 12000},
                  {"Seat Shaker", shaker_burnin, 11000}, {"Blower", blower_burnin, 11000},
                  {"Lamps", lamp_burnin, 10000}, {"Speakers", speaker_burnin, 10000}};
    for (const auto &s : stages) {
        SCOPED_TRACE(s.stage);
        stage_burnin = s.burnin;
        stage_ms = s.ms;
        stage_ended = 0;
        int64_t abort_at = now() + os_ms_to_ticks(1500);
        os_clock_at(abort_at, press_abort, nullptr);
        kb_worker_start(&all_worker);
        kb_sleep(25000);
        kb_worker_stop(&all_worker);
        EXPECT_GE(stage_ended, abort_at);
        EXPECT_LT(stage_ended - abort_at, os_ms_to_ticks(1000));
    }
}

// On the real counter the stage runs on the worker's own thread, and its pause still sees Abort:
// the stage is back at once, not after its 20 s (the bound leaves a loaded machine room).
TEST_F(AllBurnin, AbortOnTheRealCounterEndsTheStageOnItsThread)
{
    os_clock_use_real();
    stage_burnin = link_burnin;
    stage_ms = 20000;
    stage_begun = false;
    kb_worker_start(&all_worker);
    while (!stage_begun)
        std::this_thread::yield();
    const int64_t abort_at = now();
    kb_worker_stop(&all_worker);
    EXPECT_LT(now() - abort_at, os_ms_to_ticks(5000));
    os_clock_use_virtual();
}

// ---- two cabinets on a real link network

// The texts a diagnostics run drew ("text window X,Y ALIGN fg=RRGGBB ... \"TEXT\""): each
// text with its colour, in drawing order.
std::vector<std::pair<std::string, std::string>> drawn_texts(const fs::path &log)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        size_t fg = line.find(" fg="), quote = line.find('"');
        if (line.rfind("text window", 0) == 0 && fg != std::string::npos && quote != std::string::npos)
            out.push_back({line.substr(quote + 1, line.size() - quote - 2), line.substr(fg + 4, 6)});
    }
    return out;
}

// Two sample cabinets in network namespaces on one bridge: each operator sets the link number
// (1 and 2) in the adjustments, then runs the link burn-in (5 s). Each screen shows its own
// link as this game and, while the other one is heard, that one alive (the title's colour) with
// a growing count. However long each start takes on a busy machine, the two burn-ins start
// together: each node waits, its link up, for the other's (a semaphore each, named after the
// test's process). Still the one that ends last may see the other go quiet and lost before its
// end, so its last screen says nothing.
TEST(LinkSockets, TwoCabinetsSeeEachOtherAlive)
{
    Namespaces ns;
    NETNS_NEED(ns.make_bridge());
    char pattern[] = "/tmp/kblinkXXXXXX";
    fs::path dir = mkdtemp(pattern);
    ASSERT_TRUE(testlib_sample_cabinet(test_mkdata, dir / "c0"));  // run outside CTest: mkdata once, not twice
    fs::copy(dir / "c0", dir / "c1", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::string meet_prefix = "/kblink" + std::to_string(getpid()) + "_";
    const std::string meet[] = {meet_prefix + "0", meet_prefix + "1"};
    std::vector<std::string> spaces, args;
    for (int n = 0; n < 2; n++) {
        fs::path root = dir / ("c" + std::to_string(n));
        spaces.push_back(ns.cabinet(n, "169.254.40." + std::to_string(n + 1) + "/16"));
        NETNS_NEED(!spaces.back().empty());
        // Adjustments, GAME LINK NUMBER (the fifth), the number, the result; Back (round the
        // top); Diagnostics; Burn-in Tests (the tenth); Linking.
        std::string keys = "DOWN DOWN RETURN DOWN DOWN DOWN DOWN RETURN";
        for (int i = 0; i <= n; i++)
            keys += " DOWN";
        keys += " RETURN RETURN UP UP UP UP UP RETURN DOWN RETURN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN RETURN "
                "RETURN";
        args.push_back(root.string() + " " + (dir / ("drawn" + std::to_string(n))).string() + " '" + keys + "' " +
                       meet[n] + " " + meet[1 - n]);
    }
    EXPECT_EQ(netns_run_nodes(test_kblink_node, spaces, args), (std::vector<std::string>{"exit 0", "exit 0"}));
    for (const std::string &name : meet)
        sem_unlink(name.c_str());
    for (int n = 0; n < 2; n++) {
        SCOPED_TRACE(n);
        auto texts = drawn_texts(dir / ("drawn" + std::to_string(n)));
        std::string own = "* LINK " + std::to_string(n + 1) + ":        ";
        std::string other = "LINK " + std::to_string(2 - n) + ":        ";
        std::string title_color;
        std::vector<int> alive_counts;  // the other link's count on each screen that shows it alive
        bool own_shown = false;
        for (size_t i = 0; i + 1 < texts.size(); i++) {
            if (texts[i].first == "Linking System Burn-in Test")
                title_color = texts[i].second;
            own_shown = own_shown || (texts[i].first == own && texts[i + 1].first == "THIS GAME");
            if (texts[i].first == other && texts[i + 1].first.find(" PACKETS") != std::string::npos &&
                !title_color.empty() && texts[i].second == title_color)
                alive_counts.push_back(std::stoi(texts[i + 1].first));
        }
        EXPECT_TRUE(own_shown);
        ASSERT_GE(alive_counts.size(), 2u) << "the other link is not shown alive";
        EXPECT_GT(alive_counts.front(), 0);
        EXPECT_GT(alive_counts.back(), alive_counts.front()) << "the other link's count does not grow";
    }
    if (!testing::Test::HasFailure())
        fs::remove_all(dir);
}

}  // namespace
