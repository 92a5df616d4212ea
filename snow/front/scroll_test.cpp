// The text scroller on a recording graphics library: the lines in order at a constant pitch,
// their colours, the end of the text, the drain and the stop, the colour modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "flow_test_support.h"
#include "mainlib.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "scroll.h"
#include "timer.h"

namespace
{
constexpr int TEXT_ID = 1211;
constexpr int PASSES = 3000;

struct Scroll : testing::Test {
    FlowFolder folder;
    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(true);
        vemko_set_game_folder(folder.game.c_str());
        timer_init();
        pexa_fake_install();
        screen_height = 480;
    }
    void TearDown() override
    {
        scroll_stop(nullptr);
        vemko_reset();
    }
    void text(const std::string &name, const std::string &bytes)
    {
        std::ofstream(folder.game / name, std::ios::binary) << bytes;
    }
    static std::vector<pexa_string_t *> lines()
    {
        std::vector<pexa_string_t *> out;
        for (pexa_string_t *s = pexa_fake_strings(); s; s = s->next)
            if (s->id == TEXT_ID)
                out.insert(out.begin(), s); // oldest first
        return out;
    }
    static bool running() { return existp(SCROLL_LINE_CLASS, 0xFFFF) != 0; }

    struct shown_t {
        std::vector<std::string> texts;
        std::vector<uint32_t> colors;
        bool fonts_ok = true;
    };
    // Every line as it comes on: its text and colour, in the order they show.
    static shown_t run_to_drain()
    {
        shown_t shown;
        std::map<pexa_string_t *, std::string> seen;
        for (int n = 0; n < PASSES && (n < 2 || running()); n++) {
            vemko_step(1);
            for (pexa_string_t *s : lines())
                if (seen.count(s) == 0 || seen[s] != s->text) {
                    seen[s] = s->text;
                    shown.texts.push_back(s->text);
                    shown.colors.push_back(s->color);
                    shown.fonts_ok = shown.fonts_ok && s->font == pexa_get_font(SCROLL_STYLE_FONT);
                }
        }
        return shown;
    }
};

// The text files of the edge cases, each run to its end: lines in order, nothing shown past the
// first empty line, long lines cut, no string left behind.
TEST_F(Scroll, TextsRunInOrderAndDrain)
{
    const std::string long_line(200, 'x');
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> shown;
    } cases[] = {
        {"LF", "A\nB\n", {"A", "B"}},
        {"blank middle LF", "A\n\nB\n", {"A"}},
        {"CR LF", "A\r\n\r\nB\r\n", {"A ", " ", "B "}},
        {"empty", "", {}},
        {"empty first line", "\nA\n", {}},
        {"no final LF", "A\nB", {"A", "B"}},
        {"long line", long_line + "\nB\n", {std::string(SCROLL_LINE_MAX, 'x'), "B"}},
        {"NUL inside", std::string("A\0B\nC\n", 6), {"A", "B", "C"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        text("t.TXT", c.bytes);
        scroll_t *s = scroll_start("t");
        ASSERT_NE(s, nullptr);
        shown_t shown = run_to_drain();
        EXPECT_EQ(shown.texts, c.shown);
        EXPECT_FALSE(running());
        EXPECT_TRUE(lines().empty());
        EXPECT_TRUE(existp(SCROLL_SFX_CLASS, 0xFFFF)); // runs on with nothing to show
        pexa_fake.calls.clear();
        scroll_stop(s);
        EXPECT_EQ(pexa_fake.calls, (std::vector<std::string>{"delete strings 1211 -1"}));
        EXPECT_FALSE(existp(SCROLL_CLASS, 0xFFFF) || existp(SCROLL_SFX_CLASS, 0xFFFF));
    }
}

// More lines than the screen holds: each line that leaves the top comes back below the lowest
// with the next line, so the text runs in order at one pitch; capitals white, the rest yellow.
TEST_F(Scroll, ALongTextKeepsItsPitchAndColours)
{
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; i < 60; i++) {
        const char *starts[5] = {"Line ", "line ", "1ine ", " ine ", "-ine "};
        std::string line = starts[i % 5] + std::to_string(i);
        bytes += line + "\r\n";
        expected.push_back(line + " ");
    }
    text("Credits.txt", bytes); // found without regard to case
    scroll_t *s = scroll_start("credits");
    ASSERT_NE(s, nullptr);
    s->spacing = 12;
    s->speed = 2;
    vemko_step(2);
    std::vector<pexa_string_t *> first = lines();
    const int pitch = pexa_fake.font_height + 12, n = static_cast<int>(480 / pitch + 1.0);
    ASSERT_EQ(static_cast<int>(first.size()), n);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(first[i]->y, -13 - i * pitch + 2) << i; // one step up
    shown_t shown = run_to_drain();
    EXPECT_EQ(shown.texts, expected);
    EXPECT_TRUE(shown.fonts_ok);
    for (size_t i = 0; i < shown.colors.size(); i++)
        EXPECT_EQ(shown.colors[i], i % 5 == 0 ? 0xFFFFFFFFu : 0xFFFFFF00u) << i;
    scroll_stop(s);
}

