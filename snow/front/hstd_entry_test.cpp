// The initials entry as the state machine's high-score step runs it, driven by the controls
// sample (steering, throttle, attack) and the board's start button.
#include <algorithm>
#include <atomic>
#include <deque>
#include <ostream>
#include <vector>

#include "audits.h"
#include "cont.h"
#include "control.h"
#include "hstd_test_support.h"
#include "snlink.h"
#include "snlink_medium.h"
#include "timer.h"

namespace
{
constexpr int32_t TRACK = 2, TIME = 100000; // shown as rank 8, stored at row 7
constexpr int ROW = 7;
constexpr int START_SWITCH = 32; // DIP/coin switch 0

struct HstdEntry : HstdTest {
    // The step starts the entry in its first pass, the input process the HUD in the second, and
    // the HUD takes its first sample in the third.
    void open(int32_t time = TIME, int32_t track = TRACK)
    {
        start_step(time, track);
        step(3);
    }
    // Each letter a turn of the wheel and back to the centre.
    void turn(int letters)
    {
        for (int n = 0; n < std::abs(letters); n++) {
            controls(letters > 0 ? 0.5f : -0.5f);
            step();
            controls(0.0f);
            step();
        }
    }
    // 'T' throttle, 'S' the start button, 'A' attack: pressed for a pass, then released.
    void confirm(char input)
    {
        if (input == 'S')
            vboard_press(START_SWITCH);
        else
            controls(0.0f, input == 'T' ? 1.0f : 0.0f, input == 'A' ? 0x80 : 0);
        step();
        vboard_release(START_SWITCH);
        controls(0.0f);
        step();
    }
    // Until the page after the entry has gone and the step went on to select.
    void finish()
    {
        for (int n = 0; n < 5000 && sngame_get_raw_game_state() != GS_BEGIN_SELECT; n++)
            step();
        ASSERT_EQ(sngame_get_raw_game_state(), GS_BEGIN_SELECT);
    }
    static std::string stored(int row = ROW)
    {
        hstd_entry_t in_cmos{};
        EXPECT_EQ(get_generic_record(TRACK, row, &in_cmos), 0);
        EXPECT_STREQ(in_cmos.initials, hstd_get_table(TRACK)[row].initials);
        EXPECT_EQ(in_cmos.time, hstd_get_table(TRACK)[row].time);
        return hstd_get_table(TRACK)[row].initials;
    }
    static std::string history()
    {
        return std::string(reinterpret_cast<const char *>(sngame_history.current_game), HSTD_INITIALS);
    }
    static int count(const std::vector<std::string> &sounds, const std::string &sound)
    {
        return static_cast<int>(std::count(sounds.begin(), sounds.end(), sound));
    }
};
} // namespace

TEST_F(HstdEntry, TheScreenAsItOpens)
{
    timer_init();
    snlink_medium_start(2);
    open();
    EXPECT_EQ(audits_get(AUDIT_INITIALS_ENTERED), 1u);
    EXPECT_EQ(sounds().front(), "164/180/0x8280");
    pexa_string_t *title = string_at(HSTD_STRING_ID, 239, 298);
    ASSERT_TRUE(title);
    EXPECT_STREQ(title->text, "HI SCORE 8 - TIME: 1:40.00"); // where the sort will put it
    EXPECT_EQ(title->color, 0xFFFFFF00u);
    EXPECT_EQ(title->z, 2.0f);
    ASSERT_TRUE(string_at(HSTD_STRING_ID, 239, 333));
    EXPECT_STREQ(string_at(HSTD_STRING_ID, 239, 333)->text, "LOGGING CAMP");
    for (float x : {250.0f, 306.0f, 361.0f})
        ASSERT_TRUE(string_at(HSTD_STRING_ID, x, 215)) << x;
    pexa_string_t *seconds = string_at(HSTD_STRING_ID, 316, 31);
    ASSERT_TRUE(seconds);
    EXPECT_STREQ(seconds->text, "46");
    step(); // the strip's first letter reaches the initials a pass later
    EXPECT_STREQ(string_at(HSTD_STRING_ID, 250, 215)->text, "A");
    EXPECT_EQ(string_at(HSTD_STRING_ID, 250, 215)->font, pexa_get_font(HSTD_FONT));
    step(57);
    EXPECT_STREQ(seconds->text, "45");
    // The countdown holds the linked cabinets' selection every pass.
    std::vector<uint16_t> kinds = snlink_medium_sent_kinds();
    EXPECT_GE(std::count(kinds.begin(), kinds.end(), SNLINK_SELECT_HOLD), 58);
    snlink_medium_stop();
    for (const char *tile : {"ei_bd00.vrk", "ei_bd11.vrk"}) { // the backdrop's first and last tiles
        ASSERT_EQ(sprites_named(tile).size(), 1u) << tile;
        EXPECT_EQ(sprites_named(tile)[0]->id, 1323) << tile;
    }
    // The sled and character chosen (2 and 4) are shown, no other picture.
    for (const snhstdhud_layout_t &p : snhstdhud_picture_layout) {
        bool chosen = &p == &snhstdhud_picture_layout[2] || &p == &snhstdhud_picture_layout[6 + 4];
        ASSERT_EQ(sprites_named(p.texture).size(), 1u) << p.texture;
        EXPECT_EQ(!(sprites_named(p.texture)[0]->flags & PEXA_SPRITE_HIDDEN), chosen) << p.texture;
    }
    // The announcer: after 4 + 30 ticks, then 250 more.
    step(300);
    EXPECT_EQ(sounds("speechw"), (std::vector<std::string>{"1021/200/0x8180", "1075/200/0x8180"}));
}

