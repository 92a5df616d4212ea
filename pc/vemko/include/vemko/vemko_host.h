// What the host of the game (the frame loop, start-up, tests) uses to drive `vemko`: the game's
// folder, the scheduler's passes in real time or step mode, and the board behind the cabinet calls.
#pragma once
#include <cstdint>

struct io_input_t;
struct io_output_t;

// The folder that holds the game's files, CMOS image and description files. Default ".".
void vemko_set_game_folder(const char *path);
const char *vemko_game_folder();

// One pass: board inputs and switch handlers, the pre-pass functions, every process that is
// due (in creation order), the post-pass function, board outputs, pending CMOS changes.
void vemko_run_pass();
// Step mode: the virtual clock, advanced 1/60 s at the start of every pass.
void vemko_set_step_mode(bool on);
bool vemko_step_mode();
void vemko_step(int passes);
// Real time: runs `frame` (a bare scheduler pass when null) paced by the clock at the loop
// frequency, until vemko_stop(). A graphics host passes its whole frame: pass, then drawing.
void vemko_dispatch(void (*frame)() = nullptr);
void vemko_stop();
uint32_t vemko_pass_count();

// Ends every process and forgets hooks, handlers, outputs and the CMOS set-up, as a restart
// of the program would (processes' stacks are dropped without unwinding): real time again,
// pass count 0, `get_tsec` from 0. The game folder and the clock stay as they are.
void vemko_reset();

// The board the cabinet calls go through: the in-process virtual board by default; after
// vemko_init the core services' shared blocks (vkcoin.cpp).
struct vemko_board_t {
    void (*get)(io_input_t *inputs);
    void (*put)(const io_output_t *outputs);
};
void vemko_set_board(const vemko_board_t *board);  // 0 restores the virtual board
// For a caller waiting 1 ms on the coin service: one pass of its requests (lock, credits taken,
// service credits, units cleared) when it runs in this program; when `tolvar` serves a program
// on the virtual clock, 1 ms of real time for its threads.
void vemko_serve_coins();

// How the program ends when tolvar asks for the diagnostics ("GameKillEvent" set):
// os_exit_process with code 2 by default; tests replace it. Gives the hook installed before (nullptr restores).
typedef void (*vemko_exit_hook_t)(int code);
vemko_exit_hook_t vemko_set_exit_hook(vemko_exit_hook_t hook);

// Keys for the remote console from a script, socket or test.
void vemko_console_feed(int key);
