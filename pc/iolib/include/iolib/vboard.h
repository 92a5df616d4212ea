// The virtual I/O board behind the nine board functions: fed by a script, a control socket or
// direct calls; it logs every change of its outputs with a time stamp.
//
// Switch numbers: 0-31 the player switches, 32-63 the coin-door and DIP switches (bit n - 32 of
// the word with the DIP switches in the high half). In commands "p5" is 5 and "dc7" is 39.
//
// Commands (control socket lines, and script lines after "frame N" or "ms N"):
//   press S | release S | analog C V | coin N | key K | grab | outputs | switches | wheel held|free | tie
// "outputs" answers "outputs" and the 12 bytes in hex; "switches" the two raw words in hex. "tie"
// ties a socket's connection to what it holds: the switches it closed, the channels it set and
// the wheel it held are let go when it closes, however its program ended.
#pragma once
#include <cstddef>
#include <cstdint>

#include "iolib/iolib.h"

constexpr int VBOARD_SWITCHES = 64;
constexpr int VBOARD_LOG_ENTRIES = 1024;
constexpr int VBOARD_SCRIPT_EVENTS = 4096;
constexpr size_t VBOARD_SCRIPT_BYTES = 1 << 20;
constexpr int VBOARD_METERS = IO_METERS;

void vboard_reset();  // all switches open, channels 0, no coins, outputs 0, empty log (the script stays)
// The board's memory becomes the file `path`, mapped in: what is there is taken up (a file of
// another layout starts a new board, with a message), and it outlives this program. The inputs
// start let go: switches open but the DIP switches, no unread edges, channels at rest (the wheel,
// channel 0, at its centre); coins, meters, learnt limits and the serial stay.
bool vboard_map(const char *path);
void vboard_set_kind(uint32_t kind);
bool vboard_press(int switch_number);
bool vboard_release(int switch_number);
bool vboard_set_analog(int channel, uint32_t value);
// A coin through input 0..4: counted, and its switch (DIP/coin 8 + input) closes and opens,
// unless the caller moves the switch itself (the coin key holds it while it is down).
bool vboard_drop_coin(int input, bool switch_edges = true);
constexpr int VBOARD_COIN_SWITCH = 40; // switch number of coin input 0
void vboard_outputs(io_output_t *outputs);  // the last written
void vboard_switch_words(uint32_t *player_raw, uint32_t *dip_coin_raw);  // active low, counts untouched
uint32_t vboard_meter(int counter);
uint32_t vboard_coins_dropped(int input);  // running total

// The modelled steering wheel. Its motor pulls the wheel toward the motor's target while the
// gain is on (board kind 0: gain in output byte 4, motor target in byte 0), at a speed that
// grows with the gain, on the counter's time: each read or write of the board moves it on by
// the time since the last, under the outputs written before. Channel 0 then reads the hand's
// setting (what vboard_set_analog gave) plus the motor's pull. A free wheel stays where the
// motor left it.
struct vboard_wheel_t {
    bool fitted;            // false: channel 0 reads only the hand
    int center;             // the motor target that leaves the wheel where the hand holds it
    float counts_per_step;  // sensor counts (of 1023) per motor step
    bool reversed;          // the motor is wired backwards
    bool sensor_dead;       // the sensor reads the rest position whatever the wheel does
};
constexpr uint32_t VBOARD_WHEEL_REST = 510;        // the sensor at the wheel's centre
constexpr float VBOARD_WHEEL_COUNTS_PER_MS = 7.68f;  // at full gain: 128 in a frame of 1/60 s
constexpr vboard_wheel_t VBOARD_DEFAULT_WHEEL = {true, 128, 8.0f, false, false};
void vboard_set_wheel(const vboard_wheel_t *wheel);  // 0: VBOARD_DEFAULT_WHEEL
// A wheel held by hands (the keys' ramp, a joystick) is where the hand puts it: the motor
// moves it no more until it is let go.
bool vboard_hold_wheel(bool held);
float vboard_wheel_pull();  // the motor's pull in sensor counts

// Runs one command; the answer (or "error: ...") goes to `reply`. False for a bad command.
bool vboard_command(const char *line, char *reply, int reply_size);

// Output log: every io_put that changed a byte, oldest first, the last VBOARD_LOG_ENTRIES kept.
struct vboard_log_entry_t {
    double ms;  // the performance counter's milliseconds
    uint8_t bytes[IO_OUTPUT_BYTES];
};
int vboard_log_count();
const vboard_log_entry_t *vboard_log_entry(int index);
bool vboard_open_log_file(const char *path);  // also appends each entry as a text line

// A script replaces the previous one (an empty text removes it); its times count from the next tick. False (with a
// message naming the script and the line) when the text or a line is bad: then no script is loaded. A script is plain
// text of at most VBOARD_SCRIPT_BYTES: no NUL byte, no byte-order mark.
bool vboard_load_script(const char *text, size_t length, const char *name = "script");
bool vboard_load_script_file(const char *path);
void vboard_tick(uint32_t frame, double ms);  // fires the events that are due

// The virtual board as a host's board interface reads it, once a pass: serves the control
// socket, fires the script's due events (its frames are these reads), then io_get.
void vboard_get(io_input_t *inputs);

// Control socket (a Unix stream socket); polled, never blocks. The path is taken only when
// nothing is there or a socket nobody answers on is (left by a program that died): any other
// file, or a socket in use, is refused with a message.
bool vboard_listen(const char *path);
void vboard_poll();
void vboard_close();
// From now on press, release, analog and coin go as commands to the board listening on `path`
// instead of to this program's board; nullptr stops that (the program's own thread). The commands
// wait in order for a thread of their own, which sends each until the board has answered it,
// however late: the caller never waits. A connection that breaks is made again, tied, and what
// the program holds is sent again. At the stop the waiting commands get 2 s; then the closed
// connection lets go of what the program held.
bool vboard_forward(const char *path);
// Waits up to `ms` until the board has answered every command forwarded so far (true), for runs
// that step time and need each command on the board before the next exchange. Any thread.
bool vboard_forward_wait(int ms);

// Where "key" and "grab" go.
void vboard_set_key_sink(void (*sink)(int key));
void vboard_set_grab_sink(void (*sink)());