TEST_F(HstdEntry, LettersByTheWheelAndTheConfirms)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, char>> moves; // turn, then confirm
        const char *initials;
        int clicks; // the confirm sound of letters and rub-outs
    } cases[] = {
        {"three letters, by throttle, start and attack", {{0, 'T'}, {2, 'S'}, {-1, 'A'}}, "ACB", 3},
        // "-" at cursor 0 takes nothing; at cursor 1 it goes back to the first place.
        {"rub-outs at 0 and 1, then + early", {{38, 'A'}, {-13, 'A'}, {13, 'A'}, {-22, 'A'}, {23, 'A'}}, "Q  ", 4},
        {"+ before any letter: nothing entered", {{39, 'T'}}, "MOO", 0},
        {"+ after one letter", {{5, 'A'}, {34, 'A'}}, "F  ", 1},
    };
    for (const Case &c : cases) {
        stop_cabinet();
        start_cabinet();
        open();
        for (auto [letters, input] : c.moves) {
            turn(letters);
            confirm(input);
        }
        finish();
        EXPECT_EQ(stored(), c.initials) << c.name;
        EXPECT_EQ(history(), c.initials) << c.name;
        EXPECT_EQ(count(sounds(), "71/160/0x8080"), c.clicks) << c.name;
        EXPECT_EQ(count(sounds(), "1035/240/0x8080"), 1) << c.name;
        // The table is in time order now; the slowest stored entry dropped out.
        const hstd_entry_t *table = hstd_get_table(TRACK);
        for (int e = 1; e < HSTD_ENTRIES; e++)
            EXPECT_LE(table[e - 1].time, table[e].time) << c.name;
        EXPECT_EQ(table[ROW].time, TIME) << c.name;
        EXPECT_EQ(table[HSTD_ENTRIES - 1].time, 140870) << c.name;
    }
}

// One press of any length confirms one letter: Up as the keys make it (counted and down at once,
// its ramp opening over 250 ms while the key is down, so under half for the first 125 ms, and
// closing as fast once let go), the start button and attack, at 60 frames a second and at 8, its
// level reaching the game at once or 300 ms late (a board slow to pass it on). Up held from the
// race into the entry, and the presses counted before it (the race's), confirm nothing.
namespace
{
struct press_case_t {
    char input; // 'U' Up, 'S' start, 'A' attack
    double ms, frame_ms, level_late_ms;
};
void PrintTo(const press_case_t &c, std::ostream *os)
{
    *os << c.input << " " << c.ms << " ms, frames of " << c.frame_ms << " ms, level " << c.level_late_ms
        << " ms late";
}
std::vector<press_case_t> press_cases()
{
    std::vector<press_case_t> cases;
    for (double frame_ms : {1000.0 / 60, 125.0})
        for (double ms : {50.0, 75.0, 124.0, 200.0, 400.0, 1000.0})
            for (char input : {'U', 'S', 'A'})
                for (double late : {0.0, 300.0})
                    cases.push_back({input, ms, frame_ms, late});
    return cases;
}
struct Presses : HstdEntry, testing::WithParamInterface<press_case_t> {
    void TearDown() override
    {
        control_set_throttle_presses(nullptr);
        control_set_throttle_key_down(nullptr);
        HstdEntry::TearDown();
    }
};
std::atomic<int> presses;
std::atomic<bool> up_down;
constexpr double RAMP_MS = 250;
// The level at `t` ms of a press `ms` long, as the keys' ramp gives it.
double ramp(double t, double ms)
{
    double open = std::min(std::min(t, ms) / RAMP_MS, 1.0);
    return std::max(0.0, open - std::max(0.0, t - ms) / RAMP_MS);
}
} // namespace