// Names: 15 characters fit the field, 16 do not; a folder is not a text; nothing starts.
TEST_F(Scroll, NamesThatCannotBeRead)
{
    text("abcdefghijklmno.TXT", "A\n");
    text("abcdefghijklmnop.TXT", "A\n");
    std::filesystem::create_directory(folder.game / "dir.TXT");
    char *loaded = load_text("abcdefghijklmno");
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded, "A");
    std::free(loaded);
    for (const char *name : {"abcdefghijklmnop", "dir", "missing"}) {
        EXPECT_EQ(scroll_start(name), nullptr) << name;
        EXPECT_FALSE(existp(SCROLL_CLASS, 0xFFFF)) << name;
    }
}

// The phase walks 0, 10 .. and reflects at 255 and at 0.
TEST_F(Scroll, PhaseReflects)
{
    scroll_t s;
    scroll_init(&s);
    s.phase = 0;
    std::vector<int32_t> phases;
    for (int i = 0; i < 54; i++) {
        scroll_step_phase(&s);
        phases.push_back(s.phase);
    }
    EXPECT_EQ(std::vector<int32_t>(phases.begin() + 22, phases.begin() + 28),
              (std::vector<int32_t>{230, 240, 250, 250, 240, 230}));
    EXPECT_EQ(std::vector<int32_t>(phases.begin() + 47, phases.begin() + 53),
              (std::vector<int32_t>{30, 20, 10, 0, 10, 20}));
}

// Colour modes: 1 draws three components from the seeded generator and colours every line
// alike; 2 shades each line by its phase.
TEST_F(Scroll, ColourModes)
{
    scroll_t s;
    scroll_init(&s);
    s.color_mode = 1;
    os_srand(7);
    int32_t r = os_rand() % 255, g = os_rand() % 255, b = os_rand() % 255;
    os_srand(7);
    scroll_setup_color_mode(&s);
    EXPECT_EQ(std::vector<int32_t>({s.red, s.green, s.blue, s.red_step, s.green_step, s.blue_step}),
              std::vector<int32_t>({r, g, b, 4, -2, 2}));
    s.color_mode = 2;
    scroll_setup_color_mode(&s);
    EXPECT_EQ(std::vector<int32_t>({s.red, s.green, s.blue, s.red_step, s.green_step, s.blue_step}),
              std::vector<int32_t>({80, 0, 150, -5, 5, -5}));
    pexa_string_t line{};
    line.color = 0xFF123456;
    EXPECT_EQ(scroll_line_color(&s, &line, 200), 0xFF000000u + ((510u - 280u) << 16) + (200u << 8) + (510u - 350u));
    s.color_mode = 0;
    EXPECT_EQ(scroll_line_color(&s, &line, 200), 0xFF123456u);

    text("t.TXT", "Abc\nabc\nAbc\n");
    scroll_t *running_scroller = scroll_start("t");
    ASSERT_NE(running_scroller, nullptr);
    running_scroller->color_mode = 1;
    for (int n = 0; n < 20; n++) {
        vemko_step(1);
        std::vector<pexa_string_t *> l = lines();
        if (n > 2) {
            ASSERT_EQ(l.size(), 3u);
            for (pexa_string_t *p : l)
                EXPECT_EQ(p->color, running_scroller->cycle_color) << n;
        }
    }
    scroll_stop(running_scroller);
}
} // namespace
