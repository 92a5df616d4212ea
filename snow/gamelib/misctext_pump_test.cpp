#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <cstdlib>

#include "misctext.h"
#include "pexa/pexa.h"
#include "vemko/vemko_host.h"

PexaInterface *pexa_table();

// SDL's video start-up keeps a D-Bus connection for the life of the process.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace
{
void push_key(SDL_Keycode key)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

void push_text(const char *text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    SDL_PushEvent(&e);
}
} // namespace

// A window on SDL's dummy video driver: its key events go through the library's event watch
// into the game thread's queue, where the console key reader picks them up.
TEST(Pump, WindowKeysReachTheKeyReader)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("DISPLAY", ":dummy", 1);
    vemko_set_step_mode(true);
    pexa_interface = pexa_table();
    pexa_host_options_t options{0, 0, 1};
    ASSERT_EQ(pexa_interface->open(&options), 1);

    push_key(SDLK_UP);
    push_key(SDLK_a); // its key-down is dropped; the typed character counts
    push_text("a");
    push_key(SDLK_RETURN);
    push_key(SDLK_RIGHT);
    int expected[] = {0x148, 'a', '\n', 0x14D, -1};
    for (int key : expected)
        EXPECT_EQ(misc_get_key(), key);
    EXPECT_NE(game_thread_id.load(), 0u);
}