TEST_P(Presses, EachConfirmsOneLetterWhateverItsLength)
{
    const press_case_t &c = GetParam();
    control_set_throttle_presses([] { return presses.exchange(0); });
    control_set_throttle_key_down([] { return up_down.load(); });
    presses = 4;
    up_down = true;
    controls(0.0f, 1.0f); // Up held as the race ends
    open();
    step(30);
    up_down = false;
    for (double t = c.frame_ms, level = 1; level > 0; t += c.frame_ms) {
        level = ramp(t + 1000, 1000); // let go
        controls(0.0f, static_cast<float>(level));
        step();
    }
    ASSERT_EQ(count(sounds(), "71/160/0x8080"), 0) << "Up held from the race confirmed";
    const int letters[] = {2, -1, 1};
    for (int n = 0; n < 3; n++) {
        turn(letters[n]);
        if (c.input == 'U')
            presses++;
        if (c.input == 'S')
            vboard_press(START_SWITCH);
        const double late = c.level_late_ms;
        for (double t = 0; t < c.ms + c.frame_ms || t < late || ramp(t - late, c.ms) > 0; t += c.frame_ms) {
            bool down = t < c.ms; // a frame reads the press as it begins
            up_down = c.input == 'U' && down;
            controls(0.0f, c.input == 'U' ? static_cast<float>(ramp(t - late, c.ms)) : 0.0f,
                     c.input == 'A' && down ? 0x80 : 0);
            if (c.input == 'S' && !down)
                vboard_release(START_SWITCH);
            step();
        }
        controls(0.0f);
        step();
        if (n < 2) {
            ASSERT_EQ(count(sounds(), "71/160/0x8080"), n + 1) << "press " << n + 1;
        }
    }
    finish();
    EXPECT_EQ(stored(), "CBC");
}
INSTANTIATE_TEST_SUITE_P(Lengths, Presses, testing::ValuesIn(press_cases()));

// One tap of Left or Right of any length from 50 ms moves the strip one letter: the presses are
// counted where they are made, and the keys' wheel (a quarter turn at once for 50 ms at least, on
// toward full lock while held, back as fast once let go) reaches the game at once, 300 ms late
// or never (a board slow to pass it on, its turn replaced by the centre before it was sent).
// Four taps of Right and one of Left a letter, at 60 frames a second and at 8: "DGJ". Held, the
// key repeats.
namespace
{
struct tap_case_t {
    double ms, frame_ms, level_late_ms; // late below 0: the level never shows the turn
};
void PrintTo(const tap_case_t &c, std::ostream *os)
{
    *os << c.ms << " ms, frames of " << c.frame_ms << " ms, level ";
    if (c.level_late_ms < 0)
        *os << "lost";
    else
        *os << c.level_late_ms << " ms late";
}
std::vector<tap_case_t> tap_cases()
{
    std::vector<tap_case_t> cases;
    for (double frame_ms : {1000.0 / 60, 125.0})
        for (double ms : {50.0, 120.0, 300.0})
            for (double late : {0.0, 300.0, -1.0})
                cases.push_back({ms, frame_ms, late});
    return cases;
}
std::deque<int> key_presses; // counted and not taken yet, oldest first
void tap(int way, int times = 1) { key_presses.insert(key_presses.end(), times, way); }
constexpr double STEER_RAMP_MS = 250, QUARTER = 0.25, TAP_MS = 50;
// The keys' wheel at `t` ms of a press `ms` long, in parts of full lock.
double keys_wheel(double t, double ms)
{
    const double level = std::min(std::min(t, ms) / STEER_RAMP_MS, 1.0) - std::max(0.0, t - ms) / STEER_RAMP_MS;
    if (t < 0 || (level < QUARTER && t >= std::max(ms, TAP_MS)))
        return 0.0;
    return std::max(level, QUARTER);
}
struct KeyTaps : HstdEntry {
    void SetUp() override
    {
        HstdEntry::SetUp();
        control_set_key_steps([](int *step) {
            if (!key_presses.empty()) {
                *step = key_presses.front();
                key_presses.pop_front();
            }
            return true;
        });
        key_presses = {1, 1}; // the race's presses
        open();
        step();
    }
    void TearDown() override
    {
        control_set_key_steps(nullptr);
        HstdEntry::TearDown();
    }
    // Right (way 1) or Left (-1) pressed, frame by frame until its wheel is back at the centre.
    static void press(int way, const tap_case_t &c)
    {
        tap(way);
        const double late = c.level_late_ms;
        for (double t = 0; t < std::max(late, 0.0) + c.ms + c.frame_ms || keys_wheel(t - late, c.ms) > 0;
             t += c.frame_ms) {
            controls(late < 0 ? 0.0f : static_cast<float>(way * keys_wheel(t - late, c.ms)));
            step();
        }
        controls(0.0f);
        step();
    }
    static char letter() { return string_at(HSTD_STRING_ID, 250, 215)->text[0]; }
};
struct KeySteps : KeyTaps, testing::WithParamInterface<tap_case_t> {};
} // namespace

