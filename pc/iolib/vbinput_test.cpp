#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "iolib/vbinput.h"
#include "iolib/vboard.h"
#include "os/osclock.h"

namespace
{
SDL_Event key_event(SDL_Keycode key, bool down, bool repeat = false)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = key;
    e.key.repeat = repeat;
    return e;
}

SDL_Event axis_event(int axis, int value)
{
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.axis = static_cast<Uint8>(axis);
    e.jaxis.value = static_cast<Sint16>(value);
    return e;
}

// SDL names where a force comes from; it pushes the other way. East is where the steering
// reading grows.
double push_east(const SDL_HapticEffect &e)
{
    const SDL_HapticDirection &d = e.constant.direction;
    double from_east = 0.0;
    if (d.type == SDL_HAPTIC_POLAR)
        from_east = std::sin(d.dir[0] / 100.0 * M_PI / 180.0);
    else if (d.type == SDL_HAPTIC_CARTESIAN)
        from_east = d.dir[0] > 0 ? 1.0 : d.dir[0] < 0 ? -1.0 : 0.0;
    return -from_east * e.constant.level;
}

uint32_t channel(int c)
{
    io_input_t in;
    io_get(&in);
    return in.adc_current[c];
}

struct Input : testing::Test {
    void SetUp() override
    {
        os_clock_use_virtual();
        vboard_reset();
        vboard_set_wheel(nullptr);
        vbinput_close();
        vboard_set_analog(0, VBOARD_WHEEL_REST);
    }
    void TearDown() override
    {
        vbinput_close();
        os_clock_use_real();
    }
    bool press(SDL_Keycode key, bool down)
    {
        SDL_Event e = key_event(key, down);
        return vbinput_handle_event(&e);
    }
};
} // namespace

TEST_F(Input, KeysCloseTheirSwitches)
{
    struct Case {
        SDL_Keycode key;
        uint32_t player, dip_coin; // closed bits
    } cases[] = {
        {SDLK_1, 0, 1u << 0},  {SDLK_SPACE, 0x80, 0},    {SDLK_v, 0x20, 0},         {SDLK_9, 0, 1u << 4},
        {SDLK_F2, 0, 1u << 7}, {SDLK_MINUS, 0, 1u << 5}, {SDLK_EQUALS, 0, 1u << 6}, {SDLK_5, 0, 1u << 8},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(press(c.key, true)) << c.key;
        uint32_t player, dip_coin;
        vboard_switch_words(&player, &dip_coin);
        EXPECT_EQ(~player, c.player) << c.key;
        EXPECT_EQ(~dip_coin, c.dip_coin) << c.key;
        press(c.key, false);
        vboard_switch_words(&player, &dip_coin);
        EXPECT_EQ(player & dip_coin, 0xFFFFFFFFu) << c.key;
    }
    uint32_t coins[IO_COIN_INPUTS] = {};
    io_get_coins(coins);
    EXPECT_EQ(coins[0], 1u);
    // The throttle and steering keys are the board's too; the others are left to the window.
    for (SDL_Keycode taken : {SDLK_UP, SDLK_LEFT, SDLK_RIGHT}) {
        EXPECT_TRUE(press(taken, true)) << taken;
        EXPECT_TRUE(press(taken, false)) << taken;
    }
    for (SDL_Keycode declined : {SDLK_DOWN, SDLK_RETURN, SDLK_ESCAPE, SDLK_a})
        EXPECT_FALSE(press(declined, true)) << declined;
}

TEST_F(Input, HeldKeysRampSteeringAndThrottle)
{
    vbinput_poll(0.0);
    press(SDLK_LEFT, true);
    press(SDLK_UP, true);
    vbinput_poll(125.0);
    EXPECT_EQ(channel(0), 255u); // half-way to full lock
    EXPECT_EQ(channel(1), 510u);
    vbinput_poll(1000.0);
    EXPECT_EQ(channel(0), 0u);
    EXPECT_EQ(channel(1), 1020u);
    press(SDLK_LEFT, false);
    press(SDLK_UP, false);
    vbinput_poll(1125.0);
    EXPECT_EQ(channel(0), 255u); // on its way back to centre
    vbinput_poll(2000.0);
    EXPECT_EQ(channel(0), VBOARD_WHEEL_REST);
    EXPECT_EQ(channel(1), 0u);
}

