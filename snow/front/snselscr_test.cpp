// The two select screens on the graphics library (headless, step mode) with the sample images
// and a recorded carousel: choices and their lockouts, the lines they show, the end and its
// tear-down; and the phase's end after a select skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "control.h"
#include "iolib/vboard.h"
#include "mkselhud.h"
#include "os/osclock.h"
#include "snhud_test_support.h"
#include "snlink.h"
#include "snlink_medium.h"
#include "snselect.h"
#include "snselsld.h"
#include "snseltrk.h"
#include "snsldhud.h"
#include "timer.h"
#include "window_keys_test_support.h"

namespace
{
constexpr uint32_t POWER_ON_MS = 90000;
bool done;
void sled_screen(intptr_t *)
{
    snselsld_run();
    done = true;
}
void track_screen(intptr_t *)
{
    snseltrk_run();
    done = true;
}

struct SelectScreens : RaceScreenTest {
    snselect_controls_t controls{};
    void SetUp() override
    {
        RaceScreenTest::SetUp();
        timer_init(); // the game's clock on the passes' virtual time
        timer_set_time(POWER_ON_MS); // which has run since power-on, as the game's has at its screens
        ASSERT_TRUE(pexa_load_font(&pexa_font_HT26, 8));
        ASSERT_TRUE(mkselhud_write_all(folder.game.string()));
        snselect_set_test_controls(&controls);
        sntest_set("sninterp_get_orbit_state", 2);
        done = false;
        sngame_set_game_state(GS_SELECT);
        snlink_clear_select(); // as the phase does before its screens
    }
    void TearDown() override
    {
        snsldhud_stop();
        snsldhud_unload();
        RaceScreenTest::TearDown();
    }
    // Frames until the screen ends (or the limit); what the timer line showed on the way.
    std::vector<std::string> run(int limit)
    {
        std::vector<std::string> shown;
        for (int n = 0; n < limit && !done; n++) {
            step();
            for (pexa_string_t *s : strings())
                if (shown.empty() || shown.back() != s->text)
                    if (s->y == 30 || s->y == 180)
                        shown.push_back(s->text);
        }
        return shown;
    }
    static size_t at(const std::string &call)
    {
        const auto &log = sntest_log();
        return static_cast<size_t>(std::find(log.begin(), log.end(), call) - log.begin());
    }
    static bool seen(const std::vector<std::string> &lines, const std::string &text)
    {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};
} // namespace

// Nobody touches the controls: 25 s of countdown, "SELECTED" blinks, the key under the cursor
// races with the sled shown there; the screen takes its strings and carousel down in order.
TEST_F(SelectScreens, SledScreenRunsOutAndStoresTheKey)
{
    sntest_set("sninterp_next_key", 3);
    qcreate("select", 1, sled_screen, 0, 0, 0, 0);
    const std::vector<std::string> shown = run(2000);
    ASSERT_TRUE(done);
    EXPECT_TRUE(seen(shown, "24"));
    EXPECT_TRUE(seen(shown, "00"));
    EXPECT_TRUE(seen(shown, "SELECTED"));
    EXPECT_EQ(snselect_get_local_character(), 3);
    EXPECT_EQ(snselect_get_local_sled(), 3);
    EXPECT_LT(at("sninterp_free_orbit()"), at("sninterp_unload_scene()"));
    EXPECT_LT(at("sninterp_set_select_enable(1)"), at("sninterp_free_orbit()"));
    EXPECT_TRUE(strings().empty());
    EXPECT_TRUE(sprites_named("sd_t1_a1.vrk").empty());
}

// The throttle held from before the screen chooses nothing until it has been let go.
TEST_F(SelectScreens, HeldThrottleWaitsForARelease)
{
    sntest_set("sninterp_next_key", 1);
    controls.throttle = 1.0f;
    qcreate("select", 1, sled_screen, 0, 0, 0, 0);
    run(60);
    EXPECT_FALSE(sntest_called("sninterp_set_select_enable(1)"));
    controls.throttle = 0.0f;
    run(2);
    controls.throttle = 1.0f;
    run(2);
    EXPECT_TRUE(sntest_called("sninterp_set_select_enable(1)"));
    // Alone on the link, a choice goes to the last two seconds at once.
    run(3);
    EXPECT_LE(snselect_timer_remaining(), 2000);
}

// The track screen refuses a choice in its first second (60 frames), then takes it with 1999 ms
// left and names the chooser; at the end the race track is the one chosen.
TEST_F(SelectScreens, TrackScreenLockoutAndChoice)
{
    sntest_set("sninterp_next_key", 1); // CHERNOBYL MELTDOWN
    Geolib_CreateTextureContext(); // the character select's, which this screen closes
    qcreate("select", 1, track_screen, 0, 0, 0, 0);
    run(31 + 10); // the fade in, then the screen armed
    controls.switches = 0x04;
    run(30);
    EXPECT_FALSE(sntest_called("sninterp_set_select_enable(1)"));
    controls.switches = 0;
    run(30);
    controls.switches = 0x04;
    run(1);
    EXPECT_TRUE(sntest_called("sninterp_set_select_enable(1)"));
    EXPECT_GE(snselect_timer_remaining(), 1950);
    const std::vector<std::string> shown = run(400);
    ASSERT_TRUE(done);
    EXPECT_TRUE(seen(shown, "SELECTED"));
    EXPECT_EQ(snselect_get_race_track(), 3);
    EXPECT_TRUE(sntest_called("sninterp_set_key(1.0)"));
    EXPECT_TRUE(strings().empty());
}

// Taps of the throttle key through the board, as the window's pump moves it once a frame before
// the game's pass: a press of any length made while a screen takes choices chooses at once (the
// keys' ramp reads above half only after 125 ms, which a tap may never reach); one made before,
// in the rider screen's opening, the track screen's lockout or before the screen opened, chooses
// nothing then or later.
namespace
{
struct tap_case_t {
    const char *what;
    void (*screen)(intptr_t *);
    int32_t orbit_state; // the carousel's state until the tap is over, 2 after it
    bool held_before;    // Up pressed before the screen opens and let go at the tap's time
    int wait;            // frames from the screen's start to the tap
    int held;            // frames the tap is held; 0: let go before the next frame
    bool chosen;
};
const tap_case_t tap_cases[] = {
    {"rider screen, shorter than a frame", sled_screen, 2, false, 5, 0, true},
    {"rider screen, 50 ms", sled_screen, 2, false, 5, 3, true},
    {"rider screen, 300 ms", sled_screen, 2, false, 5, 18, true},
    {"rider screen, 100 ms in the opening", sled_screen, 1, false, 5, 6, false},
    {"rider screen, held from before it opened", sled_screen, 2, true, 60, 0, false},
    {"track screen, shorter than a frame", track_screen, 2, false, 95, 0, true},
    {"track screen, 50 ms", track_screen, 2, false, 95, 3, true},
    {"track screen, 100 ms in the lockout", track_screen, 2, false, 40, 6, false},
};

void PrintTo(const tap_case_t &c, std::ostream *os) { *os << c.what; }

// The select screens driven by the window's keys.
struct WindowKeySelect : SelectScreens {
    window_keys_t keys;
    void SetUp() override
    {
        SelectScreens::SetUp();
        control_init();
        vbinput_close();
        vboard_set_analog(CONTROL_CHANNEL_STEERING, VBOARD_WHEEL_REST);
        control_set_throttle_presses(vbinput_take_throttle_presses);
        snselect_set_test_controls(nullptr);
        sntest_set("sninterp_next_key", 3);
        Geolib_CreateTextureContext(); // the character select's, which the track screen closes
    }
    void TearDown() override
    {
        control_set_throttle_presses(nullptr);
        vbinput_close();
        SelectScreens::TearDown();
    }
};
struct ThrottleKeyTaps : WindowKeySelect, testing::WithParamInterface<tap_case_t> {};

struct held_case_t {
    const char *what;
    void (*screen)(intptr_t *);
    SDL_Keycode key;
    int wait; // frames until the screen takes choices
};
const held_case_t held_cases[] = {
    {"Up into the rider screen", sled_screen, SDLK_UP, 60},
    {"start into the rider screen", sled_screen, SDLK_1, 60},
    {"Up into the track screen", track_screen, SDLK_UP, 95},
    {"start into the track screen", track_screen, SDLK_1, 95},
};
void PrintTo(const held_case_t &c, std::ostream *os) { *os << c.what; }
struct HeldKeys : WindowKeySelect, testing::WithParamInterface<held_case_t> {};

template <typename T> std::string case_name(const testing::TestParamInfo<T> &info)
{
    std::string name;
    for (const char *p = info.param.what; *p; p++)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}
} // namespace

TEST_P(ThrottleKeyTaps, ChooseOnceTheScreenTakesChoices)
{
    const tap_case_t &c = GetParam();
    sntest_set("sninterp_get_orbit_state", c.orbit_state);
    if (c.held_before) {
        keys.key(SDLK_UP, true);
        keys.frames(30);
    }
    qcreate("select", 1, c.screen, 0, 0, 0, 0);
    keys.frames(c.wait);
    if (c.held_before)
        keys.key(SDLK_UP, false);
    else
        keys.tap(SDLK_UP, c.held, 0);
    keys.frames(2);
    EXPECT_EQ(sntest_called("sninterp_set_select_enable(1)"), c.chosen) << "at once";
    sntest_set("sninterp_get_orbit_state", 2);
    keys.frames(60);
    EXPECT_EQ(sntest_called("sninterp_set_select_enable(1)"), c.chosen) << "a second on";
}
INSTANTIATE_TEST_SUITE_P(Taps, ThrottleKeyTaps, testing::ValuesIn(tap_cases), case_name<tap_case_t>);

// At 5 frames a second the track screen's fade (31 frames' time) and lockout (1 s) end some 1.5 s
// in, on the clock its time limit runs on: a tap 2 s in (10 frames) chooses. Counted in frames,
// they kept Up taps out for 18 s of its 22.
TEST_F(WindowKeySelect, TrackScreenTakesATapAfterItsFirstSecondAtFiveFramesASecond)
{
    constexpr double SLOW_MS = 200;
    auto slow_frames = [&](int n) {
        for (int i = 0; i < n; i++) {
            os_clock_advance_ms(SLOW_MS); // the pass keeps to the clock when it is ahead
            keys.frames(1, SLOW_MS);
        }
    };
    sntest_set("sninterp_get_orbit_state", 2);
    qcreate("select", 1, track_screen, 0, 0, 0, 0);
    slow_frames(10);
    keys.key(SDLK_UP, true);
    slow_frames(1);
    keys.key(SDLK_UP, false);
    slow_frames(2);
    EXPECT_TRUE(sntest_called("sninterp_set_select_enable(1)"));
}

// A key held from before a select screen opened is no choice, however long it is held there:
// only a press the screen saw begin chooses. Let go and pressed again, it chooses.
TEST_P(HeldKeys, ChooseNothingUntilPressedAgain)
{
    const held_case_t &c = GetParam();
    sntest_set("sninterp_get_orbit_state", 2);
    keys.key(c.key, true);
    keys.frames(30);
    qcreate("select", 1, c.screen, 0, 0, 0, 0);
    keys.frames(c.wait + 60);
    EXPECT_FALSE(sntest_called("sninterp_set_select_enable(1)")) << "held";
    keys.key(c.key, false);
    keys.frames(30);
    EXPECT_FALSE(sntest_called("sninterp_set_select_enable(1)")) << "let go";
    keys.tap(c.key, 6, 2);
    EXPECT_TRUE(sntest_called("sninterp_set_select_enable(1)")) << "pressed again";
}
INSTANTIATE_TEST_SUITE_P(Keys, HeldKeys, testing::ValuesIn(held_cases), case_name<held_case_t>);

// A cabinet that comes to the track screen late, when a linked cabinet's time has already run
// out, takes that time at once: it ends on the track the linked player chose, not on the "no
// track" under its own cursor, which has no name and no audits.
TEST_F(SelectScreens, LateCabinetTakesTheLinkedChoice)
{
    sntest_set("sninterp_next_key", 99); // no track under the cursor
    Geolib_CreateTextureContext();
    snlink_medium_start(3);
    const select_level_t chosen = {4, static_cast<int32_t>(timer_get_time()), 0, 6, 100, SNSELECT_LEVEL_CHOSEN, 0, 0};
    snlink_medium_receive(4, SNLINK_SELECT_LEVEL, &chosen, sizeof chosen);
    qcreate("select", 1, track_screen, 0, 0, 0, 0);
    run(100);
    EXPECT_TRUE(done);
    EXPECT_EQ(snselect_get_race_track(), 6);
    snlink_medium_stop();
}

// With select skip no loading-screen HUD is made; the end of race set-up, once or twice, stops
// nothing that was not started.
TEST_F(SelectScreens, EndAfterSkipTouchesNothing)
{
    setenv("SELECT_SKIP", "1", 1);
    snselect_reset();
    unsetenv("SELECT_SKIP");
    ASSERT_EQ(snselect_get_select_skip(), 1);
    const size_t sprites_before = sprites_named("gr_t1_a1.vrk").size();
    snselect_end();
    snselect_end();
    EXPECT_EQ(sprites_named("gr_t1_a1.vrk").size(), sprites_before);
    EXPECT_FALSE(sntest_called("sninterp_"));
}