TEST_P(KeySteps, EachTapStepsOneLetter)
{
    const tap_case_t &c = GetParam();
    ASSERT_EQ(letter(), 'A') << "the race's presses stepped";
    for (int n = 0; n < 3; n++) {
        for (int way : {1, 1, -1, 1, 1})
            press(way, c);
        confirm('A');
    }
    finish();
    EXPECT_EQ(stored(), "DGJ");
}
INSTANTIATE_TEST_SUITE_P(Lengths, KeySteps, testing::ValuesIn(tap_cases()));

// Taps counted while the game was stalled reach it in one tick: two Rights, three Rights, three
// Lefts, each tap a letter, whether the keys' wheel reads turned for a tap's time in that tick or
// never: "CFC".
TEST_F(KeyTaps, TapsCountedInOneTickStepALetterEach)
{
    for (bool turn_read : {false, true}) {
        if (turn_read) {
            stop_cabinet();
            start_cabinet();
            open();
            step();
        }
        for (int taps : {2, 3, -3}) {
            tap(taps > 0 ? 1 : -1, std::abs(taps));
            for (int tick = 0; tick < 3; tick++) {
                controls(turn_read ? (taps > 0 ? 0.25f : -0.25f) : 0.0f);
                step();
            }
            controls(0.0f);
            step();
            confirm('A');
        }
        finish();
        EXPECT_EQ(stored(), "CFC") << (turn_read ? "turn read" : "turn lost");
    }
}

// Taps counted in one tick each meet the strip's ends as they would have alone: Left at "A"
// stays, Right at "+" stays, whatever comes after them in the tick.
TEST_F(KeyTaps, TapsInOneTickStopAtTheEndsEachInTurn)
{
    const int32_t last = SNHSTDHUD_LETTERS - 1, middle = 12;
    const struct {
        int32_t from;
        const char *taps;
        int32_t to;
    } cases[] = {
        {0, "LLR", 1},
        {0, "RLLR", 1},
        {0, "LRLLLRR", 2},
        {last, "RRL", last - 1},
        {last, "LRRRL", last - 1},
        {middle, "LR", middle},
        {middle, "RRLLL", middle - 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << SNHSTDHUD_ALPHABET[c.from] << ", " << c.taps);
        for (int n = 0; n < SNHSTDHUD_LETTERS && snhstdhud_get_strip_index() != c.from; n++) { // a tap a tick
            tap(snhstdhud_get_strip_index() < c.from ? 1 : -1);
            step();
        }
        ASSERT_EQ(snhstdhud_get_strip_index(), c.from);
        for (const char *t = c.taps; *t; t++)
            tap(*t == 'R' ? 1 : -1);
        step(2); // the letter reaches the initials a pass after the strip
        EXPECT_EQ(letter(), SNHSTDHUD_ALPHABET[c.to]);
    }
}

// Two seconds held at 60 frames a second, its wheel read at once or 300 ms late: one step at the
// press, then the strip scrolls on once the wheel has read turned for 50 frames.
TEST_F(KeyTaps, HeldKeyRepeats)
{
    for (double late : {0.0, 300.0}) {
        const int32_t from = snhstdhud_get_strip_index();
        press(1, {2000, 1000.0 / 60, late});
        EXPECT_GT(snhstdhud_get_strip_index(), from + 3) << late;
    }
}