// The keys' wheel reads centred or at least a quarter lock off: a press shows a turn for a tap's
// time however short it was, and a wheel let go comes home, so readers that ignore small moves
// see every tap and see the wheel come back to rest.
TEST_F(Input, TheKeysWheelIsCentredOrAQuarterOff)
{
    constexpr uint32_t QUARTER = 128;
    struct Event {
        double ms;
        SDL_Keycode key;
        bool down;
    };
    struct Case {
        const char *what;
        std::vector<Event> events;
        int way;          // of the first turn
        double centre_at; // the first poll at rest after it; 0: only at the end
    } cases[] = {
        {"Right tapped between two polls", {{100, SDLK_RIGHT, true}, {100, SDLK_RIGHT, false}}, 1, 100 + VBINPUT_TAP_MS},
        {"Left held 30 ms", {{100, SDLK_LEFT, true}, {130, SDLK_LEFT, false}}, -1, 100 + VBINPUT_TAP_MS},
        {"Right held 400 ms", {{100, SDLK_RIGHT, true}, {500, SDLK_RIGHT, false}}, 1, 0},
        {"Right, then Left at once, let go",
         {{100, SDLK_RIGHT, true}, {300, SDLK_RIGHT, false}, {300, SDLK_LEFT, true}, {330, SDLK_LEFT, false}},
         1,
         0},
    };
    for (const Case &c : cases) {
        vbinput_close();
        vboard_set_analog(0, VBOARD_WHEEL_REST);
        size_t next = 0;
        double first_off = -1, back = -1;
        for (double ms = 0; ms <= 1500; ms += 10) {
            for (; next < c.events.size() && c.events[next].ms <= ms; next++)
                press(c.events[next].key, c.events[next].down);
            vbinput_poll(ms);
            uint32_t r = channel(0);
            int off = static_cast<int>(r) - static_cast<int>(VBOARD_WHEEL_REST);
            EXPECT_TRUE(off == 0 || static_cast<uint32_t>(std::abs(off)) >= QUARTER) << c.what << " at " << ms << ": " << r;
            if (off != 0 && first_off < 0) {
                first_off = ms;
                EXPECT_EQ(off > 0 ? 1 : -1, c.way) << c.what;
            }
            if (off == 0 && first_off >= 0 && back < 0)
                back = ms;
        }
        EXPECT_EQ(first_off, 100) << c.what;
        if (c.centre_at > 0) {
            EXPECT_EQ(back, c.centre_at) << c.what;
        }
        EXPECT_EQ(channel(0), VBOARD_WHEEL_REST) << c.what;
    }
}

TEST_F(Input, JoystickAxesAndButtons)
{
    struct Case {
        int axis, value, channel;
        uint32_t sample;
    } cases[] = {{0, -32768, 0, 0}, {0, 32767, 0, 1020}, {0, 0, 0, 510}, {1, -32768, 1, 1020}, {1, 20000, 1, 0}};
    for (const Case &c : cases) {
        SDL_Event e = axis_event(c.axis, c.value);
        vbinput_handle_event(&e);
        EXPECT_EQ(channel(c.channel), c.sample) << c.axis << " " << c.value;
    }
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.button = 0;
    vbinput_handle_event(&e);
    uint32_t player, dip_coin;
    vboard_switch_words(&player, &dip_coin);
    EXPECT_EQ(~player, 0x80u);
    // Keys at rest leave the joystick's steering alone.
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.axis = 0;
    e.jaxis.value = 32767;
    vbinput_handle_event(&e);
    vbinput_poll(0.0);
    vbinput_poll(500.0);
    EXPECT_EQ(channel(0), 1020u);
}

