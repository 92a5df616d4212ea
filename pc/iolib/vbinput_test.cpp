#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "iolib/vbinput.h"
#include "iolib/vboard.h"

namespace
{
SDL_Event key_event(SDL_Keycode key, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = key;
    return e;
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
        vboard_reset();
        vboard_set_wheel(nullptr);
        vbinput_close();
        vboard_set_analog(0, VBOARD_WHEEL_REST);
    }
    void TearDown() override { vbinput_close(); }
    void press(SDL_Keycode key, bool down)
    {
        SDL_Event e = key_event(key, down);
        vbinput_handle_event(&e);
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
        press(c.key, true);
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

TEST_F(Input, JoystickAxesAndButtons)
{
    struct Case {
        int axis, value, channel;
        uint32_t sample;
    } cases[] = {{0, -32768, 0, 0}, {0, 32767, 0, 1020}, {0, 0, 0, 510}, {1, -32768, 1, 1020}, {1, 20000, 1, 0}};
    for (const Case &c : cases) {
        SDL_Event e{};
        e.type = SDL_JOYAXISMOTION;
        e.jaxis.axis = static_cast<Uint8>(c.axis);
        e.jaxis.value = static_cast<Sint16>(c.value);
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
