// The switch test, the monitor patterns and the volume levels on button scripts.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "diag/diagmon.h"
#include "diag/diagswitch.h"
#include "diag/diagvol.h"
#include "diagtest_buttons.h"
#include "iolib/vboard.h"
#include "os/osclock.h"
#include "os/ospng.h"

namespace {

namespace fs = std::filesystem;

struct DiagScreens : DiagButtons {
    void SetUp() override
    {
        DiagButtons::SetUp();
        add_game("Snow");
        start_served();
        diag_control.volume_info = {"ttest.bnk", 0, 3, 2};  // what the plug-in will give
    }
    // The draw log's texts on the window from `from` on, with their colours.
    static std::vector<std::string> texts(size_t from)
    {
        std::istringstream log(gui_draw_log());
        std::string line;
        std::vector<std::string> shown;
        for (size_t n = 0; std::getline(log, line); n++)
            if (n >= from && line.rfind("text window", 0) == 0) {
                size_t fg = line.find("fg=");
                shown.push_back(line.substr(line.find('"')) + " " + line.substr(fg, 9));
            }
        return shown;
    }
    static size_t log_lines()
    {
        std::string log = gui_draw_log();
        return (size_t)std::count(log.begin(), log.end(), '\n');
    }
    static bool has(const std::vector<std::string> &v, const std::string &s)
    {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
    struct png_t {
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        uint32_t at(int x, int y) const
        {
            const uint8_t *p = &rgb[((size_t)y * w + x) * 3];
            return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
        }
    };
    png_t grabbed(const std::string &name)
    {
        png_t png;
        EXPECT_TRUE(os_png_read((grabs / (name + ".png")).string(), &png.rgb, &png.w, &png.h)) << name;
        return png;
    }
    static int64_t now()
    {
        int64_t ticks = 0;
        os_query_counter(&ticks);
        return ticks;
    }
};

constexpr const char *GREEN = "fg=00FF00", *RED = "fg=0000FF";

// The first painting draws every label; then only what changed. VOL- alone does not leave;
// with VOL+ it does, and the menu comes back only once both are let go.
TEST_F(DiagScreens, SwitchTestDrawsWhatChanged)
{
    script("ms 100 press p9\n"   // player 2's DOWN: the high byte of the players 1-2 word
           "ms 200 press dc1\n"  // player 2's Start
           "ms 300 grab held\n"
           "ms 400 release p9\n"
           "ms 500 press dc5\n"  // VOL- alone
           "ms 700 press dc6\n"  // and VOL+: the test leaves
           "ms 800 release dc5\n"
           "ms 900 release dc6\n");
    size_t start = log_lines();
    int64_t began = now();
    EXPECT_EQ(act("", run_switch_test, nullptr), 0);
    // Left only after both were let go: at 900 ms, on the 1 ms polls that follow the 20 ms scans.
    EXPECT_EQ(now() - began, os_ms_to_ticks(900));
    EXPECT_EQ(disable_switch_messages.load(), 0u);

    // Title and prompt, four panels of a name and 13 labels, the coin door's nine.
    constexpr size_t FIRST = 2 + 4 * 14 + 9;
    std::vector<std::string> all = texts(start);
    ASSERT_GE(all.size(), FIRST);
    std::vector<std::string> first(all.begin(), all.begin() + FIRST);
    EXPECT_EQ(first[0], "\"Switch Test\" fg=00FF00");
    EXPECT_EQ(first[1], "\"Press Volume - AND Volume + to Exit\" fg=FFFFFF");
    EXPECT_EQ(first[2], "\"Player 1\" fg=FF0000");  // blue
    EXPECT_TRUE(has(first, "\"Player 3\" fg=0000FF"));  // red
    for (const char *label : {"UP", "DOWN", "LEFT", "RIGHT", "A", "D", "Start"})
        EXPECT_EQ(std::count(first.begin(), first.end(), "\"" + std::string(label) + "\" " + RED), 4) << label;
    EXPECT_EQ(std::count(first.begin(), first.end(), "\"24\" fg=FFFFFF"), 4);  // the 49-way in the middle
    EXPECT_EQ(std::count(first.begin(), first.end(), "\"ADC 2: 0000\" fg=FFFFFF"), 4);
    EXPECT_EQ(first.back(), "\"BILL\" " + std::string(RED));
    std::vector<std::string> changes(all.begin() + FIRST, all.end());
    EXPECT_EQ(changes, (std::vector<std::string>{"\"DOWN\" " + std::string(GREEN), "\"Start\" " + std::string(GREEN),
                                                 "\"DOWN\" " + std::string(RED), "\"VOL-\" " + std::string(GREEN)}));
    diag_expect_golden(grabs / "held.png", "switch_test");
    EXPECT_EQ(switch_element_bits[2], 3);  // RIGHT is switch bit 3, LEFT bit 2
    EXPECT_EQ(switch_element_bits[3], 2);
}

struct Pattern {
    const char *what;
    diag_action_t action;
    int brush;  // for a solid screen
    uint32_t rgb;
};

// Each pattern waits for ENTER held before it to be let go, then stays until a press ends it.
TEST_F(DiagScreens, PatternsFillTheWindow)
{
    const Pattern solids[] = {{"red", show_solid_screen, 1, 0xFF0000},      {"green", show_solid_screen, 2, 0x00FF00},
                              {"blue", show_solid_screen, 3, 0x0000FF},     {"white", show_solid_screen, 7, 0xFFFFFF},
                              {"50% grey", show_solid_screen, 8, 0xC0C0C0}, {"25% grey", show_solid_screen, 9, 0x808080},
                              {"black", show_solid_screen, 0, 0x000000}};
    for (const Pattern &p : solids) {
        SCOPED_TRACE(p.what);
        script("ms 50 release dc7\nms 100 grab shown\nms 150 press dc4\nms 170 release dc4\n");
        vboard_press(39);  // ENTER held as the pattern starts
        int64_t began = now();
        EXPECT_EQ(act("", p.action, (void *)(uintptr_t)diag_control.brushes[p.brush]), 0);
        EXPECT_GE(now() - began, os_ms_to_ticks(170));
        png_t png = grabbed("shown");
        for (auto [x, y] : {std::pair{0, 0}, {639, 479}, {320, 240}})
            EXPECT_EQ(png.at(x, y), p.rgb) << x << "," << y;
    }
}

TEST_F(DiagScreens, ColourBarsAndCrossHatch)
{
    script("ms 10 grab bars\nms 20 press dc4\nms 30 release dc4\n");
    act("", show_color_bars, nullptr);
    png_t bars = grabbed("bars");
    const uint32_t order[] = {0x00FF00, 0x0000FF, 0xFF0000, 0x000000, 0xFFFFFF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(bars.at(80 * i, 100), order[i]) << i;
        EXPECT_EQ(bars.at(80 * i + 79, 479), order[i]) << i;
    }
    diag_expect_golden(grabs / "bars.png", "color_bars");

    script("ms 10 grab hatch\nms 20 press dc7\nms 30 release dc7\n");
    act("", show_cross_hatch, nullptr);
    png_t hatch = grabbed("hatch");
    const int xs[] = {0, 91, 182, 273, 364, 455, 546, 639}, ys[] = {0, 68, 136, 204, 272, 340, 408, 479};
    for (int x : xs)
        EXPECT_EQ(hatch.at(x, 20), 0xFFFFFFu) << x;
    for (int y : ys)
        EXPECT_EQ(hatch.at(20, y), 0xFFFFFFu) << y;
    EXPECT_EQ(hatch.at(92, 20), 0u);
    int dots = 0;
    for (int x = 45; x < 640; x += 91)
        for (int y = 34; y < 480; y += 68)
            dots += hatch.at(x, y) == 0xFFFFFFu && hatch.at(x + 1, y) == 0 && hatch.at(x, y + 1) == 0;
    EXPECT_EQ(dots, 49);
    diag_expect_golden(grabs / "hatch.png", "cross_hatch");
}

// The window's Return leaves a pattern as ENTER does; the keys typed on it are dropped, not
// replayed on the menu after it.
TEST_F(DiagScreens, ReturnLeavesAPatternAndNoKeyIsLeftForTheMenu)
{
    static uint32_t window_thread;
    window_thread = gui_thread_id();
    vboard_set_key_sink([](int key) { gui_post_thread_message(window_thread, WM_KEYDOWN, (uintptr_t)key, 0); });
    // Down, Escape, Return typed on the pattern; CREDIT should Return not end it.
    script("ms 50 key 40\nms 60 key 27\nms 70 key 13\nms 300 press dc4\nms 320 release dc4\n");
    int64_t began = now();
    EXPECT_EQ(show_color_bars(nullptr), 0);
    vboard_set_key_sink(nullptr);
    EXPECT_LT(now() - began, os_ms_to_ticks(300));
    gui_msg_t msg;
    EXPECT_FALSE(gui_peek_message(&msg, WM_KEYDOWN, WM_KEYDOWN, false));
}

// Widths the window does not have, from the draw log: the bars leave w % 8 at the right.
TEST_F(DiagScreens, PatternsAtOtherWidths)
{
    struct Case {
        int w;
        const char *last_bar, *last_vertical;
    } cases[] = {
        {640, "fill window 560,0-640,480", "line window 639,0-639,480"},
        {641, "fill window 560,0-640,480", "line window 640,0-640,480"},
        {1021, "fill window 889,0-1016,480", "line window 1020,0-1020,480"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        gui_draw_log_enable(true);
        gui_hdc_t hdc = gui_get_dc(diag_control.hwnd);
        draw_color_bars(hdc, c.w, 480);
        draw_cross_hatch(hdc, c.w, 480);
        gui_release_dc(diag_control.hwnd, hdc);
        std::string log = gui_draw_log();
        EXPECT_NE(log.find(std::string(c.last_bar) + " color=FF00FF\n"), std::string::npos) << log.substr(0, 400);
        EXPECT_NE(log.find(c.last_vertical), std::string::npos);
        size_t lines = 0, pixels = 0;
        for (size_t at = 0; (at = log.find("line window", at)) != std::string::npos; at++)
            lines++;
        for (size_t at = 0; (at = log.find("pixel window", at)) != std::string::npos; at++)
            pixels++;
        EXPECT_EQ(lines, 16u);
        EXPECT_EQ(pixels, 49u);
    }
}

// VOL+ held from 0: one step a round of 16 ms up to 255 and no further, each step stored at
// once; VOL- at 0 stores nothing; ENTER leaves.
TEST_F(DiagScreens, VolumeStepsWhileAButtonIsHeld)
{
    ASSERT_EQ(diag_control.volume_info.game_volume_adjustment, 3);
    ASSERT_EQ(diag_control.volume_info.attract_volume_adjustment, 2);
    set_game_adjustment(3, 0, &game());
    game().dirty = 0;
    static std::vector<uint32_t> seen;
    seen.clear();
    int64_t t0 = now();
    for (int round : {100, 255, 300})
        os_clock_at(t0 + os_ms_to_ticks(16 * round + 8), [](void *) { seen.push_back(get_game_adjustment(3, &game())); },
                    nullptr);
    script("ms 10 press dc6\nms 5000 release dc6\nms 5010 press dc7\nms 5050 release dc7\n");
    EXPECT_EQ(act("", set_volume_level, nullptr), 0);
    EXPECT_EQ(seen, (std::vector<uint32_t>{100, 255, 255}));
    EXPECT_EQ(get_game_adjustment(3, &game()), 255u);
    EXPECT_EQ(game().dirty, 1u);
    EXPECT_EQ(disable_switch_messages.load(), 0u);

    set_game_adjustment(2, 0, &game());
    game().dirty = 0;
    script("ms 10 press dc5\nms 500 press dc7\nms 540 release dc7\nms 550 release dc5\n");
    act("", set_volume_level, (void *)1);
    EXPECT_EQ(get_game_adjustment(2, &game()), 0u);
    EXPECT_EQ(game().dirty, 0u);
    EXPECT_EQ(last_window_text(), "Press ENTER to Set");
}

// The low 8 bits are shown and stepped; the first step stores the plain value.
TEST_F(DiagScreens, VolumeTakesTheLowEightBits)
{
    set_game_adjustment(2, 0x1234A7, &game());
    script("ms 10 press dc6\nms 20 release dc6\nms 40 grab volume\nms 50 press dc7\nms 90 release dc7\n");
    size_t start = log_lines();
    act("", set_volume_level, (void *)1);
    EXPECT_EQ(get_game_adjustment(2, &game()), 168u);
    std::string log = gui_draw_log();
    EXPECT_NE(log.find("fill window 32,228-" + std::to_string(32 + (int)(167 * 0.9 * 640 / 255)) + ",252"), std::string::npos);
    EXPECT_TRUE(has(texts(start), "\"Attract Mode Volume Level\" fg=00FF00"));
    diag_expect_golden(grabs / "volume.png", "volume");
    EXPECT_EQ(volume_bar(0, 640, 480).right, 32);
    EXPECT_EQ(volume_bar(128, 640, 480).right, 32 + 289);
    EXPECT_EQ(volume_bar(255, 640, 480).right, 32 + 576);
}

}  // namespace