// The screens that step through choices take one step a press, in the order pressed (a screen
// stops at its ends), whatever the key's auto-repeat sends; once a joystick's wheel has moved, it
// steers them instead. A word's worth of presses waiting keeps the first 63.
TEST_F(Input, ArrowPressesAreStepsUntilAJoystickSteers)
{
    const SDL_Event left = key_event(SDLK_LEFT, true), left_repeat = key_event(SDLK_LEFT, true, true),
                    left_up = key_event(SDLK_LEFT, false), right = key_event(SDLK_RIGHT, true),
                    right_up = key_event(SDLK_RIGHT, false), wheel = axis_event(0, 20000),
                    pedal = axis_event(1, -20000);
    std::vector<SDL_Event> many(70, left);
    many[62] = right;
    many[63] = right;
    std::vector<int> many_steps(63, -1);
    many_steps[62] = 1;
    struct Case {
        const char *what;
        std::vector<SDL_Event> events;
        std::vector<int> steps;
        bool keys_steer;
    } cases[] = {
        {"Left held, repeating", {left, left_repeat, left_repeat, left_up}, {-1}, true},
        {"Right", {right}, {1}, true},
        {"Left, Right, Right", {left, left_up, right, right_up, right}, {-1, 1, 1}, true},
        {"Right, Left, Left, Right", {right, left, left, right}, {1, -1, -1, 1}, true},
        {"62 Lefts, 2 Rights, 6 Lefts", many, many_steps, true},
        {"a joystick's wheel", {wheel}, {}, false},
        {"a joystick's wheel, then Right", {wheel, right}, {1}, false},
        {"a joystick's pedal", {pedal}, {}, true},
    };
    for (const Case &c : cases) {
        vbinput_close();
        for (const SDL_Event &e : c.events)
            vbinput_handle_event(&e);
        std::vector<int> taken;
        for (int step = 99; step != 0;) {
            EXPECT_EQ(vbinput_take_step(&step), c.keys_steer) << c.what;
            if (step != 0)
                taken.push_back(step);
        }
        EXPECT_EQ(taken, c.steps) << c.what;
    }
}

// Each press of Up is one for the screens that take a choice, however short, auto-repeating or
// not, whatever steers; taken once. Up reads down from its press to its release, whatever its
// ramp reads.
TEST_F(Input, UpPressesAreCountedOnce)
{
    const SDL_Event up = key_event(SDLK_UP, true), up_repeat = key_event(SDLK_UP, true, true),
                    up_up = key_event(SDLK_UP, false), wheel = axis_event(0, 20000),
                    pedal_down = axis_event(1, -30000), pedal_half = axis_event(1, -20000),
                    pedal_up = axis_event(1, 0);
    struct Case {
        const char *what;
        std::vector<SDL_Event> events;
        int presses;
        bool down;
    } cases[] = {
        {"Up held, repeating", {up, up_repeat, up_repeat}, 1, true},
        {"Up let go before a poll", {up, up_up}, 1, false},
        {"three taps", {up, up_up, up, up_up, up}, 3, true},
        {"a joystick's wheel, then Up", {wheel, up}, 1, true},
        {"Right", {key_event(SDLK_RIGHT, true)}, 0, false},
        // A joystick's pedal past half is a press as Up is, counted once however long it stays.
        {"the pedal pushed, moving past half", {pedal_half, pedal_down, pedal_half}, 1, true},
        {"the pedal pushed twice", {pedal_down, pedal_up, pedal_down, pedal_up}, 2, false},
    };
    for (const Case &c : cases) {
        vbinput_close();
        for (const SDL_Event &e : c.events)
            vbinput_handle_event(&e);
        EXPECT_EQ(vbinput_take_throttle_presses(), c.presses) << c.what;
        EXPECT_EQ(vbinput_take_throttle_presses(), 0) << c.what << ": taken once";
        EXPECT_EQ(vbinput_throttle_key_down(), c.down) << c.what;
    }
    vbinput_close();
    EXPECT_FALSE(vbinput_throttle_key_down()) << "closed";
}

// The window's thread counts the presses as their events come while the game's thread takes
// them once a pass: none is lost or taken twice.
TEST_F(Input, UpPressesReachTheGameThreadWhole)
{
    constexpr int PRESSES = 5000;
    vbinput_close();
    std::atomic<bool> done{false};
    std::thread window([&done] {
        const SDL_Event up = key_event(SDLK_UP, true), up_up = key_event(SDLK_UP, false);
        for (int i = 0; i < PRESSES; i++) {
            vbinput_handle_event(&up);
            vbinput_handle_event(&up_up);
        }
        done = true;
    });
    int taken = 0;
    while (!done)
        taken += vbinput_take_throttle_presses();
    window.join();
    taken += vbinput_take_throttle_presses();
    EXPECT_EQ(taken, PRESSES);
}

