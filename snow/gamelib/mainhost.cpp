/*
 * Feeds window events to the virtual board: opening installs the key callbacks and the event hook,
 * and each pump takes events before advancing held keys.
 */
#include "mainhost.h"

#include "control.h"
#include "iolib/vbinput.h"
#include "os/osclock.h"
#include "pexa/pexa.h"

namespace
{
void controls_hook(const void *sdl_event) { vbinput_handle_event(static_cast<const SDL_Event *>(sdl_event)); }
} // namespace

void main_host_open_controls()
{
    vbinput_open();
    control_set_key_steps(vbinput_take_step);
    control_set_throttle_presses(vbinput_take_throttle_presses);
    control_set_throttle_key_down(vbinput_throttle_key_down);
    pexa_interface->set_event_hook(controls_hook);
}

int main_host_pump()
{
    int open = pexa_interface->pump_events();
    vbinput_poll(os_clock_now_ms());
    return open;
}

void main_host_close_controls()
{
    // The hook goes first, so no pumped event can reach vbinput after it closes.
    pexa_interface->set_event_hook(nullptr);
    control_set_key_steps(nullptr);
    control_set_throttle_presses(nullptr);
    control_set_throttle_key_down(nullptr);
    vbinput_close();
}
