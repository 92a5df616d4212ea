// Power cuts of the core services: `tolvar` killed at random moments while coins drop through
// its board's socket, and started again. In the end every coin the board saw must be in the coin
// audits once, and in CREDITS_AUD as one credit. And the coin audits page cleared by a process
// killed at random moments: its audits must be all cleared or none.
#pragma once
#include <sys/types.h>

#include <cstdint>

struct powercut_result_t {
    uint32_t coins;    // dropped on the board, all cycles
    uint32_t lost;     // dropped but not in the audits
    uint32_t doubled;  // in the audits more often than dropped
    uint32_t credits_off;  // difference between CREDITS_AUD and the coins
};

// Runs `cycles` cycles on the cabinet ROOT (made ready here) with the program `tolvar`.
// False, with a message, when tolvar cannot be run or does not settle.
bool tolvar_powercut(const char *tolvar, const char *root, int cycles, uint32_t seed, powercut_result_t *result);

// The pieces, for tests across processes: tolvar started on ROOT (-1 on failure), a connection to
// its board's socket once it is up (-1), one command answered, and the SIGKILL.
pid_t tolvar_start(const char *tolvar, const char *root);
int tolvar_board_connect(const char *root, pid_t pid);
bool tolvar_board_command(int fd, const char *line);
void tolvar_kill(pid_t pid);
// An audit's stored value as another program reads it, making nothing (0 when there is none).
uint32_t tolvar_stored_audit(int audit);

struct clearcut_result_t {
    uint32_t kills;
    uint32_t in_clear;  // kills that came after a clear had begun and before the next count
    uint32_t partial;   // kills after which some of the page's audits were cleared, not all
    uint32_t failed;    // audits that failed their check after a kill
};

// The eight audits of the diagnostics' coin audits page.
constexpr int TV_COIN_PAGE_AUDITS = 8;

// The clearer's loop: the page's audits counted up to n in one transaction, then cleared, n from 1;
// 'f' and 'c' on the file `out` before each. Ends with 0 after many rounds, 1 on a failure.
int tolvar_clear_loop(int out);
// Runs the clearer program on the cabinet ROOT (made ready here) `cycles` times, each killed at
// a random moment, and looks at the page after each kill. False, with a message, when it cannot run.
bool tolvar_clear_cut(const char *clearer, const char *root, int cycles, uint32_t seed, clearcut_result_t *result);