TEST_F(Input, AHapticWheelIsPushedTheWayTheMotorPullsTheModelledOne)
{
    struct Case {
        uint8_t motor, gain;
    } cases[] = {{200, 255}, {40, 255}, {255, 64}, {0, 128}};
    for (const Case &c : cases) {
        SetUp();
        io_output_t out{};
        out.bytes[0] = c.motor;
        out.bytes[4] = c.gain;
        io_put(&out);
        os_clock_advance_ms(16);  // the motor moves the wheel on the counter's time
        io_put(&out);
        float pull = vboard_wheel_pull();
        ASSERT_NE(pull, 0.0f);
        SDL_HapticEffect effect;
        vbinput_wheel_effect(out.bytes, &effect);
        EXPECT_EQ(effect.type, SDL_HAPTIC_CONSTANT);
        EXPECT_EQ(effect.constant.length, SDL_HAPTIC_INFINITY);
        EXPECT_GT(push_east(effect) * pull, 0.0) << "motor " << int(c.motor) << " gain " << int(c.gain);
    }
    io_output_t off{};
    off.bytes[0] = 200;
    SDL_HapticEffect effect;
    vbinput_wheel_effect(off.bytes, &effect);
    EXPECT_EQ(effect.constant.level, 0);  // no gain, no force
}

// A window that loses the keyboard, or closes, never hears its held keys' releases: it lets
// their switches go itself, and closed leaves the wheel centred and the throttle closed at once,
// so nothing stays held for the next program on the board.
TEST_F(Input, KeysHeldWhenTheWindowLetsGoOfTheKeyboardAreReleased)
{
    SDL_Event focus_lost{};
    focus_lost.type = SDL_WINDOWEVENT;
    focus_lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    struct Case {
        const char *how;
        void (*let_go)(const SDL_Event *);
        bool ramps; // the channels come home on the keys' ramps, not at once
    } cases[] = {{"focus lost", [](const SDL_Event *e) { vbinput_handle_event(e); }, true},
                 {"closed", [](const SDL_Event *) { vbinput_close(); }, false}};
    for (const Case &c : cases) {
        vbinput_open();
        for (SDL_Keycode held : {SDLK_F2, SDLK_SPACE, SDLK_LCTRL, SDLK_1, SDLK_RIGHT, SDLK_UP})
            press(held, true);
        vbinput_poll(0.0);
        vbinput_poll(1000.0);
        ASSERT_EQ(channel(1), 1020u) << c.how;
        c.let_go(&focus_lost);
        uint32_t player, dip_coin;
        vboard_switch_words(&player, &dip_coin);
        EXPECT_EQ(player & dip_coin, 0xFFFFFFFFu) << c.how;
        if (c.ramps)
            vbinput_poll(2000.0);
        EXPECT_EQ(channel(0), VBOARD_WHEEL_REST) << c.how;
        EXPECT_EQ(channel(1), 0u) << c.how;
        vbinput_close();
    }
}

TEST_F(Input, TwoKeysOfOneSwitchHoldItUntilBothAreUp)
{
    press(SDLK_SPACE, true);
    press(SDLK_LCTRL, true);
    press(SDLK_SPACE, false);
    uint32_t player, dip_coin;
    vboard_switch_words(&player, &dip_coin);
    EXPECT_EQ(~player, 0x80u);
    press(SDLK_LCTRL, false);
    vboard_switch_words(&player, &dip_coin);
    EXPECT_EQ(~player, 0u);
}

// The keys are the player's hands on the wheel: the motor's force shows only on a haptic
// wheel, and the reading is the keys' ramp, back at centre when no arrow is held.
TEST_F(Input, AWindowsWheelIsWhereTheKeysPutIt)
{
    vbinput_open();
    io_output_t out{};
    out.bytes[0] = 250; // the motor pulls hard toward higher readings
    out.bytes[4] = 255;
    io_put(&out);
    vbinput_poll(0.0);
    os_clock_advance_ms(500);
    io_put(&out);
    EXPECT_EQ(channel(0), VBOARD_WHEEL_REST);
    press(SDLK_LEFT, true);
    vbinput_poll(125.0);
    EXPECT_EQ(channel(0), 255u);
    // Let go, the wheel is the motor's again.
    vbinput_close();
    os_clock_advance_ms(500);
    EXPECT_GT(channel(0), 255u);
}

