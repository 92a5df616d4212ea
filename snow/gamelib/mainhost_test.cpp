#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <cstdlib>

#include "control.h"
#include "iolib/vboard.h"
#include "mainhost.h"
#include "os/osclock.h"
#include "pexa/pexa.h"

PexaInterface *pexa_table();

namespace
{
void push_key(SDL_Keycode key, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

uint32_t channel(int c)
{
    io_input_t in;
    io_get(&in);
    return in.adc_current[c];
}

// Closed switches, 1 = closed: player word, coin-door word.
std::pair<uint32_t, uint32_t> closed()
{
    uint32_t player, dip_coin;
    vboard_switch_words(&player, &dip_coin);
    return {~player, ~dip_coin};
}

struct HostControls : testing::Test {
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("DISPLAY", ":dummy", 1);
        os_clock_use_virtual();
        vboard_reset();
        vboard_set_wheel(nullptr);
        vboard_set_analog(0, VBOARD_WHEEL_REST);
    }
    void TearDown() override
    {
        main_host_close_controls();
        os_clock_use_real();
    }
};
} // namespace

// The program's pump on a window of SDL's dummy video driver: key events reach the board's
// switches as they come, and held keys move the analog channels as the pump runs on.
TEST_F(HostControls, WindowKeysDriveTheBoard)
{
    pexa_interface = pexa_table();
    pexa_host_options_t options{0, 0, 1};
    ASSERT_EQ(pexa_interface->open(&options), 1);
    main_host_open_controls();

    push_key(SDLK_1, true);
    push_key(SDLK_SPACE, true);
    push_key(SDLK_LEFT, true);
    push_key(SDLK_UP, true);
    ASSERT_EQ(main_host_pump(), 1);
    EXPECT_EQ(closed(), std::make_pair(0x80u, 0x1u)); // attack; start
    EXPECT_EQ(control_take_throttle_presses(), 1);    // Up, for the screens that take a choice
    os_clock_advance_ms(125.0);
    main_host_pump();
    EXPECT_EQ(channel(0), 127u); // a quarter lock at once, then half the ramp on toward full left lock
    EXPECT_EQ(channel(1), 510u); // half-way open

    push_key(SDLK_1, false);
    push_key(SDLK_SPACE, false);
    push_key(SDLK_LEFT, false);
    push_key(SDLK_UP, false);
    os_clock_advance_ms(250.0);
    main_host_pump();
    EXPECT_EQ(closed(), std::make_pair(0u, 0u));
    EXPECT_EQ(channel(0), VBOARD_WHEEL_REST);
    EXPECT_EQ(channel(1), 0u);

    // Once the controls are closed the window's keys no longer reach the board.
    main_host_close_controls();
    push_key(SDLK_5, true);
    uint32_t coins[IO_COIN_INPUTS] = {};
    io_get_coins(coins);
    EXPECT_EQ(coins[0], 0u);
    EXPECT_EQ(closed(), std::make_pair(0u, 0u));
}