// Nothing confirmed: one tick sound for each of the last six seconds, "MOO" stored. After one
// letter the time-out keeps what was in place: the wheel turned in the closing wait changes
// nothing, and a confirm there adds no second entry.
TEST_F(HstdEntry, TimeOut)
{
    for (bool one_letter : {false, true}) {
        stop_cabinet();
        start_cabinet();
        open();
        if (one_letter) {
            turn(23);
            confirm('A');
        }
        std::vector<std::string> before = sounds();
        for (int n = 0; n < HSTD_COUNTDOWN + 100 && count(sounds(), "1035/240/0x8080") == 0; n++)
            step();
        ASSERT_EQ(count(sounds(), "1035/240/0x8080"), 1);
        EXPECT_EQ(count(sounds(), "97/210/0x8000"), 6);
        turn(3);
        confirm('T');
        confirm('A');
        finish();
        EXPECT_EQ(stored(), one_letter ? "XX " : "MOO") << one_letter;
        EXPECT_EQ(count(sounds(), "1035/240/0x8080"), 1);
        int ours = 0;
        for (int e = 0; e < HSTD_ENTRIES; e++)
            ours += hstd_get_table(TRACK)[e].time == TIME;
        EXPECT_EQ(ours, 1) << one_letter;
    }
}

// A continued game with initials: no countdown, the old initials, a closing wait of 480 ticks
// with the fanfare again at steps 0, 32 and 64.
TEST_F(HstdEntry, ContinuedGameReusesItsInitials)
{
    std::memcpy(sngame_history.current_game, "ZED", 3);
    cont_set_finished();
    start_step(TIME, TRACK);
    step(3); // the input process's second pass runs the closing sequence
    EXPECT_EQ(string_at(HSTD_STRING_ID, 316, 31), nullptr);
    step(480 + 16 - 1);
    EXPECT_EQ(sngame_get_raw_game_state(), GS_HSTD_ENTRY);
    step();
    EXPECT_NE(sngame_get_raw_game_state(), GS_HSTD_ENTRY);
    finish();
    EXPECT_EQ(stored(), "ZED");
    EXPECT_EQ(count(sounds(), "93/180/0x8100"), 4);
    EXPECT_EQ(count(sounds(), "71/160/0x8080"), 0);
    EXPECT_TRUE(sounds("speechw").empty());
}

TEST_F(HstdEntry, Reactions)
{
    struct Case {
        const char *initials;
        std::vector<std::pair<int, char>> moves;
        std::vector<std::string> sounds;
    } cases[] = {
        // The sixth row's turn would come after the closing wait: the entry's end cuts it.
        {"MOO",
         {{12, 'A'}, {2, 'A'}, {0, 'A'}},
         {"166/240/0x8200", "167/240/0x8200", "166/240/0x8200", "168/240/0x8200", "167/240/0x8200"}},
        {"GNU", {{6, 'A'}, {7, 'A'}, {7, 'A'}}, {"167/240/0x8200"}},
        {"ABC", {{0, 'A'}, {1, 'A'}, {1, 'A'}}, {}},
    };
    for (const Case &c : cases) {
        stop_cabinet();
        start_cabinet();
        open();
        for (auto [letters, input] : c.moves) {
            turn(letters);
            confirm(input);
        }
        step(59); // the reactions begin in the pass after the closing sequence
        std::vector<std::string> played;
        for (const std::string &s : sounds())
            if (s.find("/0x8200") != std::string::npos)
                played.push_back(s);
        EXPECT_EQ(played.size(), c.sounds.empty() ? 0u : 1u) << c.initials; // 60 ticks apart
        finish();
        played.clear();
        for (const std::string &s : sounds())
            if (s.find("/0x8200") != std::string::npos)
                played.push_back(s);
        EXPECT_EQ(played, c.sounds) << c.initials;
        EXPECT_EQ(stored(), c.initials);
    }
}

// The HUD follows the entry: the underline under the place being chosen, gone once the entry is
// over; the countdown ends with it.
TEST_F(HstdEntry, CursorAndClosingBlink)
{
    open();
    pexa_sprite_t *underline = sprites_named("ei_tline.vrk").at(0);
    EXPECT_EQ(underline->x, 244.0f);
    turn(1);
    confirm('A');
    EXPECT_EQ(underline->x, 300.0f);
    confirm('A');
    EXPECT_EQ(underline->x, 354.0f);
    EXPECT_FALSE(underline->flags & PEXA_SPRITE_HIDDEN);
    confirm('A');
    EXPECT_TRUE(underline->flags & PEXA_SPRITE_HIDDEN);
    // The initials blink: 6 ticks shown, 4 blank.
    pexa_string_t *first = string_at(HSTD_STRING_ID, 250, 215);
    std::string seen;
    for (int n = 0; n < 20; n++) {
        step();
        seen += first->text;
    }
    EXPECT_TRUE(seen == "BBBBBB    BBBBBB    " || seen.find("B    BBBBBB    B") != std::string::npos) << seen;
}