// A window that opens takes the keyboard as it is: a switch a key of a window now gone left
// closed (its release went nowhere) opens, and the wheel and throttle it left turned and open
// come to rest.
TEST_F(Input, AnOpeningWindowTakesTheKeysAsTheyAre)
{
    vboard_press(39); // TEST, as F2 held in the diagnostics' last moment left it
    vboard_press(7);
    vboard_set_analog(0, 0);
    vboard_set_analog(1, 1020);
    vbinput_open();
    uint32_t player, dip_coin;
    vboard_switch_words(&player, &dip_coin);
    EXPECT_EQ(player & dip_coin, 0xFFFFFFFFu);
    EXPECT_EQ(channel(0), VBOARD_WHEEL_REST);
    EXPECT_EQ(channel(1), 0u);
}

// A key held when the window took the keyboard acts nowhere in it, its auto-repeat's first press
// (which the toolkit takes as a new one) included, until it is let go and pressed again; the
// keys not held then act at once. Losing the keyboard forgets them.
TEST_F(Input, KeysHeldFromBeforeTheWindowTookTheKeyboardActOnlyOncePressedAgain)
{
    const int32_t held[] = {SDLK_UP, SDLK_SPACE, SDLK_LEFT, SDLK_DOWN};
    const SDL_Event up = key_event(SDLK_UP, true), up_repeat = key_event(SDLK_UP, true, true),
                    up_up = key_event(SDLK_UP, false), space = key_event(SDLK_SPACE, true),
                    space_up = key_event(SDLK_SPACE, false), left = key_event(SDLK_LEFT, true),
                    left_up = key_event(SDLK_LEFT, false), down = key_event(SDLK_DOWN, true),
                    five = key_event(SDLK_5, true);
    auto attack_closed = [] {
        uint32_t player, dip_coin;
        vboard_switch_words(&player, &dip_coin);
        return (~player & 0x80u) != 0;
    };
    // Up, Space and Left pressed: a step left, a throttle press, the throttle open, attack closed.
    auto acted = [&] {
        int step, after;
        vbinput_take_step(&step);
        vbinput_take_step(&after);
        vbinput_poll(0.0);
        vbinput_poll(1000.0);
        return step == -1 && after == 0 && vbinput_take_throttle_presses() == 1 && channel(1) == 1020u &&
               attack_closed();
    };
    vbinput_open();
    vbinput_take_keyboard(held, static_cast<int>(std::size(held)));
    for (const SDL_Event &e : {up, up_repeat, space, left, up, down}) {
        EXPECT_TRUE(vbinput_ignores(&e)) << e.key.keysym.sym;
        EXPECT_TRUE(vbinput_handle_event(&e)) << e.key.keysym.sym;
    }
    EXPECT_FALSE(vbinput_ignores(&five));
    int step = 99;
    vbinput_take_step(&step);
    EXPECT_EQ(step, 0);
    EXPECT_EQ(vbinput_take_throttle_presses(), 0);
    vbinput_poll(0.0);
    vbinput_poll(1000.0);
    EXPECT_EQ(channel(1), 0u);
    EXPECT_FALSE(attack_closed());
    for (const SDL_Event &e : {up_up, space_up, left_up})
        EXPECT_TRUE(vbinput_ignores(&e)) << "the release of " << e.key.keysym.sym;
    for (const SDL_Event &e : {up_up, space_up, left_up})
        vbinput_handle_event(&e);
    for (const SDL_Event &e : {up, space, left})
        EXPECT_FALSE(vbinput_ignores(&e)) << "pressed again: " << e.key.keysym.sym;
    EXPECT_TRUE(vbinput_ignores(&down)) << "still held";
    for (const SDL_Event &e : {up, space, left})
        vbinput_handle_event(&e);
    EXPECT_TRUE(acted()) << "pressed again";

    // Held from before, then the keyboard lost and taken again with nothing held.
    vbinput_close();
    vbinput_open();
    vbinput_take_keyboard(held, static_cast<int>(std::size(held)));
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    for (Uint8 change : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}) {
        focus.window.event = change;
        vbinput_handle_event(&focus);
    }
    for (const SDL_Event &e : {up, space, left})
        vbinput_handle_event(&e);
    EXPECT_TRUE(acted()) << "after the keyboard came back";
}
