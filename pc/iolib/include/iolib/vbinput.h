// Real controls for the virtual board: the game window's keyboard and any joystick, gamepad
// or wheel that SDL2 sees. The window's event pump hands every event to vbinput_handle_event
// and calls vbinput_poll once a frame; the default mapping is in the README ("Controls").
#pragma once

#include <cstdint>

union SDL_Event;
union SDL_HapticEffect;

constexpr int VBINPUT_MAX_DEVICES = 4;
constexpr double VBINPUT_STEER_COUNTS_PER_MS = 2.04;    // centre to full lock in 250 ms
constexpr double VBINPUT_THROTTLE_COUNTS_PER_MS = 4.08; // closed to open in 250 ms
constexpr double VBINPUT_TAP_MS = 50.0;                 // a press turns the keys' wheel at least this long

// Every call below is on the window's thread, the one that pumps it, unless it says otherwise.
//
// Starts SDL's joystick and haptic subsystems: the devices present then arrive as device-added
// events. The wheel starts centred and the throttle closed, whatever a window before left on
// the board. A key held when the window opens or takes the keyboard (under X, as its key map
// has it then) acts nowhere in it until let go and pressed again. False when there are no
// joysticks to be had (the keyboard still works).
bool vbinput_open();
// True when the event was one of the board's controls (a mapped key, a joystick's), or a key
// event vbinput_ignores.
bool vbinput_handle_event(const SDL_Event *event);
// True for a key event that acts nowhere in the window: a key held since before the window took
// the keyboard (its release included), or any before the display has said which those are. Ask
// before vbinput_handle_event takes the event.
bool vbinput_ignores(const SDL_Event *event);
// The window took the keyboard with these keys (SDL keycodes) already down: the window's events
// say so themselves; tests name their own.
void vbinput_take_keyboard(const int32_t *held, int count);
// Moves the held keys' ramps on to `now_ms` and drives the force of haptic wheels from the
// board's wheel command. The keys' wheel reads centred or at least a quarter lock off centre: a
// press turns it a quarter at once, for VBINPUT_TAP_MS at least, however short the press.
void vbinput_poll(double now_ms);
// The board's wheel command (output bytes 0 motor, 4 gain) as the constant force a haptic
// wheel plays: its pull from the motor's centre, scaled by the gain.
void vbinput_wheel_effect(const uint8_t *outputs, SDL_HapticEffect *effect);
// The oldest arrow press not taken yet (-1 Left, +1 Right, 0 none), for screens that step through
// choices: true while the keys steer, false once a joystick's axis has (it steers then). Any thread.
bool vbinput_take_step(int *step);
// The presses of the throttle (Up, or a joystick's pedal pushed past half) since the last call,
// for screens that take a choice: the keys' throttle ramps open, so a tap may be let go before it
// reads above half. Any thread.
int vbinput_take_throttle_presses();
bool vbinput_throttle_key_down(); // Up or the pedal held now. Any thread.
// Closes the joysticks and haptic devices and what vbinput_open started; lets go of the keys'
// switches and leaves the wheel centred and the throttle closed, as vbinput_open starts them.
void vbinput_close();
