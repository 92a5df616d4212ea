// The cabinet's analog controls and switch words, read through the game-OS library.
#pragma once
#include <cstdint>

// Channel 0 is the steering wheel, 1 the throttle; readings are the sample shifted right by 2.
constexpr int CONTROL_CHANNEL_STEERING = 0;
constexpr int CONTROL_CHANNEL_THROTTLE = 1;

void control_init();                         // asks vemko to keep the analog samples current
uint32_t control_get_switches(int dip_coin); // non-zero: DIP/coin word; zero: player word
int control_get_raw_steering();              // 0..255 for a 10-bit converter
float control_get_analog(int channel);       // steering -1..1, throttle 0..1, others 0

// Steering keys as steps, for the select screens: a host whose steering comes from keys hands
// over the arrow presses one at a time, oldest first (-1 a press of Left, +1 of Right, 0 none
// left), so that presses counted in one tick each meet a screen's ends as they would have alone.
// `take` gives the next and true, or false while a wheel or joystick steers. Unset: a wheel steers.
typedef bool (*control_key_steps_t)(int *step);
void control_set_key_steps(control_key_steps_t take);
bool control_take_key_step(int *step);
void control_drop_key_steps(); // the presses made so far step nothing

// The throttle key's presses, for the screens that take a choice: the key's ramp may be let go
// before it reads above half. `take` gives the presses since its last call. Unset: none.
typedef int (*control_key_presses_t)();
void control_set_throttle_presses(control_key_presses_t take);
int control_take_throttle_presses();
// Whether the throttle's presses are counted where they are made (a window's keys and pedal):
// then its level, which may reach the game late through the board, is no press of its own.
bool control_counts_throttle_presses();
// Whether the throttle key (or pedal) is down now, for the screens that take one confirm a press:
// its ramp reads under half while a press begins. `down` answers it. Unset: no key, never down.
typedef bool (*control_key_down_t)();
void control_set_throttle_key_down(control_key_down_t down);
bool control_throttle_key_down();
